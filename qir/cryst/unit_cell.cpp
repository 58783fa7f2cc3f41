// Direct cells, metrics and reciprocal constants in double precision: they never feed the classic stages.
// The formulas keep the order of operations the robust search was measured with.
#include "qir/cryst/unit_cell.h"

#include <algorithm>
#include <cmath>

namespace qir::cryst {
namespace {
// Converts a cell between its six constants, metric, reciprocal constants and Cartesian basis. The
// metric is the hub: reciprocal constants are inverted into one and a basis is multiplied out to
// one, and both end in from_metric. Failure raises no error; it shows as valid = false, or as six
// zeros from reciprocal().
constexpr double kPi = 3.14159265358979323846;

double cosd(double deg) { return std::cos(deg * kPi / 180.0); }

double det3(const Mat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Inverse of a symmetric matrix by its cofactors; false when singular or not positive definite.
bool invert(const Mat3& m, Mat3& out) {
  const double det = det3(m);
  if (!(det > 0.0) || !std::isfinite(det)) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cyclic indices carry the cofactor's sign: i = 0, j = 1 gives m21 m02 - m22 m01, with
      // no alternating factor.
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      out[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
    }
  return true;
}
}  // namespace

UnitCell::UnitCell(double a_, double b_, double c_, double alpha_, double beta_, double gamma_)
    : a(a_), b(b_), c(c_), alpha(alpha_), beta(beta_), gamma(gamma_) {
  const bool lengths = a > 0 && b > 0 && c > 0 && std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
  const bool angles = alpha > 0 && alpha < 180 && beta > 0 && beta < 180 && gamma > 0 && gamma < 180;
  if (!lengths || !angles) return;
  // The determinant is the squared volume. Angles can each be in range and still not close: 120,
  // 120 and 130 make it negative, so the cell stays invalid though its constants are kept.
  const double det = det3(metric());
  volume = det > 0 && std::isfinite(det) ? std::sqrt(det) : 0;
  valid = volume > 0;
}

UnitCell UnitCell::from_metric(const Mat3& g) {
  UnitCell d;
  if (!(g[0][0] > 0 && g[1][1] > 0 && g[2][2] > 0)) return d;
  d.a = std::sqrt(g[0][0]);
  d.b = std::sqrt(g[1][1]);
  d.c = std::sqrt(g[2][2]);
  // Rounding can push a cosine just past 1, where acos would give NaN.
  const auto ang = [](double x) { return std::acos(std::clamp(x, -1.0, 1.0)) * 180 / kPi; };
  d.alpha = ang(g[1][2] / (d.b * d.c));
  d.beta = ang(g[0][2] / (d.a * d.c));
  d.gamma = ang(g[0][1] / (d.a * d.b));
  const double det = det3(g);
  d.volume = det > 0 && std::isfinite(det) ? std::sqrt(det) : 0;
  d.valid = d.volume > 0 && std::isfinite(d.volume);
  return d;
}

UnitCell UnitCell::from_reciprocal(const Reciprocal& q) {
  // reciprocal metric in 1/A^2: Q / 10^4 = h G* h
  const double s = 1e-4;
  // Each cross term occurs twice in h G* h, hence the halves. A = B = C = 100 alone gives 0.01 on
  // the diagonal, inverted to 100, so a = 10.
  const Mat3 gs = {{{q[0] * s, q[5] * s / 2, q[4] * s / 2},
                    {q[5] * s / 2, q[1] * s, q[3] * s / 2},
                    {q[4] * s / 2, q[3] * s / 2, q[2] * s}}};
  Mat3 g{};
  if (!invert(gs, g)) return {};
  return from_metric(g);
}

UnitCell UnitCell::from_lattice(const Mat3& lat) {
  Mat3 g{};
  // Dot products of the columns, so the orientation of the basis drops out.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) g[i][j] += lat[k][i] * lat[k][j];
  return from_metric(g);
}

Mat3 UnitCell::metric() const {
  const double ca = cosd(alpha), cb = cosd(beta), cg = cosd(gamma);
  return {{{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}}};
}

Reciprocal UnitCell::reciprocal() const {
  Mat3 gs{};
  if (!invert(metric(), gs)) return {};
  return {gs[0][0] * 1e4, gs[1][1] * 1e4, gs[2][2] * 1e4, 2 * gs[1][2] * 1e4, 2 * gs[0][2] * 1e4, 2 * gs[0][1] * 1e4};
}

Mat3 UnitCell::lattice() const {
  const double ca = cosd(alpha), cb = cosd(beta), cg = cosd(gamma), sg = std::sin(gamma * kPi / 180.0);
  const double cx = c * cb, cy = c * (ca - cb * cg) / sg;
  // The floor at 0 keeps rounding in a nearly flat cell from giving the root of a negative number.
  const double cz = std::sqrt(std::max(0.0, c * c - cx * cx - cy * cy));
  return {{{a, b * cg, cx}, {0, b * sg, cy}, {0, 0, cz}}};
}

}  // namespace qir::cryst
