#include "tuning/position_model.h"

#include <algorithm>
#include <cmath>

#include "tuning/minimise.h"

namespace kelvara::tuning {

namespace {

constexpr double kLags[] = {0.3, 0.6, 1.0, 1.5, 2.2, 3.2, 4.5, 6.5};
constexpr double kFilters[] = {1.0, 0.6, 0.4, 0.3, 0.2, 0.12};
constexpr std::size_t kClosedLoopTrials = 4;
constexpr double kTypicalLagTicks = 1.0;
constexpr double kTypicalFilter = 0.3;
constexpr double kPriorWeight = 1e-4;

int TicksPerSample(const MoveCapture& c) { return std::max(1, static_cast<int>(std::lround(c.samplePeriodMs / kTickMs))); }

std::size_t SampleTick(std::size_t i, int n) { return (i + 1) * static_cast<std::size_t>(n) - 1; }

double Sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

// The axis between ticks, as the model steps it.
struct Axis {
  double pos = 0.5;  // counts, continuous (the encoder shows its floor)
  double vel = 0;    // counts per tick
  double cur = 0;    // mA
  double integral = 0, derivative = 0, lastE = 0;
};

Axis AxisAtRest(const AxisState& s, double reference) {
  Axis a;
  a.pos = std::round(reference) - s.error + std::clamp(s.fraction, 0.0, 0.999);
  a.cur = s.current;
  a.integral = s.integral;
  a.lastE = s.error;
  return a;
}

// The model's controller and mechanics, one tick.
class Stepper {
 public:
  Stepper(const PositionModel& m, const PositionGains& g)
      : kp_(g.kp * m.kpScale),
        kd_(m.kdKnown ? g.kd * m.kdScale : 0),
        ki_(m.kiKnown ? g.ki * m.kiScale : 0),
        ka_(m.kaffKnown ? g.kaff * m.kaffScale : 0),
        gamma_(std::clamp(m.derivativeFilter, 0.01, 1.0)),
        coulomb_(m.coulomb),
        viscous_(m.viscous),
        invInertia_(1.0 / m.inertia) {
    const double lag = std::max(m.currentLag, 1e-3);
    decay_ = std::exp(-1.0 / lag);
    share_ = lag * (1 - decay_);
  }
  double kp() const { return kp_; }
  bool integrates() const { return ki_ > 0; }

  // The error the loop works on in this tick, from the reference in whole counts.
  static double Error(const Axis& a, double counts) {
    // floor() without a library call: the simulation runs it a million times per fit. A fit
    // that tries absurd parameters may send the axis out of any integer's range.
    if (!(std::abs(a.pos) < 1e15)) return counts - std::floor(a.pos);
    double whole = static_cast<double>(static_cast<long long>(a.pos));
    if (whole > a.pos) whole -= 1;
    return counts - whole;
  }

  void Step(Axis& a, double e, double accel) const {
    a.integral += ki_ * e;
    a.derivative += gamma_ * (kd_ * (e - a.lastE) - a.derivative);
    a.lastE = e;
    const double u = kp_ * e + a.integral + a.derivative + ka_ * accel;
    const double average = u + (a.cur - u) * share_;
    a.cur = u + (a.cur - u) * decay_;
    double v;
    if (a.vel == 0) {
      // At rest until the current overcomes the friction.
      v = average > coulomb_ ? (average - coulomb_) * invInertia_
          : average < -coulomb_ ? (average + coulomb_) * invInertia_
                                : 0.0;
    } else {
      const double friction = a.vel > 0 ? coulomb_ : -coulomb_;
      v = a.vel + (average - friction - viscous_ * a.vel) * invInertia_;
      if ((v > 0) != (a.vel > 0)) v = 0;  // friction stops the load; it does not reverse it
    }
    a.pos += 0.5 * (a.vel + v);
    a.vel = v;
  }

