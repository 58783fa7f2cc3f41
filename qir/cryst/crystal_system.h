// The seven crystal systems: names, free constants, and the constraints of a least-squares fit.
#pragma once

#include <array>
#include <string_view>

#include "qir/cryst/centring.h"
#include "qir/cryst/unit_cell.h"

namespace qir::cryst {

// In the order of rising symmetry. Rhombohedral lattices are taken on hexagonal axes.
enum class CrystalSystem { Triclinic, Monoclinic, Orthorhombic, Tetragonal, Rhombohedral, Hexagonal, Cubic };

// Lower case, as the results' JSON has them: "cubic", "monoclinic", ...
std::string_view name(CrystalSystem s);
// Throws Error for a name not among the seven.
CrystalSystem crystal_system_from_name(std::string_view name);

// Free lattice constants: cubic 1, tetragonal, hexagonal and rhombohedral 2, orthorhombic 3,
// monoclinic 4, triclinic 6; also the number of parameters of the fit below.
int free_constants(CrystalSystem s);

// The system of a space group (1..230) in the setting its symbol's centring letter gives; throws Error
// for another number.
CrystalSystem system_of_space_group(int number, Centring c);

// Reduced reciprocal constants: orthorhombic when the cross terms vanish (within eqlim), monoclinic with
// one, triclinic with more.
CrystalSystem system_of(const Reciprocal& q, double eqlim);

// The linear fit of Q in a system's constraints (conventional axes; monoclinic with b unique, the
// rhombohedral on hexagonal axes): the first free_constants(s) entries are used, the rest are zero.
using Parameters = std::array<double, 6>;
// dQ/dp of the reflection (h, k, l): a row of the design matrix.
Parameters design_row(CrystalSystem s, int h, int k, int l);
// A..F of the parameters.
Reciprocal constants_of(CrystalSystem s, const Parameters& p);
// The parameters of the symmetric form of q: the constants the system ties averaged, the free ones kept.
Parameters symmetric_start(CrystalSystem s, const Reciprocal& q);

}  // namespace qir::cryst
