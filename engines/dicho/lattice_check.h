// Whether two cells describe one lattice: for tests and measurements of the dichotomy engine.
#pragma once

#include "engines/dicho/dicho.h"

namespace qir::dicho {

// Both made primitive by their centring ('R': rhombohedral in hexagonal axes, obverse), Niggli
// reduced, then compared: lengths within LENGTH_TOL (relative), cosines of the angles within the
// cosine of ANGLE_TOL_DEG away from 90 degrees, their signs ignored (a reduced angle near 90 may
// fall either side). A cell of no lattice is the same as none; a centring letter other than P, A, B, C,
// I, F, R throws qir::cryst::Error.
bool same_lattice(const Cell& x, const Cell& y, double length_tol = 0.01, double angle_tol_deg = 1.0);

// Volume of the primitive cell, Angstrom^3; 0 for a cell of no lattice.
double primitive_volume(const Cell& c);

}  // namespace qir::dicho
