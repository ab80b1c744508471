/*
 * Holds the numeric solvers the fits build on: a derivative-free simplex search over a cost
 * function, and least squares through normal equations solved by Gaussian elimination with partial
 * pivoting. LeastSquares builds the equations from all rows at once. NormalEquations accumulates
 * them one row at a time and reports the residual without keeping the rows. Both scale columns to
 * unit size before SolveLinear and undo the scaling on the result.
 */
#include "tuning/minimise.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvara::tuning {

MinimiseResult Minimise(const std::function<double(const std::vector<double>&)>& cost,
                        std::vector<double> x0, const std::vector<double>& steps, int maxEvaluations,
                        double tolerance) {
  const std::size_t n = x0.size();
  std::vector<std::vector<double>> p(n + 1, x0);
  std::vector<double> f(n + 1);
  int evaluations = 0;
  // Non-finite costs become the largest double, so a point where the cost blows up ranks worst
  // instead of upsetting the sort.
  auto eval = [&](const std::vector<double>& x) {
    ++evaluations;
    const double c = cost(x);
    return std::isfinite(c) ? c : std::numeric_limits<double>::max();
  };
  // The starting simplex is x0 plus n points, each moved by steps[i] along one axis; steps needs n
  // entries.
  for (std::size_t i = 0; i < n; ++i) p[i + 1][i] += steps[i];
  for (std::size_t i = 0; i <= n; ++i) f[i] = eval(p[i]);
  std::vector<std::size_t> order(n + 1);
  while (evaluations < maxEvaluations) {
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return f[a] < f[b]; });
    const std::size_t best = order.front(), worst = order.back(), second = order[n - 1];
    // Stops once the spread of costs is within tolerance relative to the best; the 1e-30 means a
    // best cost of exactly 0 needs an exact tie.
    if (std::abs(f[worst] - f[best]) <= tolerance * (std::abs(f[best]) + 1e-30)) break;
    std::vector<double> centre(n, 0.0);
    for (std::size_t i = 0; i <= n; ++i) {
      if (i == worst) continue;
      for (std::size_t j = 0; j < n; ++j) centre[j] += p[i][j] / static_cast<double>(n);
    }
    // Points on the line from the worst vertex through the centroid of the others: t = -1
    // reflects, -2 expands, and -0.5 or 0.5 contracts outside or inside.
    auto along = [&](double t) {
      std::vector<double> x(n);
      for (std::size_t j = 0; j < n; ++j) x[j] = centre[j] + t * (p[worst][j] - centre[j]);
      return x;
    };
    const auto reflected = along(-1.0);
    const double fr = eval(reflected);
    if (fr < f[best]) {
      const auto expanded = along(-2.0);
      const double fe = eval(expanded);
      if (fe < fr) {
        p[worst] = expanded, f[worst] = fe;
      } else {
        p[worst] = reflected, f[worst] = fr;
      }
    } else if (fr < f[second]) {
      p[worst] = reflected, f[worst] = fr;
    } else {
      const bool outside = fr < f[worst];
      const auto contracted = along(outside ? -0.5 : 0.5);
      const double fc = eval(contracted);
      if (fc < (outside ? fr : f[worst])) {
        p[worst] = contracted, f[worst] = fc;
      } else {
        // Neither contraction helped, so every vertex moves halfway toward the best at a cost of n
        // evaluations, which can take the count past maxEvaluations.
        for (std::size_t i = 0; i <= n; ++i) {
          if (i == best) continue;
          for (std::size_t j = 0; j < n; ++j) p[i][j] = p[best][j] + 0.5 * (p[i][j] - p[best][j]);
          f[i] = eval(p[i]);
        }
      }
    }
  }
  const std::size_t best = static_cast<std::size_t>(std::min_element(f.begin(), f.end()) - f.begin());
  return {p[best], f[best], evaluations};
}

