#include "tuning/current_model.h"

#include <algorithm>
#include <cmath>

#include "tuning/minimise.h"

namespace kelvara::tuning {

namespace {

constexpr int kMaxDelay = 3;
constexpr double kSeparableSpread = 0.05;

struct Params {
  double pole, kp, ki;
};

// Simulates into `out` (resized); the fit calls this many times, so it allocates nothing else.
void Simulate(const Params& m, int delay, const CurrentGains& g, double r, std::size_t n, std::vector<double>& out) {
  out.resize(n);
  double c = 0, integral = 0;
  double queue[kMaxDelay + 1] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const double e = r - c;
    integral += g.ki * m.ki * e;
    const double u = g.kp * m.kp * e + integral;
    double applied = u;
    if (delay > 0) {
      applied = queue[0];
      for (int i = 0; i + 1 < delay; ++i) queue[i] = queue[i + 1];
      queue[delay - 1] = u;
    }
    c = m.pole * c + (1 - m.pole) * applied;
    out[k] = c;
  }
}

bool AnyIntegral(std::span<const CurrentStep> steps) {
  return std::any_of(steps.begin(), steps.end(), [](const CurrentStep& s) { return s.gains.ki > 0; });
}

// Equation-error least squares: a fast first guess for the output-error fit.
std::optional<Params> FirstGuess(std::span<const CurrentStep> steps, int delay, bool withKi) {
  std::vector<std::vector<double>> rows;
  std::vector<double> y;
  for (const CurrentStep& s : steps) {
    const std::size_t n = s.samples.size();
    std::vector<double> e(n), sum(n);
    double acc = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const double c = k == 0 ? 0 : s.samples[k - 1];
      e[k] = s.amplitude - c;
      acc += e[k];
      sum[k] = acc;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const double c = k == 0 ? 0 : s.samples[k - 1];
      const long j = static_cast<long>(k) - delay;
      const double ej = j >= 0 ? e[static_cast<std::size_t>(j)] : 0;
      const double sj = j >= 0 ? sum[static_cast<std::size_t>(j)] : 0;
      std::vector<double> row = {c, s.gains.kp * ej};
      if (withKi) row.push_back(s.gains.ki * sj);
      rows.push_back(row);
      y.push_back(s.samples[k]);
    }
  }
  std::vector<double> x;
  if (!LeastSquares(rows, y, &x)) return std::nullopt;
  Params p;
  p.pole = std::clamp(x[0], 0.3, 0.9995);
  p.kp = std::max(x[1] / (1 - p.pole), 1e-9);
  p.ki = withKi ? std::max(x[2] / (1 - p.pole), 1e-12) : 0;
  return p;
}

// Log-parameters: log tau (periods), log gP, log gI.
Params FromLog(const std::vector<double>& x, bool withKi) {
  Params p;
  p.pole = std::exp(-1.0 / std::exp(x[0]));
  p.kp = std::exp(x[1]);
  p.ki = withKi ? std::exp(x[2]) : 0;
  return p;
}

std::vector<double> ToLog(const Params& p, bool withKi) {
  std::vector<double> x = {std::log(-1.0 / std::log(p.pole)), std::log(p.kp)};
  if (withKi) x.push_back(std::log(p.ki));
  return x;
}

struct Fit {
  Params params;
  int delay = 1;
  double cost = 0;
  std::size_t samples = 0;
};

void Residuals(std::span<const CurrentStep> steps, const Params& p, int delay, std::vector<double>& out,
               std::vector<double>& scratch) {
  out.clear();
  for (const CurrentStep& s : steps) {
    Simulate(p, delay, s.gains, s.amplitude, s.samples.size(), scratch);
    const double w = 1.0 / std::abs(s.amplitude);
    for (std::size_t k = 0; k < s.samples.size(); ++k) out.push_back((scratch[k] - s.samples[k]) * w);
  }
}

}  // namespace

double CurrentModel::TimeConstantMs() const { return -samplePeriodMs / std::log(pole); }

