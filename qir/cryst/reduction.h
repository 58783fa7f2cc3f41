// Reduced cells and the symmetry of a lattice (spglib).
#pragma once

#include <optional>

#include "qir/cryst/centring.h"
#include "qir/cryst/crystal_system.h"
#include "qir/cryst/unit_cell.h"

namespace qir::cryst {

// The Niggli cell of a primitive cell (spglib's reduction) within eps Angstrom, by default 1e-5 of the
// cube root of its volume; nullopt when the cell is invalid or spglib finds none.
std::optional<UnitCell> niggli(const UnitCell& primitive);
std::optional<UnitCell> niggli(const UnitCell& primitive, double eps);

// The order of the lattice's point group from a reduced cell: the integer matrices of entries -1..1 that
// keep its metric within `tolerance` (relative). 48 is cubic, 2 triclinic.
int lattice_order(const UnitCell& reduced, double tolerance = 0.005);

// Tolerances of the symmetry search: a cell refined without symmetry keeps rounding errors of the order
// of the measurement's.
struct SymmetrySettings {
  double symprec = 0.005;          // distance tolerance, relative to the cube root of the volume
  double angle_tolerance = 0.3;    // degrees
  double order_tolerance = 0.005;  // of lattice_order
  double wider = 3;                // factor of the second search, where the metric shows more symmetry
  double needle_ratio = 8;         // an axis longer than this times the cube root of the volume: the
                                   // angles are judged by the distance tolerance alone
};

struct LatticeSymmetry {
  UnitCell conventional;           // the lattice's standard cell (spglib's), or the input when triclinic
  CrystalSystem system = CrystalSystem::Triclinic;
  Centring centring = Centring::P;
};

// The symmetry of the lattice of a primitive (reduced) cell: spglib's dataset of one point per cell, and
// again with tolerances `wider` times larger when the metric's order is more than spglib found.
LatticeSymmetry lattice_symmetry(const UnitCell& primitive, const SymmetrySettings& settings = {});

}  // namespace qir::cryst
