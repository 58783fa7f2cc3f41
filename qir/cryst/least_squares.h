// Linear least squares (GSL's truncated SVD) with its storage owned: set the rows, solve.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace qir::cryst {

struct Fit {
  bool ok = false;                 // GSL solved it (a rank-deficient problem is solved too)
  std::size_t rank = 0;            // singular values kept
  std::vector<double> parameters;  // one per column
  std::vector<double> covariance;  // columns x columns, row by row, scaled by the residuals' variance
  double chisq = 0;                // sum of squared residuals

  // Solved with every column determined.
  bool full_rank() const { return ok && rank == parameters.size(); }
  double sigma(std::size_t j) const;  // standard error of parameter j
};

class LeastSquares {
 public:
  // A design matrix of rows x columns, zero at start; throws Error when either is zero.
  LeastSquares(std::size_t rows, std::size_t columns);
  ~LeastSquares();
  LeastSquares(LeastSquares&&) noexcept;
  LeastSquares& operator=(LeastSquares&&) noexcept;
  LeastSquares(const LeastSquares&) = delete;
  LeastSquares& operator=(const LeastSquares&) = delete;

  std::size_t rows() const;
  std::size_t columns() const;
  // Row `r` of the design matrix (its first `design.size()` columns) and its observation.
  void set_row(std::size_t r, std::span<const double> design, double observation);
  void set(std::size_t r, std::size_t column, double value);
  void set_observation(std::size_t r, double value);

  // Singular values below `tolerance` times the largest are dropped. Fewer rows than columns: not ok.
  Fit solve(double tolerance = 1e-10) const;

 private:
  struct Storage;
  std::unique_ptr<Storage> s_;
};

}  // namespace qir::cryst