QString CurrentModel::Describe() const {
  QString text = QStringLiteral(
                     "The winding answers like a first-order lag with a time constant of %1 ms, "
                     "behind a delay of %2 loop period(s) (%3 ms). One unit of Kp gives a loop gain of %4")
                     .arg(TimeConstantMs(), 0, 'g', 3)
                     .arg(delay)
                     .arg(delay * samplePeriodMs, 0, 'g', 3)
                     .arg(kpGain, 0, 'g', 3);
  if (kiKnown) {
    text += QStringLiteral("; one unit of Ki adds %1 of the error per period to the integral.")
                .arg(kiGain, 0, 'g', 3);
  } else {
    text += QStringLiteral("; the effect of Ki is not known yet (no step with Ki above 0).");
  }
  return text;
}

std::vector<double> SimulateStep(const CurrentModel& m, const CurrentGains& g, double amplitude, std::size_t n) {
  std::vector<double> out;
  const CurrentGains used{g.kp, m.kiKnown ? g.ki : 0};
  Simulate({m.pole, m.kpGain, m.kiGain}, std::clamp(m.delay, 0, kMaxDelay), used, amplitude, n, out);
  return out;
}

CurrentIdentification IdentifyCurrentLoop(std::span<const CurrentStep> steps) {
  CurrentIdentification id;
  std::size_t total = 0;
  for (const CurrentStep& s : steps) {
    if (s.amplitude == 0 || s.samples.size() < 20) {
      id.problem = QStringLiteral("a step of zero amplitude or with fewer than 20 samples says nothing");
      return id;
    }
    total += s.samples.size();
  }
  if (steps.empty()) {
    id.problem = QStringLiteral("no step recorded");
    return id;
  }
  const bool withKi = AnyIntegral(steps);
  std::vector<double> residuals, scratch;
  std::optional<Fit> best;
  for (int delay = 0; delay <= kMaxDelay; ++delay) {
    const auto guess = FirstGuess(steps, delay, withKi);
    if (!guess) continue;
    auto cost = [&](const std::vector<double>& x) {
      Residuals(steps, FromLog(x, withKi), delay, residuals, scratch);
      double s = 0;
      for (double r : residuals) s += r * r;
      return s;
    };
    std::vector<double> x0 = ToLog(*guess, withKi);
    // Two restarts: a simplex that collapsed early starts again from where it ended.
    MinimiseResult r = Minimise(cost, x0, std::vector<double>(x0.size(), 0.3), 600, 1e-10);
    r = Minimise(cost, r.x, std::vector<double>(x0.size(), 0.05), 400, 1e-12);
    if (!best || r.cost < best->cost) best = Fit{FromLog(r.x, withKi), delay, r.cost, total};
  }
  if (!best) {
    id.problem = QStringLiteral("the steps cannot be fitted: the response does not follow the gains");
    return id;
  }
  CurrentModel m;
  m.pole = best->params.pole;
  m.kpGain = best->params.kp;
  m.kiGain = best->params.ki;
  m.kiKnown = withKi;
  m.delay = best->delay;
  m.samplePeriodMs = steps.front().samplePeriodMs;
  id.model = m;
  id.fitErrorPct = std::sqrt(best->cost / static_cast<double>(total)) * 100.0;

  // Spread of the log-parameters from the fit's Jacobian: sigma^2 (J^T J)^-1.
  const std::vector<double> x = ToLog(best->params, withKi);
  const std::size_t np = x.size();
  std::vector<std::vector<double>> jac(np);
  std::vector<double> base;
  Residuals(steps, best->params, best->delay, base, scratch);
  for (std::size_t i = 0; i < np; ++i) {
    std::vector<double> xi = x;
    const double h = 1e-4;
    xi[i] += h;
    std::vector<double> r;
    Residuals(steps, FromLog(xi, withKi), best->delay, r, scratch);
    jac[i].resize(r.size());
    for (std::size_t k = 0; k < r.size(); ++k) jac[i][k] = (r[k] - base[k]) / h;
  }
  std::vector<double> jtj(np * np, 0.0);
  for (std::size_t i = 0; i < np; ++i)
    for (std::size_t j = 0; j < np; ++j)
      for (std::size_t k = 0; k < base.size(); ++k) jtj[i * np + j] += jac[i][k] * jac[j][k];
  // Quantisation and noise set a floor under the residual that the fit cannot go below;
  // half a quantum RMS keeps the spread honest when a fit is too good to be true.
  double floor = 0;
  for (const CurrentStep& s : steps) floor += std::pow(s.resolution / std::abs(s.amplitude), 2) / 12.0 * s.samples.size();
  const double sigma2 = std::max(best->cost, floor) / std::max<double>(1, static_cast<double>(total - np));
  std::vector<double> spread(np, 1e9);
  for (std::size_t i = 0; i < np; ++i) {
    std::vector<double> unit(np, 0.0), col;
    unit[i] = 1;
    if (SolveLinear(jtj, unit, &col)) spread[i] = std::sqrt(std::max(0.0, col[i] * sigma2));
  }
  id.timeConstantSpread = spread[0];
  id.kpGainSpread = spread[1];
  id.kiGainSpread = withKi ? spread[2] : 1e9;
  id.separable = id.timeConstantSpread < kSeparableSpread && id.kpGainSpread < kSeparableSpread &&
                 (!withKi || id.kiGainSpread < kSeparableSpread);
  if (!id.separable) {
    id.problem = withKi ? QStringLiteral("one step cannot tell the winding's time constant from the integral's effect")
                        : QStringLiteral("the winding is not resolved well enough by this step");
  }
  return id;
}

