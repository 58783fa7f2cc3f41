// Crystal systems: names, free constants, space groups, and the constraints of the fit.
#include "qir/cryst/crystal_system.h"

#include <gtest/gtest.h>

#include <string>

#include "qir/cryst/error.h"

namespace qir::cryst {
namespace {

using S = CrystalSystem;

// Checks how a crystal system relates to its name, its number of free constants, its space groups
// and the cross terms of a lattice's reciprocal constants, then the constraints a fit works under.
// The fit tests chain three functions: symmetric_start turns six reciprocal constants into the
// system's parameters, constants_of expands them again, and design_row gives the coefficients
// whose product with the parameters must equal q_of for the same indices.
TEST(CrystalSystem, NamesAndFreeConstants) {
  struct Case {
    S s;
    const char* name;
    int free;
  };
  const Case cases[] = {{S::Cubic, "cubic", 1},           {S::Tetragonal, "tetragonal", 2},
                        {S::Hexagonal, "hexagonal", 2},   {S::Rhombohedral, "rhombohedral", 2},
                        {S::Orthorhombic, "orthorhombic", 3}, {S::Monoclinic, "monoclinic", 4},
                        {S::Triclinic, "triclinic", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(name(c.s), c.name);
    EXPECT_EQ(crystal_system_from_name(c.name), c.s);
    EXPECT_EQ(free_constants(c.s), c.free);
  }
  // The lookup wants the exact spelling: a capital letter, a trailing space or a name outside the
  // seven throws instead of falling back to some system.
  for (const char* bad : {"Cubic", "", "trigonal", "cubic "}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(crystal_system_from_name(bad), Error);
  }
}

// The number alone does not settle the trigonal groups, so the centring is passed too: 164 with P
// is hexagonal, while 166 with R is rhombohedral.
TEST(CrystalSystem, OfSpaceGroups) {
  struct Case {
    int number;
    Centring c;
    S s;
  };
  // the first and last number of each system
  const Case cases[] = {{1, Centring::P, S::Triclinic},    {2, Centring::P, S::Triclinic},
                        {3, Centring::P, S::Monoclinic},   {15, Centring::C, S::Monoclinic},
                        {16, Centring::P, S::Orthorhombic}, {74, Centring::I, S::Orthorhombic},
                        {75, Centring::P, S::Tetragonal},  {142, Centring::I, S::Tetragonal},
                        {143, Centring::P, S::Hexagonal},  {146, Centring::R, S::Rhombohedral},
                        {166, Centring::R, S::Rhombohedral}, {167, Centring::R, S::Rhombohedral},
                        {164, Centring::P, S::Hexagonal},  {168, Centring::P, S::Hexagonal},
                        {194, Centring::P, S::Hexagonal},  {195, Centring::P, S::Cubic},
                        {225, Centring::F, S::Cubic},      {230, Centring::I, S::Cubic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(system_of_space_group(c.number, c.c), c.s);
  }
  // 0 and 231 are the nearest numbers outside the valid range 1 to 230.
  EXPECT_THROW(system_of_space_group(0, Centring::P), Error);
  EXPECT_THROW(system_of_space_group(231, Centring::P), Error);
}

TEST(CrystalSystem, OfReducedConstantsByTheirCrossTerms) {
  struct Case {
    Reciprocal q;
    S s;
  };
  // A cross term counts only when its magnitude exceeds this limit. One such term means
  // monoclinic, in whichever position it stands; two or more mean triclinic.
  const double eq = 0.5;
  const Case cases[] = {
      {{100, 150, 200, 0, 0, 0}, S::Orthorhombic},
      {{100, 150, 200, 0.5, -0.5, 0.5}, S::Orthorhombic},  // at the limit: still nothing
      {{100, 150, 200, 0, -0.51, 0}, S::Monoclinic},
      {{100, 150, 200, 12, 0, 0}, S::Monoclinic},
      {{100, 150, 200, 12, 0, -3}, S::Triclinic},
      {{100, 150, 200, 1, 2, 3}, S::Triclinic},
  };
  for (const auto& c : cases) EXPECT_EQ(system_of(c.q, eq), c.s);
}

// Each system's fit: a cell of that system is its own symmetric start, and the design row times the
// parameters is the Q of the reflection.
TEST(CrystalSystem, FitConstraintsReproduceCellsOfTheirSystem) {
  struct Case {
    S s;
    UnitCell cell;
  };
  // The rhombohedral cell is given on hexagonal axes, a = b with gamma 120, so it has two free
  // constants like the hexagonal one.
  const Case cases[] = {
      {S::Cubic, UnitCell(5.64, 5.64, 5.64, 90, 90, 90)},
      {S::Tetragonal, UnitCell(4.59, 4.59, 2.96, 90, 90, 90)},
      {S::Hexagonal, UnitCell(3.25, 3.25, 5.21, 90, 90, 120)},
      {S::Rhombohedral, UnitCell(4.99, 4.99, 17.06, 90, 90, 120)},
      {S::Orthorhombic, UnitCell(8.48, 5.40, 6.96, 90, 90, 90)},
      {S::Monoclinic, UnitCell(5.15, 5.21, 5.31, 90, 99.2, 90)},
      {S::Triclinic, UnitCell(5.0, 6.0, 7.0, 80, 85, 95)},
  };
  // Indices of mixed sign make the cross terms count with either sign; (1, 0, 0) alone would test
  // the first constant only.
  const int hkl[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 2}, {2, 1, -3}, {-1, 2, 1}, {3, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name(c.s)));
    const Reciprocal q = c.cell.reciprocal();
    const Parameters p = symmetric_start(c.s, q);
    const Reciprocal back = constants_of(c.s, p);
    // The tolerance scales with the first constant, about 314 for the cubic cell, which allows an
    // error near 3e-7.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], q[i], 1e-9 * q[0]);
    // Slots past the free constants must be exactly zero, not merely small, because callers may
    // run over all six.
    for (int j = free_constants(c.s); j < 6; ++j) EXPECT_EQ(p[j], 0.0);
    for (const auto& r : hkl) {
      const Parameters row = design_row(c.s, r[0], r[1], r[2]);
      double sum = 0;
      for (int j = 0; j < 6; ++j) sum += row[j] * p[j];
      EXPECT_NEAR(sum, q_of(q, r[0], r[1], r[2]), 1e-9 * q[0]);
      for (int j = free_constants(c.s); j < 6; ++j) EXPECT_EQ(row[j], 0.0);
    }
  }
}

TEST(CrystalSystem, SymmetricStartAveragesTheTiedConstants) {
  const Reciprocal q{100, 102, 50, 0.3, -0.2, 0.1};
  // The three axial constants are tied, so the start is their mean: 252 / 3 = 84.
  EXPECT_EQ(symmetric_start(S::Cubic, q)[0], (100.0 + 102 + 50) / 3);
  EXPECT_EQ(symmetric_start(S::Tetragonal, q), (Parameters{101, 50, 0, 0, 0, 0}));
  // Hexagonal ties the sixth constant to the first two: the mean 101 appears three times and the
  // input's own 0.1 is ignored.
  EXPECT_EQ(constants_of(S::Hexagonal, symmetric_start(S::Hexagonal, q)), (Reciprocal{101, 101, 50, 0, 0, 101}));
  // The monoclinic cross term is the fifth constant but the fourth parameter, so -0.2 moves down
  // one slot and the other two cross terms are dropped.
  EXPECT_EQ(symmetric_start(S::Monoclinic, q), (Parameters{100, 102, 50, -0.2, 0, 0}));
  EXPECT_EQ(symmetric_start(S::Triclinic, q), q);
}

}  // namespace
}  // namespace qir::cryst
