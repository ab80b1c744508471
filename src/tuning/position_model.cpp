#include "tuning/position_model.h"

#include <algorithm>
#include <cmath>

#include "tuning/minimise.h"

namespace kelvara::tuning {

namespace {

constexpr double kLags[] = {0.3, 0.6, 1.0, 1.5, 2.2, 3.2, 4.5, 6.5};
constexpr double kFilters[] = {1.0, 0.6, 0.4, 0.3, 0.2, 0.12};

int TicksPerSample(const MoveCapture& c) { return std::max(1, static_cast<int>(std::lround(c.samplePeriodMs / kTickMs))); }

std::size_t SampleTick(std::size_t i, int n) { return (i + 1) * static_cast<std::size_t>(n) - 1; }

double Sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// The simulation behind both the fit and the predictions.
struct Simulated {
  std::vector<double> error, current;
};

Simulated Simulate(const PositionModel& m, const PositionGains& g, const MoveCapture& c, const TickReference& ref) {
  const int n = TicksPerSample(c);
  const std::size_t samples = c.error.size();
  Simulated out;
  out.error.resize(samples);
  out.current.resize(samples);
  if (samples == 0 || !(m.inertia > 0)) return out;
  const double e0 = c.error[0];
  double pos = std::round(ref.position[0]) - e0 + 0.5;
  double vel = 0, cur = c.current.empty() ? 0 : c.current[0];
  const double kp = g.kp * m.kpScale, kd = m.kdKnown ? g.kd * m.kdScale : 0;
  const double ki = m.kiKnown ? g.ki * m.kiScale : 0, ka = m.kaffKnown ? g.kaff * m.kaffScale : 0;
  double integral = ki > 0 ? cur - kp * e0 : 0, derivative = 0, lastE = e0;
  const double lag = std::max(m.currentLag, 1e-3);
  const double decay = std::exp(-1.0 / lag), share = lag * (1 - decay);
  const double gamma = std::clamp(m.derivativeFilter, 0.01, 1.0);
  std::size_t next = 0, nextTick = SampleTick(0, n);
  const std::size_t ticks = SampleTick(samples - 1, n) + 1;
  for (std::size_t t = 0; t < ticks && t < ref.position.size(); ++t) {
    const double e = std::round(ref.position[t]) - std::floor(pos);
    if (t == nextTick) {
      out.error[next] = e;
      out.current[next] = cur;
      if (++next < samples) nextTick = SampleTick(next, n);
    }
    integral += ki * e;
    derivative += gamma * (kd * (e - lastE) - derivative);
    lastE = e;
    const double u = kp * e + integral + derivative + ka * ref.accel[t];
    const double average = u + (cur - u) * share;
    cur = u + (cur - u) * decay;
    double v = vel;
    if (vel == 0) {
      if (std::abs(average) > m.coulomb) v = (average - std::copysign(m.coulomb, average)) / m.inertia;
    } else {
      v = vel + (average - std::copysign(m.coulomb, vel) - m.viscous * vel) / m.inertia;
      if (Sign(v) != Sign(vel)) v = 0;  // friction stops the load; it does not reverse it
    }
    pos += 0.5 * (vel + v);
    vel = v;
  }
  return out;
}

// The mechanics from the positions and the current: over windows of m samples in motion,
//   w[j+m] - w[j] = (N / M) sum i - (N Fc / M) sum sgn v - (N Fv / M) sum v
// with w the mean velocity of each sample interval.
bool FitMechanics(const std::vector<double>& p, const std::vector<double>& cur, int n, PositionModel& m) {
  const std::size_t samples = p.size();
  if (samples < 12) return false;
  std::vector<double> w(samples, 0.0);
  for (std::size_t j = 1; j < samples; ++j) w[j] = (p[j] - p[j - 1]) / n;
  const std::size_t span = std::clamp<std::size_t>(samples / 25, 3, 12);
  std::vector<std::vector<double>> rows;
  std::vector<double> y;
  for (std::size_t j = 1; j + span < samples; ++j) {
    bool moving = true;
    for (std::size_t l = j; l <= j + span && moving; ++l) moving = w[l] != 0 && Sign(w[l]) == Sign(w[j]);
    if (!moving) continue;
    double si = 0, ss = 0, sv = 0;
    for (std::size_t l = j; l < j + span; ++l) {
      const double v = 0.5 * (w[l] + w[l + 1]);
      si += cur[l];
      ss += Sign(v);
      sv += v;
    }
    rows.push_back({n * si, -n * ss, -n * sv});
    y.push_back(w[j + span] - w[j]);
  }
  if (rows.size() < 8) return false;
  std::vector<double> x;
  if (!LeastSquares(rows, y, &x) || !(x[0] > 0)) return false;
  m.inertia = 1.0 / x[0];
  m.coulomb = std::max(0.0, x[1] * m.inertia);
  m.viscous = std::max(0.0, x[2] * m.inertia);
  return true;
}

// The register scales: i_bak against the controller's terms, computed tick by tick from the
// error (interpolated between samples) and passed through the current lag.
bool FitScales(const MoveCapture& c, const TickReference& ref, PositionModel& m) {
  const int n = TicksPerSample(c);
  const std::size_t samples = c.error.size();
  const std::size_t ticks = SampleTick(samples - 1, n) + 1;
  const PositionGains& g = c.gains;
  const double decay = std::exp(-1.0 / std::max(m.currentLag, 1e-3));
  const double gamma = std::clamp(m.derivativeFilter, 0.01, 1.0);
  // Lagged terms: proportional, derivative, integral, feed-forward.
  double terms[4] = {}, lagged[4] = {};
  double lastE = c.error[0], derivative = 0, integral = 0;
  std::vector<std::vector<double>> rows;
  std::vector<double> y;
  std::size_t next = 0;
  for (std::size_t t = 0; t < ticks; ++t) {
    // The error at tick t, between the samples around it.
    const double pos = (static_cast<double>(t + 1) / n) - 1;  // in samples
    double e;
    if (pos <= 0) {
      e = c.error[0];
    } else {
      const std::size_t k = std::min(static_cast<std::size_t>(pos), samples - 2);
      const double f = pos - static_cast<double>(k);
      e = c.error[k] + f * (c.error[k + 1] - c.error[k]);
    }
    if (t == SampleTick(next, n)) {
      // The current at the start of this tick answers the terms up to the last tick.
      if (next > 0) {
        std::vector<double> row = {g.kp * lagged[0]};
        if (g.kd > 0) row.push_back(g.kd * lagged[1]);
        if (g.ki > 0) row.push_back(g.ki * lagged[2]);
        if (g.kaff > 0) row.push_back(g.kaff * lagged[3]);
        rows.push_back(std::move(row));
        // At rest before the move, the integral held what the first sample shows (the
        // proportional part of a few counts is small beside it): a free constant instead
        // would trade itself against the proportional gain.
        y.push_back(c.current[next] - (g.ki > 0 ? c.current[0] : 0.0));
      }
      ++next;
    }
    derivative += gamma * ((e - lastE) - derivative);
    lastE = e;
    integral += e - c.error[0];
    terms[0] = e;
    terms[1] = derivative;
    terms[2] = integral;
    terms[3] = ref.accel[t];
    for (int k = 0; k < 4; ++k) lagged[k] = terms[k] + (lagged[k] - terms[k]) * decay;
  }
  std::vector<double> x;
  if (!LeastSquares(rows, y, &x) || !(x[0] > 0)) return false;
  std::size_t k = 0;
  m.kpScale = x[k++];
  m.kdKnown = g.kd > 0;
  if (m.kdKnown) m.kdScale = std::max(x[k++], 0.0);
  m.kiKnown = g.ki > 0;
  if (m.kiKnown) m.kiScale = std::max(x[k++], 0.0);
  m.kaffKnown = g.kaff > 0;
  if (m.kaffKnown) m.kaffScale = std::max(x[k++], 0.0);
  return true;
}

double FitCost(const Simulated& s, const MoveCapture& c) {
  double pe = 1, pi = 1, se = 0, sc = 0;
  for (std::size_t k = 0; k < c.error.size(); ++k) {
    pe = std::max(pe, std::abs(c.error[k]));
    pi = std::max(pi, std::abs(c.current[k]));
  }
  for (std::size_t k = 0; k < c.error.size(); ++k) {
    se += std::pow((s.error[k] - c.error[k]) / pe, 2);
    sc += std::pow((s.current[k] - c.current[k]) / pi, 2);
  }
  return se + 0.5 * sc;
}

}  // namespace

std::optional<int> PositionModel::FeedForward() const {
  if (!kaffKnown || !(kaffScale > 0)) return std::nullopt;
  // Current = M x accel (counts/tick^2) = M x dv / 100.
  return std::clamp(static_cast<int>(std::lround(inertia / 100.0 / kaffScale)), 0, kGainMax);
}

QString PositionModel::Describe() const {
  const double perRevPerS2 = inertia * encoderLines * (kTickMs / 1000.0) * (kTickMs / 1000.0);
  QString text = QStringLiteral(
                     "The load takes %1 mA per r/s² to accelerate; friction holds %2 mA when it moves "
                     "(plus %3 mA per 1000 r/min). The current follows the loop with a lag of %4 ms. "
                     "One unit of Kp asks %5 mA per count of following error")
                     .arg(perRevPerS2, 0, 'g', 3)
                     .arg(coulomb, 0, 'f', 0)
                     .arg(viscous * 1000.0 / 60000.0 * encoderLines * kTickMs, 0, 'f', 0)
                     .arg(currentLag * kTickMs, 0, 'g', 2)
                     .arg(kpScale, 0, 'g', 3);
  if (kdKnown) text += QStringLiteral(", one of Kd %1 mA per count/ms of its change").arg(kdScale / kTickMs, 0, 'g', 3);
  if (kiKnown) text += QStringLiteral(", one of Ki %1 mA per count and second").arg(kiScale * 2000.0, 0, 'g', 3);
  // One r/s^2 of the reference is lines x T^2 x 100 units of its velocity change.
  if (kaffKnown) {
    text += QStringLiteral(", one of Kaff %1 mA per r/s² of the reference")
                .arg(kaffScale * encoderLines * (kTickMs / 1000.0) * (kTickMs / 1000.0) * 100.0, 0, 'g', 3);
  }
  text += QLatin1Char('.');
  if (!kaffKnown) text += QStringLiteral(" What Kaff does is not known yet (no move with Kaff above 0).");
  return text;
}

PositionIdentification IdentifyPositionLoop(const MoveCapture& c) {
  PositionIdentification id;
  const std::size_t samples = c.error.size();
  if (samples < 20 || c.current.size() != samples || c.reference.size() != samples) {
    id.problem = QStringLiteral("the capture needs p_err, i_bak and the reference, at least 20 samples each");
    return id;
  }
  const int n = TicksPerSample(c);
  const TickReference ref = GenerateReference(c.profile, n, SampleTick(samples - 1, n) + 1);
  double mismatch = 0, travel = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    mismatch = std::max(mismatch, std::abs(ref.position[SampleTick(i, n)] - c.reference[i]));
    travel = std::max(travel, std::abs(c.reference[i]));
  }
  if (travel == 0) {
    id.problem = QStringLiteral("the capture shows no move");
    return id;
  }
  if (mismatch > 1.0) {
    id.problem = QStringLiteral("the reference does not follow the move profile (off by %1 counts)").arg(mismatch);
    return id;
  }
  std::vector<double> p(samples);
  for (std::size_t i = 0; i < samples; ++i) p[i] = c.reference[i] - c.error[i];
  PositionModel m;
  m.ticksPerSample = n;
  m.encoderLines = c.encoderLines;
  if (!FitMechanics(p, c.current, n, m)) {
    id.problem = QStringLiteral("the move is too short or too slow to show the load's inertia");
    return id;
  }
  std::optional<PositionModel> best;
  double bestCost = 0;
  for (double lag : kLags) {
    for (double filter : kFilters) {
      if (c.gains.kd == 0 && filter != kFilters[0]) continue;
      PositionModel trial = m;
      trial.currentLag = lag;
      trial.derivativeFilter = filter;
      if (!FitScales(c, ref, trial)) continue;
      const double cost = FitCost(Simulate(trial, c.gains, c, ref), c);
      if (!best || cost < bestCost) best = trial, bestCost = cost;
    }
  }
  if (!best) {
    id.problem = QStringLiteral("the current does not follow the following error as a PID loop would");
    return id;
  }
  // The regressions are biased a little (the current is seen only at the samples, the
  // friction is small beside the acceleration's current): the closed loop's fit to the whole
  // capture settles the friction, the scales and the lags together.
  std::vector<double PositionModel::*> fitted = {&PositionModel::coulomb, &PositionModel::kpScale,
                                                 &PositionModel::currentLag};
  if (best->kdKnown) fitted.push_back(&PositionModel::kdScale);
  if (best->kiKnown) fitted.push_back(&PositionModel::kiScale);
  if (best->kaffKnown) fitted.push_back(&PositionModel::kaffScale);
  std::vector<double> x0;
  for (auto member : fitted) x0.push_back(std::log(std::max((*best).*member, 1e-9)));
  const bool withFilter = best->kdKnown;
  if (withFilter) x0.push_back(std::log(best->derivativeFilter / (1.0 - std::min(best->derivativeFilter, 0.999))));
  PositionModel trial = *best;
  auto apply = [&](const std::vector<double>& x, PositionModel& into) {
    for (std::size_t k = 0; k < fitted.size(); ++k) into.*fitted[k] = std::exp(x[k]);
    if (withFilter) into.derivativeFilter = std::clamp(1.0 / (1.0 + std::exp(-x.back())), 0.02, 1.0);
  };
  auto cost = [&](const std::vector<double>& x) {
    apply(x, trial);
    return FitCost(Simulate(trial, c.gains, c, ref), c);
  };
  const MinimiseResult refined =
      Minimise(cost, x0, std::vector<double>(x0.size(), 0.15), 60 * static_cast<int>(x0.size()), 1e-6);
  // The fit refines what the regressions found; a parameter that ran off by more than a
  // factor of two traded itself against another (an integral against the proportional
  // gain, say), and the regressions' values are the sounder ones then.
  bool sane = true;
  for (std::size_t k = 0; k < fitted.size(); ++k) sane = sane && std::abs(refined.x[k] - x0[k]) < std::log(2.0);
  if (sane && refined.cost < bestCost) {
    apply(refined.x, *best);
    bestCost = refined.cost;
  }
  id.model = best;
  id.fitErrorPct = std::sqrt(bestCost / static_cast<double>(samples)) * 100.0;
  return id;
}

