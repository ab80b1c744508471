#pragma once
// A small derivative-free minimiser (Nelder-Mead) for the output-error fits: a handful of
// parameters, a cost that simulates the model over the recorded samples.
#include <functional>
#include <vector>

namespace kelvara::tuning {

struct MinimiseResult {
  std::vector<double> x;
  double cost = 0;
  int evaluations = 0;
};

// Starts from x0 with a simplex of the given steps; stops when the simplex's costs agree
// within tolerance (relative) or after maxEvaluations.
MinimiseResult Minimise(const std::function<double(const std::vector<double>&)>& cost,
                        std::vector<double> x0, const std::vector<double>& steps,
                        int maxEvaluations = 400, double tolerance = 1e-9);

// Solves the n x n system a x = b (row-major) by Gaussian elimination with partial pivoting.
// Returns false when the system is singular.
bool SolveLinear(std::vector<double> a, std::vector<double> b, std::vector<double>* x);

// Least squares: rows of regressors and their targets; false when the columns are dependent.
bool LeastSquares(const std::vector<std::vector<double>>& rows, const std::vector<double>& y,
                  std::vector<double>* x);

// The same, with the rows added one at a time into the normal equations: nothing is kept per
// row, for fits that are repeated many times over long records.
class NormalEquations {
 public:
  explicit NormalEquations(std::size_t columns);
  void Add(const double* row, double y);
  // False when the columns are dependent; `residual`, when given, is the sum of the squared
  // residuals at the solution.
  bool Solve(std::vector<double>* x, double* residual = nullptr) const;

 private:
  std::size_t n_;
  std::vector<double> a_, b_;
  double yy_ = 0;
};

}  // namespace kelvara::tuning
