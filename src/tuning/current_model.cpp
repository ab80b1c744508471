/*
 * Identifies the current loop as a discrete first-order lag behind a delay of whole loop periods,
 * from steps recorded at known Kp and Ki. For each delay from 0 to kMaxDelay, an equation-error
 * least-squares fit gives a first guess. A Levenberg-Marquardt output-error fit then refines the
 * pole and the per-unit Kp and Ki gains in log form, and the delay with the least cost is kept.
 * The spreads from J'J decide whether the parameters are told apart and whether the pole counts as
 * known. SimulateStep runs the same recursion for the design code, and the Ki gain is fitted only
 * when some step had Ki above 0.
 */
#include "tuning/current_model.h"

#include <algorithm>
#include <cmath>

#include "tuning/minimise.h"

namespace kelvara::tuning {

namespace {

// Delays 0 to 3 periods are tried; Simulate's queue holds kMaxDelay + 1 values, so any clamped
// delay fits in it.
constexpr int kMaxDelay = 3;
// Spreads are in log-parameters, so 0.05 is roughly a 5 % relative spread.
constexpr double kSeparableSpread = 0.05;
// The spreads below which a design may move the integral's zero: the pole's, and the
// integral's scale (which a step hardly shows while the integral is far too weak).
constexpr double kPoleSpread = 0.10;
constexpr double kIntegralSpread = 0.30;
constexpr int kMaxIterations = 40;

// pole is the per-period factor of the lag, in (0, 1); kp and ki are the loop gains of one unit of
// Kp and Ki.
struct Params {
  double pole, kp, ki;
};

// Simulates into `out` (resized); the fit calls this many times, so it allocates nothing else.
void Simulate(const Params& m, int delay, const CurrentGains& g, double r, std::size_t n, std::vector<double>& out) {
  // The integral is updated before u, so the error's integral term acts in the same period it is
  // formed.
  out.resize(n);
  double c = 0, integral = 0;
  double queue[kMaxDelay + 1] = {};
  for (std::size_t k = 0; k < n; ++k) {
    const double e = r - c;
    integral += g.ki * m.ki * e;
    const double u = g.kp * m.kp * e + integral;
    double applied = u;
    // Delay line: applied is the u from `delay` periods earlier. For delay 2, periods 0 and 1
    // apply 0 and period 2 applies u0.
    if (delay > 0) {
      applied = queue[0];
      for (int i = 0; i + 1 < delay; ++i) queue[i] = queue[i + 1];
      queue[delay - 1] = u;
    }
    // Each period the output moves (1 - pole) of the way toward the applied value: with pole 0.9
    // and 1 applied from 0, it reads 0.1, then 0.19.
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
      // Each sample is regressed linearly on the previous sample, Kp x delayed error and Ki x
      // delayed error sum. The coefficients are pole, (1 - pole)kp and (1 - pole)ki, matching
      // Simulate's recursion.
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
  // Clamping the pole and flooring the gains keeps every logarithm in ToLog finite and the time
  // constant positive.
  p.pole = std::clamp(x[0], 0.3, 0.9995);
  p.kp = std::max(x[1] / (1 - p.pole), 1e-9);
  p.ki = withKi ? std::max(x[2] / (1 - p.pole), 1e-12) : 0;
  return p;
}

// Log-parameters: log tau (periods), log gP, log gI.
Params FromLog(const std::vector<double>& x, bool withKi) {
  Params p;
  // x[0] is the log of the time constant in periods: a time constant of 10 periods gives pole
  // exp(-0.1), about 0.905.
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

void Residuals(std::span<const CurrentStep> steps, const Params& p, int delay, std::vector<double>& out,
               std::vector<double>& scratch) {
  out.clear();
  for (const CurrentStep& s : steps) {
    Simulate(p, delay, s.gains, s.amplitude, s.samples.size(), scratch);
    // Residuals are in fractions of each step, so steps of different amplitudes weigh alike in the
    // fit.
    const double w = 1.0 / std::abs(s.amplitude);
    for (std::size_t k = 0; k < s.samples.size(); ++k) out.push_back((scratch[k] - s.samples[k]) * w);
  }
}

}  // namespace

// Example: pole 0.905 and a 0.05 ms period give 0.05 / 0.0998, about 0.5 ms.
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
  // While no step had an integral, kiGain is unfitted, so Ki is left out of the simulation.
  const CurrentGains used{g.kp, m.kiKnown ? g.ki : 0};
  Simulate({m.pole, m.kpGain, m.kiGain}, std::clamp(m.delay, 0, kMaxDelay), used, amplitude, n, out);
  return out;
}

namespace {

// Output-error least squares in the log-parameters by Levenberg-Marquardt: the model is
// smooth in them, so a few Gauss-Newton steps from the equation-error guess land where a
// simplex search needs hundreds of simulations.
struct FitResult {
  Params params;
  double cost = 0;
  std::vector<double> jtj;  // J'J at the solution, for the spreads
};

double CostOf(std::span<const CurrentStep> steps, const Params& p, int delay, std::vector<double>& residuals,
              std::vector<double>& scratch) {
  Residuals(steps, p, delay, residuals, scratch);
  double c = 0;
  for (double r : residuals) c += r * r;
  return c;
}

FitResult FitSteps(std::span<const CurrentStep> steps, const Params& guess, int delay, bool withKi) {
  std::vector<double> x = ToLog(guess, withKi);
  const std::size_t np = x.size();
  std::vector<double> base, scratch, shifted;
  double cost = CostOf(steps, FromLog(x, withKi), delay, base, scratch);
  std::vector<std::vector<double>> jac(np);
  std::vector<double> jtj(np * np), jtr(np);
  double lambda = 1e-3;
  // Forward differences in log space around x. They rely on `base` holding the residuals at x,
  // which each accepted step keeps true by swapping in the trial residuals.
  auto jacobian = [&] {
    for (std::size_t i = 0; i < np; ++i) {
      std::vector<double> xi = x;
      const double h = 1e-5;
      xi[i] += h;
      Residuals(steps, FromLog(xi, withKi), delay, shifted, scratch);
      jac[i].resize(shifted.size());
      for (std::size_t k = 0; k < shifted.size(); ++k) jac[i][k] = (shifted[k] - base[k]) / h;
    }
    std::fill(jtj.begin(), jtj.end(), 0.0);
    std::fill(jtr.begin(), jtr.end(), 0.0);
    for (std::size_t i = 0; i < np; ++i) {
      for (std::size_t k = 0; k < base.size(); ++k) jtr[i] += jac[i][k] * base[k];
      for (std::size_t j = 0; j <= i; ++j) {
        double sum = 0;
        for (std::size_t k = 0; k < base.size(); ++k) sum += jac[i][k] * jac[j][k];
        jtj[i * np + j] = jtj[j * np + i] = sum;
      }
    }
  };
  jacobian();
  std::vector<double> candidate, step, trial;
  for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
    std::vector<double> a = jtj;
    // Marquardt damping scales the diagonal by (1 + lambda): small lambda is a Gauss-Newton step,
    // large lambda a short gradient step.
    for (std::size_t i = 0; i < np; ++i) a[i * np + i] *= 1 + lambda;
    std::vector<double> minus(np);
    for (std::size_t i = 0; i < np; ++i) minus[i] = -jtr[i];
    if (!SolveLinear(a, minus, &step)) break;
    candidate = x;
    double largest = 0;
    for (std::size_t i = 0; i < np; ++i) {
      // A step in a log-parameter beyond a factor of e is no refinement: cap it.
      candidate[i] += std::clamp(step[i], -1.0, 1.0);
      largest = std::max(largest, std::abs(step[i]));
    }
    const double c = CostOf(steps, FromLog(candidate, withKi), delay, trial, scratch);
    if (c < cost) {
      // Done on a relative cost drop below 1e-10 or a negligible step. Since the Jacobian is
      // rebuilt only after acceptance, the returned J'J belongs to the returned parameters.
      const bool done = cost - c < 1e-10 * cost || largest < 1e-7;
      x = candidate;
      cost = c;
      base.swap(trial);
      lambda = std::max(lambda / 4, 1e-9);
      jacobian();
      if (done) break;
    } else {
      // A rejected step makes the damping 8 times stronger; the fit gives up once lambda passes
      // 1e8.
      lambda *= 8;
      if (lambda > 1e8) break;
    }
  }
  return {FromLog(x, withKi), cost, jtj};
}

}  // namespace

CurrentIdentification IdentifyCurrentLoop(std::span<const CurrentStep> steps) {
  CurrentIdentification id;
  std::size_t total = 0;
  for (const CurrentStep& s : steps) {
    // Checked before the empty case; an empty span passes this loop with total 0 and is caught
    // below.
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
  std::optional<FitResult> best;
  int bestDelay = 0;
  for (int delay = 0; delay <= kMaxDelay; ++delay) {
    const auto guess = FirstGuess(steps, delay, withKi);
    if (!guess) continue;
    const FitResult r = FitSteps(steps, *guess, delay, withKi);
    // Strict comparison: on equal cost the shorter delay is kept.
    if (!best || r.cost < best->cost) best = r, bestDelay = delay;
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
  m.delay = bestDelay;
  m.samplePeriodMs = steps.front().samplePeriodMs;
  id.model = m;
  // RMS residual in per cent of the step: a cost of 0.01 over 100 samples gives sqrt(1e-4) x 100 =
  // 1 %.
  id.fitErrorPct = std::sqrt(best->cost / static_cast<double>(total)) * 100.0;

  // Spread of the log-parameters from the fit: sigma^2 (J'J)^-1. Quantisation and noise set
  // a floor under the residual that the fit cannot go below; half a quantum RMS keeps the
  // spread honest when a fit is too good to be true.
  const std::size_t np = withKi ? 3 : 2;
  double floor = 0;
  // Uniform quantisation leaves a variance of q^2 / 12 per sample, in units of the step, summed
  // over all samples.
  for (const CurrentStep& s : steps) floor += std::pow(s.resolution / std::abs(s.amplitude), 2) / 12.0 * s.samples.size();
  // Residual variance per degree of freedom, using the larger of the cost and the quantisation
  // floor.
  const double sigma2 = std::max(best->cost, floor) / std::max<double>(1, static_cast<double>(total - np));
  std::vector<double> spread(np, 1e9);
  // Each column of (J'J)^-1 comes from solving against a unit vector. A singular J'J leaves the
  // spread at 1e9, which fails every threshold below.
  for (std::size_t i = 0; i < np; ++i) {
    std::vector<double> unit(np, 0.0), col;
    unit[i] = 1;
    if (SolveLinear(best->jtj, unit, &col)) spread[i] = std::sqrt(std::max(0.0, col[i] * sigma2));
  }
  id.timeConstantSpread = spread[0];
  id.kpGainSpread = spread[1];
  id.kiGainSpread = withKi ? spread[2] : 1e9;
  id.separable = id.timeConstantSpread < kSeparableSpread && id.kpGainSpread < kSeparableSpread &&
                 (!withKi || id.kiGainSpread < kSeparableSpread);
  // The pole counts as known under looser bounds than full separability: a time-constant spread
  // under 0.10, and a Ki spread under 0.30 when Ki was fitted.
  id.model->poleKnown = id.timeConstantSpread < kPoleSpread && (!withKi || id.kiGainSpread < kIntegralSpread);
  if (!id.separable) {
    id.problem = withKi ? QStringLiteral("the steps cannot tell the winding's time constant from the integral's effect")
                        : QStringLiteral("the winding is not resolved well enough by this step");
  }
  return id;
}

}  // namespace kelvara::tuning