std::vector<double> CommandedCurrent(const PositionModel& m, const MoveCapture& c) {
  const int n = TicksPerSample(c);
  const std::size_t samples = c.error.size();
  std::vector<double> u(samples, 0.0);
  if (samples < 3) return u;
  const TickReference ref = GenerateReference(c.profile, n, SampleTick(samples - 1, n) + 1);
  const PositionGains& g = c.gains;
  double integral = 0;
  for (std::size_t k = 0; k < samples; ++k) {
    const double slope = (c.error[std::min(k + 1, samples - 1)] - c.error[k == 0 ? 0 : k - 1]) / (2.0 * n);
    integral += (c.error[k] - c.error[0]) * n;
    u[k] = g.kp * m.kpScale * c.error[k] + (m.kdKnown ? g.kd * m.kdScale * slope : 0) +
           (m.kiKnown ? g.ki * m.kiScale * integral : 0) +
           (m.kaffKnown ? g.kaff * m.kaffScale * ref.accel[SampleTick(k, n)] : 0);
  }
  return u;
}

MovePrediction PredictMove(const PositionModel& m, const PositionGains& g, const MoveCapture& c, double band,
                           const TickReference* reference) {
  MovePrediction p;
  p.gains = g;
  const int n = TicksPerSample(c);
  const std::size_t samples = c.error.size();
  if (samples == 0) return p;
  TickReference own;
  if (!reference) {
    own = GenerateReference(c.profile, n, SampleTick(samples - 1, n) + 1);
    reference = &own;
  }
  Simulated s = Simulate(m, g, c, *reference);
  p.error = std::move(s.error);
  p.current = std::move(s.current);
  p.figures = MeasureMove(p.error, c.reference, p.current, c.samplePeriodMs, band);
  return p;
}

}  // namespace kelvara::tuning
