// Uncertainties of cell constants: one more least squares at the final cell, carried to the constants.
#include "qir/cryst/uncertainty.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "qir/cryst/least_squares.h"
#include "qir/cryst/lines.h"

namespace qir::cryst {
namespace {

constexpr double kPi = 3.14159265358979323846;

// a, b, c, alpha, beta, gamma and the volume of a system's parameters.
std::array<double, 7> constants(CrystalSystem s, const Parameters& p) {
  const UnitCell c = UnitCell::from_reciprocal(constants_of(s, p));
  return {c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.volume};
}

}  // namespace

CellUncertainty cell_uncertainty(const UnitCell& cell, CrystalSystem system, Centring centring, double zero_shift,
                                 bool zero_free, const Observations& o) {
  CellUncertainty u;
  if (!cell.valid || o.q.empty() || o.q.size() != o.two_theta.size() || !(o.wavelength > 0)) return u;
  const std::size_t np = static_cast<std::size_t>(free_constants(system));
  const std::size_t npz = np + (zero_free ? 1 : 0);
  const auto calc = calculated_lines(cell.reciprocal(), centring, o.q.back() * 1.05 + 1.0, o.wavelength, zero_shift);
  const auto ix = index_lines(o.two_theta, calc, o.tolerance);
  std::size_t m = 0;
  for (const auto& x : ix) m += x.indexed ? 1 : 0;
  // one degree of freedom at least, or the residuals say nothing of the scatter
  if (m < npz + 1) return u;
  LeastSquares ls(m, npz);
  std::size_t row = 0;
  for (std::size_t i = 0; i < ix.size(); ++i) {
    if (!ix[i].indexed) continue;
    Parameters g = design_row(system, ix[i].calc.h, ix[i].calc.k, ix[i].calc.l);
    const double th = o.two_theta[i] * kPi / 360;
    const double dq = 4e4 * std::sin(2 * th) / (o.wavelength * o.wavelength) * kPi / 360;
    std::array<double, 7> r{};
    for (std::size_t j = 0; j < np; ++j) r[j] = g[j];
    if (zero_free) r[np] = dq;
    ls.set_row(row++, std::span<const double>(r.data(), npz), zero_free ? o.q[i] : o.q[i] - dq * zero_shift);
  }
  const Fit fit = ls.solve();
  if (!fit.full_rank()) return u;
  Parameters p{};
  for (std::size_t j = 0; j < np; ++j) p[j] = fit.parameters[j];
  // d(constant)/d(parameter) by central differences; the zero shift enters no constant
  std::array<std::array<double, 6>, 7> J{};
  for (std::size_t j = 0; j < np; ++j) {
    const double h = 1e-6 * std::fabs(p[j]) + 1e-9;
    Parameters lo = p, hi = p;
    lo[j] -= h;
    hi[j] += h;
    const auto fl = constants(system, lo), fh = constants(system, hi);
    for (std::size_t k = 0; k < 7; ++k) J[k][j] = (fh[k] - fl[k]) / (2 * h);
  }
  std::array<double, 7> var{};
  for (std::size_t k = 0; k < 7; ++k)
    for (std::size_t i = 0; i < np; ++i)
      for (std::size_t j = 0; j < np; ++j) var[k] += J[k][i] * fit.covariance[i * npz + j] * J[k][j];
  const auto sd = [&](std::size_t k) { return var[k] > 0 && std::isfinite(var[k]) ? std::sqrt(var[k]) : 0.0; };
  u.a = sd(0);
  u.b = sd(1);
  u.c = sd(2);
  u.alpha = sd(3);
  u.beta = sd(4);
  u.gamma = sd(5);
  u.volume = sd(6);
  u.zero_shift = zero_free ? fit.sigma(np) : 0.0;
  u.lines = static_cast<int>(m);
  u.known = std::isfinite(u.a) && std::isfinite(u.volume) && std::isfinite(u.zero_shift);
  return u;
}

std::string with_uncertainty(double value, double sigma, int places) {
  char b[64];
  if (!std::isfinite(value)) value = 0;
  if (!(sigma > 0) || !std::isfinite(sigma)) {
    std::snprintf(b, sizeof b, "%.*f", places, value);
    return b;
  }
  // decimals that leave one digit of uncertainty, or two when the first is 1
  int d = -static_cast<int>(std::floor(std::log10(sigma)));
  if (sigma * std::pow(10.0, d) < 2.0) ++d;
  if (d < 0) d = 0;
  if (d > 10) d = 10;
  const long su = std::lround(sigma * std::pow(10.0, d));
  std::snprintf(b, sizeof b, "%.*f(%ld)", d, value, su);
  return b;
}

}  // namespace qir::cryst
