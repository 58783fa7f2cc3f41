// Whether two cells describe one lattice: primitive, Niggli reduced, compared.
#include "engines/dicho/lattice_check.h"

#include <array>
#include <cmath>

#include "qir/cryst/centring.h"
#include "qir/cryst/reduction.h"
#include "qir/cryst/unit_cell.h"

namespace qir::dicho {
namespace {

constexpr double kDeg = M_PI / 180;

cryst::UnitCell primitive(const Cell& c) {
  const cryst::UnitCell conventional(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
  return cryst::primitive_cell(conventional, cryst::centring_from_letter(c.centring));
}

// Lengths and cosines of the Niggli cell; false when there is none. The reduction's tolerance is
// absolute: the engine's cells are of a few Angstrom.
bool reduced(const Cell& c, std::array<double, 6>& out) {
  const auto r = cryst::niggli(primitive(c), 1e-5);
  if (!r) return false;
  out = {r->a, r->b, r->c, std::cos(r->alpha * kDeg), std::cos(r->beta * kDeg), std::cos(r->gamma * kDeg)};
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

double primitive_volume(const Cell& c) { return primitive(c).volume; }

}  // namespace qir::dicho