 private:
  double kp_, kd_, ki_, ka_, gamma_, decay_ = 0, share_ = 0;
  double coulomb_, viscous_, invInertia_;
};

// The simulation behind both the fit and the predictions: the capture's move at the given
// gains, from `start` (or from where the capture itself started).
struct Simulated {
  std::vector<double> error, current;
};

Simulated Simulate(const PositionModel& m, const PositionGains& g, const MoveCapture& c, const TickReference& ref,
                   const AxisState* start = nullptr) {
  const int n = TicksPerSample(c);
  const std::size_t samples = c.error.size();
  Simulated out;
  out.error.resize(samples);
  out.current.resize(samples);
  if (samples == 0 || !(m.inertia > 0) || ref.position.empty()) return out;
  const Stepper stepper(m, g);
  const AxisState from = start ? *start : StartOfCapture(m, c);
  Axis a = AxisAtRest(from, ref.position[0]);
  if (!stepper.integrates()) a.integral = 0;
  std::size_t next = 0, nextTick = SampleTick(0, n);
  const std::size_t ticks = SampleTick(samples - 1, n) + 1;
  for (std::size_t t = 0; t < ticks && t < ref.position.size(); ++t) {
    const double e = Stepper::Error(a, ref.counts[t]);
    if (t == nextTick) {
      out.error[next] = e;
      out.current[next] = a.cur;
      if (++next < samples) nextTick = SampleTick(next, n);
    }
    stepper.Step(a, e, ref.accel[t]);
  }
  return out;
}

// A capture with what the fits need beside it: its reference tick by tick and the encoder's
// position at each sample.
struct Prepared {
  const MoveCapture* capture = nullptr;
  int n = 1;
  TickReference ref;
  std::vector<double> position;
};

// The mechanics from the positions and the current: over windows of m samples in motion,
//   w[j+m] - w[j] = (N / M) sum i - (N Fc / M) sum sgn v - (N Fv / M) sum v
// with w the mean velocity of each sample interval. One inertia and one friction for every
// capture: they belong to the load, not to the gains.
bool FitMechanics(std::span<const Prepared> prepared, PositionModel& m) {
  std::vector<std::vector<double>> rows;
  std::vector<double> y;
  for (const Prepared& pc : prepared) {
    const std::vector<double>& p = pc.position;
    const std::vector<double>& cur = pc.capture->current;
    const int n = pc.n;
    const std::size_t samples = p.size();
    if (samples < 12) continue;
    std::vector<double> w(samples, 0.0);
    for (std::size_t j = 1; j < samples; ++j) w[j] = (p[j] - p[j - 1]) / n;
    const std::size_t span = std::clamp<std::size_t>(samples / 25, 3, 12);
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
  }
  if (rows.size() < 8) return false;
  std::vector<double> x;
  if (!LeastSquares(rows, y, &x) || !(x[0] > 0)) return false;
  m.inertia = 1.0 / x[0];
  m.coulomb = std::max(0.0, x[1] * m.inertia);
  m.viscous = std::max(0.0, x[2] * m.inertia);
  return true;
}

// Which registers the captures tell anything about: a gain that was 0 in every capture shows
// nothing of its scale.
struct Seen {
  bool kd = false, ki = false, kaff = false;
};
Seen SeenGains(std::span<const Prepared> prepared) {
  Seen s;
  for (const Prepared& pc : prepared) {
    s.kd = s.kd || pc.capture->gains.kd > 0;
    s.ki = s.ki || pc.capture->gains.ki > 0;
    s.kaff = s.kaff || pc.capture->gains.kaff > 0;
  }
  return s;
}

// The register scales: i_bak against the controller's terms, computed tick by tick from the
// error (the position interpolated between samples, the reference exact) and passed through
// the current lag. The scales are the drive's and the same in every capture; each capture
// with an integral adds the integral's value at its start, which no capture shows.
bool FitScales(std::span<const Prepared> prepared, PositionModel& m, double* residual = nullptr) {
  const Seen seen = SeenGains(prepared);
  const double decay = std::exp(-1.0 / std::max(m.currentLag, 1e-3));
  const double gamma = std::clamp(m.derivativeFilter, 0.01, 1.0);
  std::size_t columns = 1 + seen.kd + seen.ki + seen.kaff;
  std::vector<std::size_t> intercept(prepared.size(), 0);
  for (std::size_t j = 0; j < prepared.size(); ++j)
    if (prepared[j].capture->gains.ki > 0) intercept[j] = columns++;
  NormalEquations fit(columns);
  std::vector<double> row(columns);
  for (std::size_t j = 0; j < prepared.size(); ++j) {
    const Prepared& pc = prepared[j];
    const MoveCapture& c = *pc.capture;
    const int n = pc.n;
    const std::size_t samples = c.error.size();
    const std::size_t ticks = SampleTick(samples - 1, n) + 1;
    const PositionGains& g = c.gains;
    // Lagged terms: proportional, derivative, integral, feed-forward.
    double terms[4] = {}, lagged[4] = {};
    double lastE = c.error[0], derivative = 0, integral = 0;
    std::size_t next = 0;
    for (std::size_t t = 0; t < ticks; ++t) {
      // The position at tick t, between the samples around it.
      const double at = (static_cast<double>(t + 1) / n) - 1;  // in samples
      double p;
      if (at <= 0) {
        p = pc.position[0];
      } else {
        const std::size_t k = std::min(static_cast<std::size_t>(at), samples - 2);
        const double f = at - static_cast<double>(k);
        p = pc.position[k] + f * (pc.position[k + 1] - pc.position[k]);
      }
      const double e = pc.ref.counts[t] - p;
      if (t == SampleTick(next, n)) {
        // The current at the start of this tick answers the terms up to the last tick.
        if (next > 0) {
          std::fill(row.begin(), row.end(), 0.0);
          std::size_t k = 0;
          row[k++] = g.kp * lagged[0];
          if (seen.kd) row[k++] = g.kd * lagged[1];
          if (seen.ki) row[k++] = g.ki * lagged[2];
          if (seen.kaff) row[k++] = g.kaff * lagged[3];
          if (g.ki > 0) row[intercept[j]] = 1;
          fit.Add(row.data(), c.current[next]);
        }
        ++next;
      }
      derivative += gamma * ((e - lastE) - derivative);
      lastE = e;
      integral += e;
      terms[0] = e;
      terms[1] = derivative;
      terms[2] = integral;
      terms[3] = pc.ref.accel[t];
      for (int k = 0; k < 4; ++k) lagged[k] = terms[k] + (lagged[k] - terms[k]) * decay;
    }
  }
  std::vector<double> x;
  if (!fit.Solve(&x, residual) || !(x[0] > 0)) return false;
  std::size_t k = 0;
  m.kpScale = x[k++];
  m.kdKnown = seen.kd;
  if (seen.kd) m.kdScale = std::max(x[k++], 0.0);
  m.kiKnown = seen.ki;
  if (seen.ki) m.kiScale = std::max(x[k++], 0.0);
  m.kaffKnown = seen.kaff;
  if (seen.kaff) m.kaffScale = std::max(x[k++], 0.0);
  return true;
}

// What the captures hardly tell apart: a slow current loop and an unfiltered derivative delay
// the loop as a fast one and a filtered derivative do, and captures sampled every few ticks
// show the sum. Where they cannot tell, a current loop of about a tick and a derivative
// filtered over about two are the likelier drive; clear evidence outweighs this.
double Prior(const PositionModel& m) {
  const double lag = std::log(std::max(m.currentLag, 1e-3) / kTypicalLagTicks);
  const double g = std::clamp(m.derivativeFilter, 0.01, 0.99);
  const double filter = std::log(g / (1 - g)) - std::log(kTypicalFilter / (1 - kTypicalFilter));
  return kPriorWeight * (lag * lag + (m.kdKnown ? filter * filter : 0.0));
}

// How far the model's closed loop is from the captures: p_err and i_bak, each over its peak.
double FitCost(const PositionModel& m, std::span<const Prepared> prepared) {
  double total = 0;
  for (const Prepared& pc : prepared) {
    const MoveCapture& c = *pc.capture;
    const Simulated s = Simulate(m, c.gains, c, pc.ref);
    double pe = 1, pi = 1, se = 0, sc = 0;
    for (std::size_t k = 0; k < c.error.size(); ++k) {
      pe = std::max(pe, std::abs(c.error[k]));
      pi = std::max(pi, std::abs(c.current[k]));
    }
    pe = std::max(pe, kPredictionFloorCounts);
    for (std::size_t k = 0; k < c.error.size(); ++k) {
      se += std::pow((s.error[k] - c.error[k]) / pe, 2);
      sc += std::pow((s.current[k] - c.current[k]) / pi, 2);
    }
    total += (se + 0.5 * sc) / static_cast<double>(c.error.size());
  }
  return total / static_cast<double>(prepared.size());
}

}  // namespace

std::optional<int> PositionModel::FeedForward() const {
  if (!kaffKnown || !(kaffScale > 0)) return std::nullopt;
  // Current = M x accel (counts/tick^2) = M x dv / 100.
  return GainFrom(inertia / 100.0 / kaffScale);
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

PositionIdentification IdentifyPositionLoop(const MoveCapture& capture) {
  return IdentifyPositionLoop(std::span<const MoveCapture>(&capture, 1));
}

PositionIdentification IdentifyPositionLoop(std::span<const MoveCapture> captures) {
  PositionIdentification id;
  if (captures.empty()) {
    id.problem = QStringLiteral("no capture");
    return id;
  }
  std::vector<Prepared> prepared;
  for (const MoveCapture& c : captures) {
    const std::size_t samples = c.error.size();
    if (samples < 20 || c.current.size() != samples || c.reference.size() != samples) {
      id.problem = QStringLiteral("the capture needs p_err, i_bak and the reference, at least 20 samples each");
      return id;
    }
    Prepared pc;
    pc.capture = &c;
    pc.n = TicksPerSample(c);
    pc.ref = GenerateReference(c.profile, pc.n, SampleTick(samples - 1, pc.n) + 1);
    double mismatch = 0, travel = 0;
    for (std::size_t i = 0; i < samples; ++i) {
      mismatch = std::max(mismatch, std::abs(pc.ref.position[SampleTick(i, pc.n)] - c.reference[i]));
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
    pc.position.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) pc.position[i] = c.reference[i] - c.error[i];
    prepared.push_back(std::move(pc));
  }
  const MoveCapture& last = captures.back();
  PositionModel m;
  m.ticksPerSample = prepared.back().n;
  m.encoderLines = last.encoderLines;
  if (!FitMechanics(prepared, m)) {
    id.problem = QStringLiteral("the move is too short or too slow to show the load's inertia");
    return id;
  }
  const Seen seen = SeenGains(prepared);
  // The current loop's lag and the derivative's filter: the regression of the current on the
  // controller's terms says which pairs fit at all; the closed loop picks among the best few.
  struct Trial {
    PositionModel model;
    double residual;
  };
  std::vector<Trial> trials;
  for (double lag : kLags) {
    for (double filter : kFilters) {
      if (!seen.kd && filter != kFilters[0]) continue;
      Trial trial{m, 0};
      trial.model.currentLag = lag;
      trial.model.derivativeFilter = filter;
      if (FitScales(prepared, trial.model, &trial.residual)) trials.push_back(trial);
    }
  }
  std::sort(trials.begin(), trials.end(), [](const Trial& a, const Trial& b) { return a.residual < b.residual; });
  std::optional<PositionModel> best;
  double bestCost = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(trials.size(), kClosedLoopTrials); ++i) {
    const double cost = FitCost(trials[i].model, prepared) + Prior(trials[i].model);
    if (!best || cost < bestCost) best = trials[i].model, bestCost = cost;
  }
  if (!best) {
    id.problem = QStringLiteral("the current does not follow the following error as a PID loop would");
    return id;
  }
  // The regressions are biased a little (the current is seen only at the samples, the
  // friction is small beside the acceleration's current): the closed loop's fit to the
  // captures settles the friction, the scales and the lags together.
  std::vector<double PositionModel::*> fitted = {&PositionModel::coulomb, &PositionModel::viscous,
                                                 &PositionModel::kpScale, &PositionModel::currentLag};
  if (best->kdKnown) fitted.push_back(&PositionModel::kdScale);
  if (best->kiKnown) fitted.push_back(&PositionModel::kiScale);
  if (best->kaffKnown) fitted.push_back(&PositionModel::kaffScale);
  std::vector<double> x0;
  // Logarithms keep every value positive; the viscous friction may be next to nothing.
  best->viscous = std::max(best->viscous, 1e-3 * best->coulomb);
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
    return FitCost(trial, prepared) + Prior(trial);
  };
  // Each evaluation simulates every capture: the budget is in captures simulated.
  const int budget = std::max(24, 120 / static_cast<int>(prepared.size()));
  const MinimiseResult refined = Minimise(cost, x0, std::vector<double>(x0.size(), 0.15), budget, 1e-6);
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
  id.fitErrorPct = std::sqrt(FitCost(*best, prepared)) * 100.0;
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

AxisState StartOfCapture(const PositionModel& m, const MoveCapture& c) {
  AxisState s;
  if (c.error.empty()) return s;
  s.error = c.error[0];
  std::size_t n = 0;
  double sum = 0;
  for (std::size_t k = 0; k < c.current.size() && k < c.reference.size(); ++k) {
    if (k > 0 && c.reference[k] != c.reference[k - 1]) break;
    if (k > 0 && c.error[k] != c.error[0]) break;
    sum += c.current[k];
    ++n;
  }
  s.current = n > 0 ? sum / static_cast<double>(n) : (c.current.empty() ? 0 : c.current[0]);
  // At rest the integral holds what the current shows, less the proportional part.
  s.integral = m.kiKnown && c.gains.ki > 0 ? s.current - c.gains.kp * m.kpScale * s.error : 0;
  return s;
}

AxisState RestAfterReturn(const PositionModel& m, const MoveCapture& c) {
  const AxisState own = StartOfCapture(m, c);
  const std::size_t samples = c.error.size();
  if (samples == 0 || !(m.inertia > 0) || c.current.size() != samples || c.reference.size() != samples) return own;
  // The last sample of the rest after the first move: the reference stood still from the
  // end of the move up to it.
  auto moving = [&](std::size_t k) { return k > 0 && c.reference[k] != c.reference[k - 1]; };
  std::size_t k = 1;
  while (k < samples && !moving(k)) ++k;
  while (k < samples && moving(k)) ++k;
  if (k >= samples) return own;  // the capture ends before the move does
  std::size_t rest = k;
  while (rest + 1 < samples && !moving(rest + 1)) ++rest;
  const int n = TicksPerSample(c);
  const std::size_t from = SampleTick(rest, n);
  // The whole cycle: the return, and as long again at rest after it.
  const std::size_t cycle = from + static_cast<std::size_t>(2 * (from - SampleTick(0, n)));
  const TickReference ref = GenerateReference(c.profile, n, cycle);
  const Stepper stepper(m, c.gains);
  AxisState there;
  there.error = c.error[rest];
  there.current = c.current[rest];
  there.integral = stepper.integrates() ? there.current - stepper.kp() * there.error : 0;
  Axis a = AxisAtRest(there, ref.position[from]);
  double e = there.error;
  for (std::size_t t = from; t < ref.position.size(); ++t) {
    e = Stepper::Error(a, ref.counts[t]);
    stepper.Step(a, e, ref.accel[t]);
  }
  AxisState out;
  out.error = Stepper::Error(a, ref.counts.back());
  out.current = a.cur;
  out.integral = a.integral;
  return out;
}

MovePrediction PredictMove(const PositionModel& m, const PositionGains& g, const MoveCapture& c, double band,
                           const TickReference* reference, const AxisState* start) {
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
  Simulated s = Simulate(m, g, c, *reference, start);
  p.error = std::move(s.error);
  p.current = std::move(s.current);
  p.figures = MeasureMove(p.error, c.reference, p.current, c.samplePeriodMs, band);
  return p;
}

}  // namespace kelvara::tuning
