// Whether two cells describe one lattice: primitive, Niggli reduced (spglib), compared.
#include "engines/dicho/lattice_check.h"

#include <array>
#include <cmath>

extern "C" {
#include <spglib.h>
}

namespace qir::dicho {
namespace {

using Vec = std::array<double, 3>;
using Basis = std::array<Vec, 3>;  // a, b, c as rows

constexpr double kDeg = M_PI / 180;

Basis cartesian(const Cell& c) {
  const double ca = std::cos(c.alpha * kDeg), cb = std::cos(c.beta * kDeg), cg = std::cos(c.gamma * kDeg);
  const double sg = std::sin(c.gamma * kDeg);
  const double cx = c.c * cb, cy = c.c * (ca - cb * cg) / sg;
  const double cz2 = c.c * c.c - cx * cx - cy * cy;
  return {Vec{c.a, 0, 0}, Vec{c.b * cg, c.b * sg, 0}, Vec{cx, cy, std::sqrt(std::fmax(cz2, 0))}};
}

// Rows of the primitive vectors in terms of the conventional ones.
std::array<Vec, 3> centring_matrix(char centring) {
  switch (centring) {
    case 'I': return {Vec{-0.5, 0.5, 0.5}, Vec{0.5, -0.5, 0.5}, Vec{0.5, 0.5, -0.5}};
    case 'F': return {Vec{0, 0.5, 0.5}, Vec{0.5, 0, 0.5}, Vec{0.5, 0.5, 0}};
    case 'C': return {Vec{0.5, 0.5, 0}, Vec{-0.5, 0.5, 0}, Vec{0, 0, 1}};
    case 'A': return {Vec{1, 0, 0}, Vec{0, 0.5, 0.5}, Vec{0, -0.5, 0.5}};
    case 'B': return {Vec{0.5, 0, 0.5}, Vec{0, 1, 0}, Vec{-0.5, 0, 0.5}};
    case 'R': return {Vec{2.0 / 3, 1.0 / 3, 1.0 / 3}, Vec{-1.0 / 3, 1.0 / 3, 1.0 / 3}, Vec{-1.0 / 3, -2.0 / 3, 1.0 / 3}};
    default: return {Vec{1, 0, 0}, Vec{0, 1, 0}, Vec{0, 0, 1}};
  }
}

Basis primitive(const Cell& c) {
  const Basis conv = cartesian(c);
  const auto m = centring_matrix(c.centring);
  Basis p{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) p[i][k] += m[i][j] * conv[j][k];
  return p;
}

double dot(const Vec& u, const Vec& v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; }

// Lengths and cosines of the Niggli cell; false when spglib finds no reduced cell.
bool reduced(const Cell& c, std::array<double, 6>& out) {
  const Basis p = primitive(c);
  double lattice[3][3];  // spglib keeps the basis vectors as columns
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) lattice[k][i] = p[i][k];
  if (!spg_niggli_reduce(lattice, 1e-5)) return false;
  Basis r;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i][k] = lattice[k][i];
  const double la = std::sqrt(dot(r[0], r[0])), lb = std::sqrt(dot(r[1], r[1])), lc = std::sqrt(dot(r[2], r[2]));
  out = {la, lb, lc, dot(r[1], r[2]) / (lb * lc), dot(r[0], r[2]) / (la * lc), dot(r[0], r[1]) / (la * lb)};
  return true;
}

}  // namespace

bool same_lattice(const Cell& x, const Cell& y, double length_tol, double angle_tol_deg) {
  std::array<double, 6> rx, ry;
  if (!reduced(x, rx) || !reduced(y, ry)) return false;
  const double cos_tol = std::sin(angle_tol_deg * kDeg);
  for (int i = 0; i < 3; ++i)
    if (std::fabs(rx[i] - ry[i]) > length_tol * std::fmax(rx[i], ry[i])) return false;
  for (int i = 3; i < 6; ++i)
    if (std::fabs(std::fabs(rx[i]) - std::fabs(ry[i])) > cos_tol) return false;
  return true;
}

double primitive_volume(const Cell& c) {
  const Basis p = primitive(c);
  const Vec& a = p[0];
  const Vec& b = p[1];
  const Vec& v = p[2];
  return std::fabs(a[0] * (b[1] * v[2] - b[2] * v[1]) - a[1] * (b[0] * v[2] - b[2] * v[0]) +
                   a[2] * (b[0] * v[1] - b[1] * v[0]));
}

}  // namespace qir::dicho