std::optional<CurrentGains> PlanCurrentProbe(std::span<const CurrentStep> steps, const CurrentIdentification& id) {
  if (steps.empty()) return std::nullopt;
  const bool haveProportionalOnly =
      std::any_of(steps.begin(), steps.end(), [](const CurrentStep& s) { return s.gains.ki == 0; });
  const int kp = std::min_element(steps.begin(), steps.end(), [](const CurrentStep& a, const CurrentStep& b) {
                   return a.gains.kp < b.gains.kp;
                 })->gains.kp;
  // Probes run with Kp low enough that the error stays a good part of the step (a steady
  // 1 / (1 + Kp gP) of it without integral): what the integral does and what gives gP away
  // then stands well clear of the samples' quantum.
  int low = kp;
  if (id.model && id.model->kpGain > 0) low = std::clamp(static_cast<int>(std::lround(1.5 / id.model->kpGain)), 1, kp);
  if (!id.separable && !haveProportionalOnly) return CurrentGains{low, 0};
  if (!id.model) return std::nullopt;
  const CurrentModel& m = *id.model;
  const bool haveLowIntegral = std::any_of(steps.begin(), steps.end(), [&](const CurrentStep& s) {
    return s.gains.ki > 0 && s.gains.kp <= low;
  });
  if (!m.kiKnown) {
    // No scale for Ki yet: switch it on at a third of the pole-cancelling value it would have
    // if one unit of Ki did per period what one unit of Kp does. Small enough not to ring.
    const int ki = std::max(1, static_cast<int>(std::lround(low * (1 - m.pole) / m.pole / 3)));
    return CurrentGains{low, std::min(ki, kGainMax)};
  }
  if (!id.separable && !haveLowIntegral && m.kiGain > 0) {
    // The integral's effect is hidden under a high Kp: show it at the low Kp, at the value
    // that puts the PI zero on the winding's pole (no overshoot).
    const double cancel = low * m.kpGain * (1 - m.pole) / m.pole / m.kiGain;
    return CurrentGains{low, std::clamp(static_cast<int>(std::lround(cancel)), 1, kGainMax)};
  }
  return std::nullopt;
}

}  // namespace kelvara::tuning
