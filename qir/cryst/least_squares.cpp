// GSL's linear least squares behind one owner of its matrices, vectors and workspace.
#include "qir/cryst/least_squares.h"

#include <gsl/gsl_multifit.h>

#include <cmath>
#include <string>

#include "qir/cryst/error.h"

namespace qir::cryst {
namespace {
// The free function is a template argument, so the deleter carries no state and the owners below
// need only the raw pointer to be built.
template <class T, void (*release)(T*)>
struct Release {
  void operator()(T* x) const { release(x); }
};
using Matrix = std::unique_ptr<gsl_matrix, Release<gsl_matrix, gsl_matrix_free>>;
using Vector = std::unique_ptr<gsl_vector, Release<gsl_vector, gsl_vector_free>>;
using Workspace =
    std::unique_ptr<gsl_multifit_linear_workspace, Release<gsl_multifit_linear_workspace, gsl_multifit_linear_free>>;
}  // namespace

struct LeastSquares::Storage {
  Matrix X;
  Vector y;
};

double Fit::sigma(std::size_t j) const {
  const std::size_t n = parameters.size();
  // The covariance is stored row by row, so the diagonal entry of parameter j is at j * n + j:
  // with three parameters, j = 1 reads index 4. An index out of range gives 0, and so does a fit
  // solve() gave up on early, whose covariance is all zeros; check ok before reading 0 as
  // precision.
  return j < n ? std::sqrt(covariance[j * n + j]) : 0.0;
}

LeastSquares::LeastSquares(std::size_t rows, std::size_t columns) {
  if (rows == 0 || columns == 0)
    throw Error("a least-squares fit of " + std::to_string(rows) + " rows and " + std::to_string(columns) +
                " columns has nothing to fit; give at least one row and one column.");
  s_ = std::make_unique<Storage>(Storage{Matrix(gsl_matrix_calloc(rows, columns)), Vector(gsl_vector_calloc(rows))});
}

// Defaulted here rather than in the header because destroying the unique_ptr needs the complete
// Storage, which only this file defines.
LeastSquares::~LeastSquares() = default;
LeastSquares::LeastSquares(LeastSquares&&) noexcept = default;
LeastSquares& LeastSquares::operator=(LeastSquares&&) noexcept = default;

// A moved-from object has no storage and reports zero rows and columns; the setters then throw and
// solve() returns a fit that is not ok, instead of following a null pointer.
std::size_t LeastSquares::rows() const { return s_ ? s_->X->size1 : 0; }
std::size_t LeastSquares::columns() const { return s_ ? s_->X->size2 : 0; }

void LeastSquares::set_row(std::size_t r, std::span<const double> design, double observation) {
  // A design shorter than the matrix is wide leaves the remaining columns as they were, which
  // matters when a row is set again. One that is too long throws at the first column outside, with
  // the earlier entries already written.
  for (std::size_t j = 0; j < design.size(); ++j) set(r, j, design[j]);
  set_observation(r, observation);
}

void LeastSquares::set(std::size_t r, std::size_t column, double value) {
  if (r >= rows() || column >= columns())
    throw Error("least squares: entry (" + std::to_string(r) + ", " + std::to_string(column) +
                ") lies outside the design matrix; set entries within its rows and columns.");
  gsl_matrix_set(s_->X.get(), r, column, value);
}

void LeastSquares::set_observation(std::size_t r, double value) {
  if (r >= rows())
    throw Error("least squares: observation " + std::to_string(r) +
                " lies outside the design matrix; set observations within its rows.");
  gsl_vector_set(s_->y.get(), r, value);
}

Fit LeastSquares::solve(double tolerance) const {
  Fit f;
  const std::size_t m = rows(), n = columns();
  // Sized before the early returns, so a failed fit still has one zero per parameter and a full
  // covariance.
  f.parameters.assign(n, 0.0);
  f.covariance.assign(n * n, 0.0);
  // GSL's decomposition wants at least as many rows as columns, and finite numbers
  if (m < n || n == 0) return f;
  for (std::size_t i = 0; i < m; ++i) {
    if (!std::isfinite(gsl_vector_get(s_->y.get(), i))) return f;
    for (std::size_t j = 0; j < n; ++j)
      if (!std::isfinite(gsl_matrix_get(s_->X.get(), i, j))) return f;
  }
  const Vector p(gsl_vector_alloc(n));
  const Matrix cov(gsl_matrix_alloc(n, n));
  const Workspace w(gsl_multifit_linear_alloc(m, n));
  double chisq = 0;
  std::size_t rank = 0;
  // The matrix and observations are only read, so the same rows can be solved again with another
  // tolerance. Dropped singular values lower the rank but leave the status at success, hence
  // full_rank() beside ok.
  const int st = gsl_multifit_linear_tsvd(s_->X.get(), s_->y.get(), tolerance, p.get(), cov.get(), &chisq, &rank, w.get());
  f.ok = st == 0;
  f.rank = rank;
  f.chisq = chisq;
  // Copied out because the GSL buffers are freed on return; the row-by-row layout is the one
  // sigma() indexes.
  for (std::size_t j = 0; j < n; ++j) {
    f.parameters[j] = gsl_vector_get(p.get(), j);
    for (std::size_t k = 0; k < n; ++k) f.covariance[j * n + k] = gsl_matrix_get(cov.get(), j, k);
  }
  return f;
}

}  // namespace qir::cryst
