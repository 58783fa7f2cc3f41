// Lattice centrings: their letters, reflection conditions and primitive cells.
#pragma once

#include "qir/cryst/unit_cell.h"

namespace qir::cryst {

// R: rhombohedral on hexagonal axes, obverse setting.
enum class Centring { P, A, B, C, I, F, R };

char letter(Centring c);
// Throws Error for a letter other than P, A, B, C, I, F, R.
Centring centring_from_letter(char letter);

// Whether the centring lets the reflection (h, k, l) through.
bool allows(Centring c, int h, int k, int l);

// Lattice points per conventional cell: P 1, A B C I 2, R 3, F 4.
int lattice_points(Centring c);

// Rows: the primitive vectors in fractional coordinates of the centred cell.
const Mat3& primitive_vectors(Centring c);

// The primitive cell of a centred one (its volume divided by the lattice points); invalid for an invalid
// cell.
UnitCell primitive_cell(const UnitCell& conventional, Centring c);

}  // namespace qir::cryst
