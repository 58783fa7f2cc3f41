// Reduced cells and the symmetry of a lattice (spglib).
#pragma once

#include <optional>
#include <vector>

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

// A symmetry of the metric of lower order than all it shows within a tolerance: the operations that keep
// it within `deviation` (relative), which form a group, and the metric averaged over them (which they
// keep exactly).
struct LatticeSubgroup {
  int order = 0;
  double deviation = 0;
  UnitCell cell;  // in the basis of the reduced cell given
};

// Of a reduced cell, the groups of operations (integer matrices of entries -1..1) that keep its metric
// within each of the deviations up to `tolerance` its operations show, the largest first, without the
// group of all of them and without the trivial one: the subgroups a pseudo-symmetric metric hides, from
// its largest deviations down to its rounding.
std::vector<LatticeSubgroup> lattice_subgroups(const UnitCell& reduced, double tolerance);

}  // namespace qir::cryst