bool SolveLinear(std::vector<double> a, std::vector<double> b, std::vector<double>* x) {
  const std::size_t n = b.size();
  double scale = 0;
  for (double v : a) scale = std::max(scale, std::abs(v));
  if (!(scale > 0)) return false;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
    }
    // A pivot below 1e-13 of the largest entry counts as singular; false is returned before x is
    // touched.
    if (std::abs(a[pivot * n + c]) <= 1e-13 * scale) return false;
    if (pivot != c) {
      for (std::size_t k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(b[c], b[pivot]);
    }
    for (std::size_t r = c + 1; r < n; ++r) {
      const double m = a[r * n + c] / a[c * n + c];
      for (std::size_t k = c; k < n; ++k) a[r * n + k] -= m * a[c * n + k];
      b[r] -= m * b[c];
    }
  }
  x->assign(n, 0.0);
  // Back substitution from the last row up; the i-- > 0 form runs i from n-1 down to 0 without
  // wrapping the unsigned index.
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t k = i + 1; k < n; ++k) s -= a[i * n + k] * (*x)[k];
    (*x)[i] = s / a[i * n + i];
  }
  return true;
}

bool LeastSquares(const std::vector<std::vector<double>>& rows, const std::vector<double>& y,
                  std::vector<double>* x) {
  if (rows.empty()) return false;
  const std::size_t n = rows.front().size();
  // Columns are scaled to unit size first: the regressors differ by orders of magnitude.
  std::vector<double> norm(n, 0.0);
  for (const auto& r : rows)
    for (std::size_t j = 0; j < n; ++j) norm[j] += r[j] * r[j];
  // A zero column gets norm 1 so the division is harmless; its row of the normal matrix is then
  // all zeros, and SolveLinear returns false.
  for (double& v : norm) v = v > 0 ? std::sqrt(v) : 1.0;
  std::vector<double> a(n * n, 0.0), b(n, 0.0);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const double rj = rows[i][j] / norm[j];
      b[j] += rj * y[i];
      for (std::size_t k = 0; k < n; ++k) a[j * n + k] += rj * rows[i][k] / norm[k];
    }
  }
  if (!SolveLinear(a, b, x)) return false;
  for (std::size_t j = 0; j < n; ++j) (*x)[j] /= norm[j];
  return true;
}

NormalEquations::NormalEquations(std::size_t columns) : n_(columns), a_(columns * columns, 0.0), b_(columns, 0.0) {}

void NormalEquations::Add(const double* row, double y) {
  for (std::size_t j = 0; j < n_; ++j) {
    // A zero regressor adds nothing to row j of A'A or to A'y, so it is skipped.
    if (row[j] == 0) continue;
    b_[j] += row[j] * y;
    for (std::size_t k = 0; k < n_; ++k) a_[j * n_ + k] += row[j] * row[k];
  }
  yy_ += y * y;
}

bool NormalEquations::Solve(std::vector<double>* x, double* residual) const {
  // Columns scaled to unit size first: the regressors differ by orders of magnitude.
  std::vector<double> norm(n_);
  for (std::size_t j = 0; j < n_; ++j) norm[j] = a_[j * n_ + j] > 0 ? std::sqrt(a_[j * n_ + j]) : 1.0;
  std::vector<double> a(n_ * n_), b(n_);
  for (std::size_t j = 0; j < n_; ++j) {
    b[j] = b_[j] / norm[j];
    for (std::size_t k = 0; k < n_; ++k) a[j * n_ + k] = a_[j * n_ + k] / (norm[j] * norm[k]);
  }
  if (!SolveLinear(a, b, x)) return false;
  for (std::size_t j = 0; j < n_; ++j) (*x)[j] /= norm[j];
  // The residual is rebuilt from the stored sums instead of the rows; rounding can push it
  // slightly below zero, hence the clamp at 0.
  if (residual) {
    // |y - A x|^2 = y'y - 2 x'A'y + x'A'A x
    double r = yy_;
    for (std::size_t j = 0; j < n_; ++j) {
      r -= 2 * (*x)[j] * b_[j];
      for (std::size_t k = 0; k < n_; ++k) r += (*x)[j] * a_[j * n_ + k] * (*x)[k];
    }
    *residual = std::max(r, 0.0);
  }
  return true;
}

}  // namespace kelvara::tuning
