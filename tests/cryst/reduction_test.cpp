// Niggli cells of skewed bases, the order of lattice point groups, and the symmetry of known lattices.
#include "qir/cryst/reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/cryst/cell_compare.h"

namespace qir::cryst {
namespace {

using cryst_testing::cell;
using cryst_testing::Constants;
using cryst_testing::expect_cell;

// The cell of the basis rows of T times the basis of `u`: g' = T g T^t.
UnitCell transformed(const UnitCell& u, const int T[3][3]) {
  const Mat3 g = u.metric();
  Mat3 gp{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) gp[i][j] += T[i][k] * g[k][l] * T[j][l];
  return UnitCell::from_metric(gp);
}

TEST(Niggli, SkewedBasesReduceToTheLatticesNiggliCell) {
  struct Case {
    const char* what;
    Constants k;
    int T[3][3];
    Constants reduced;
  };
  const Case cases[] = {
      {"cubic", {4, 4, 4, 90, 90, 90}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {4, 4, 4, 90, 90, 90}},
      {"orthorhombic", {3, 4, 5, 90, 90, 90}, {{1, 0, 0}, {2, 1, 0}, {1, 1, 1}}, {3, 4, 5, 90, 90, 90}},
      {"orthorhombic, unsorted", {5, 3, 4, 90, 90, 90}, {{0, 1, 0}, {1, 0, 1}, {0, 2, 1}}, {3, 4, 5, 90, 90, 90}},
      // angles of mixed signs: c turned round makes them all obtuse, type II
      {"triclinic", {5, 6, 7, 80, 85, 95}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {5, 6, 7, 100, 95, 95}},
      {"triclinic, skewed", {5, 6, 7, 80, 85, 95}, {{1, 0, 0}, {1, 1, 0}, {-1, 2, 1}}, {5, 6, 7, 100, 95, 95}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnitCell skewed = transformed(cell(c.k), c.T);
    ASSERT_TRUE(skewed.valid);
    const auto r = niggli(skewed);
    ASSERT_TRUE(r);
    expect_cell(*r, c.reduced, 1e-9, 1e-6);
    EXPECT_NEAR(r->volume, cell(c.k).volume, 1e-9 * r->volume);
  }
  EXPECT_FALSE(niggli(UnitCell()));
}

TEST(LatticeOrder, PointGroupOrdersOfReducedCells) {
  struct Case {
    const char* what;
    Constants k;
    int order;
  };
  const double rh = std::acos(-1.0 / 3) * 180 / M_PI;
  const Case cases[] = {
      {"cubic P", {4, 4, 4, 90, 90, 90}, 48},
      {"cubic F, primitive", {2.8284271247, 2.8284271247, 2.8284271247, 60, 60, 60}, 48},
      {"cubic I, primitive", {3.4641016151, 3.4641016151, 3.4641016151, rh, rh, rh}, 48},
      {"hexagonal", {3.25, 3.25, 5.21, 90, 90, 120}, 24},
      {"tetragonal", {4, 4, 6, 90, 90, 90}, 16},
      {"rhombohedral", {5, 5, 5, 75, 75, 75}, 12},
      {"orthorhombic", {3, 4, 5, 90, 90, 90}, 8},
      {"monoclinic", {3, 4, 5, 90, 100, 90}, 4},
      {"triclinic", {5, 6, 7, 100, 95, 95}, 2},
      // the tolerance is on the metric: 0.5 % of a squared length
      {"tetragonal within 0.2 % of b", {4, 4.008, 6, 90, 90, 90}, 16},
      {"tetragonal past 0.3 % of b", {4, 4.012, 6, 90, 90, 90}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lattice_order(cell(c.k)), c.order);
  }
  EXPECT_EQ(lattice_order(cell({4, 4.012, 6, 90, 90, 90}), 0.01), 16);
}

TEST(LatticeSymmetry, KnownLatticesFromTheirPrimitiveCells) {
  struct Case {
    const char* what;
    Constants conventional;
    Centring given;
    CrystalSystem system;
    Centring centring;
  };
  const Case cases[] = {
      {"rock salt", {5.64, 5.64, 5.64, 90, 90, 90}, Centring::F, CrystalSystem::Cubic, Centring::F},
      {"cubic I", {3.3, 3.3, 3.3, 90, 90, 90}, Centring::I, CrystalSystem::Cubic, Centring::I},
      {"cubic P", {4.1, 4.1, 4.1, 90, 90, 90}, Centring::P, CrystalSystem::Cubic, Centring::P},
      {"zincite", {3.25, 3.25, 5.21, 90, 90, 120}, Centring::P, CrystalSystem::Hexagonal, Centring::P},
      {"tetragonal I", {4.0, 4.0, 9.0, 90, 90, 90}, Centring::I, CrystalSystem::Tetragonal, Centring::I},
      {"tetragonal P", {4.59, 4.59, 2.96, 90, 90, 90}, Centring::P, CrystalSystem::Tetragonal, Centring::P},
      {"corundum", {4.76, 4.76, 12.99, 90, 90, 120}, Centring::R, CrystalSystem::Rhombohedral, Centring::R},
      {"orthorhombic P", {3.0, 4.0, 5.0, 90, 90, 90}, Centring::P, CrystalSystem::Orthorhombic, Centring::P},
      {"orthorhombic I", {3.0, 4.0, 5.0, 90, 90, 90}, Centring::I, CrystalSystem::Orthorhombic, Centring::I},
      {"orthorhombic F", {3.0, 4.0, 5.0, 90, 90, 90}, Centring::F, CrystalSystem::Orthorhombic, Centring::F},
      {"monoclinic P", {5.15, 5.21, 5.31, 90, 99.2, 90}, Centring::P, CrystalSystem::Monoclinic, Centring::P},
      {"monoclinic C", {9.0, 6.0, 5.0, 90, 105, 90}, Centring::C, CrystalSystem::Monoclinic, Centring::C},
      {"triclinic", {5.0, 6.0, 7.0, 100, 95, 95}, Centring::P, CrystalSystem::Triclinic, Centring::P},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const UnitCell conv = cell(c.conventional);
    const auto prim = niggli(primitive_cell(conv, c.given));
    ASSERT_TRUE(prim);
    const LatticeSymmetry s = lattice_symmetry(*prim);
    EXPECT_EQ(s.system, c.system);
    EXPECT_EQ(s.centring, c.centring);
    ASSERT_TRUE(s.conventional.valid);
    EXPECT_NEAR(s.conventional.volume, conv.volume, 1e-6 * conv.volume);
    // the same lattice: the standard cell made primitive and reduced is the input's reduced cell
    const auto back = niggli(primitive_cell(s.conventional, s.centring));
    ASSERT_TRUE(back);
    expect_cell(*back, {prim->a, prim->b, prim->c, prim->alpha, prim->beta, prim->gamma}, 1e-6, 1e-4);
    if (c.system == CrystalSystem::Monoclinic) {
      // the unique axis b keeps its length, whatever cell spglib takes in the ac plane
      EXPECT_NEAR(s.conventional.b, c.conventional.b, 1e-6);
      continue;
    }
    // lengths as given, in some order; the angles of the system
    double got[3] = {s.conventional.a, s.conventional.b, s.conventional.c};
    double want[3] = {conv.a, conv.b, conv.c};
    std::sort(got, got + 3);
    std::sort(want, want + 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6 * want[i]);
  }
}

TEST(LatticeSymmetry, ToleranceDecidesAndTheWiderSearchFindsWhatTheMetricShows) {
  // cubic P with b 0.1 % long: the metric and the default tolerances call it cubic
  const auto prim = niggli(UnitCell(4, 4.004, 4, 90, 90, 90));
  ASSERT_TRUE(prim);
  EXPECT_EQ(lattice_order(*prim), 48);
  EXPECT_EQ(lattice_symmetry(*prim).system, CrystalSystem::Cubic);
  // spglib held to a hundred-thousandth sees the two equal edges only
  SymmetrySettings tight;
  tight.symprec = 1e-5;
  tight.angle_tolerance = 0.01;
  tight.wider = 1;
  EXPECT_EQ(lattice_symmetry(*prim, tight).system, CrystalSystem::Tetragonal);
  // once more at 1000 times the tolerance, since the metric shows 48 operations
  tight.wider = 1000;
  EXPECT_EQ(lattice_symmetry(*prim, tight).system, CrystalSystem::Cubic);
  // a triclinic or invalid cell is kept as it is
  const UnitCell tri(5, 6, 7, 100, 95, 95);
  const LatticeSymmetry t = lattice_symmetry(tri);
  EXPECT_EQ(t.system, CrystalSystem::Triclinic);
  EXPECT_EQ(t.centring, Centring::P);
  EXPECT_EQ(t.conventional.a, 5);
  EXPECT_EQ(lattice_symmetry(UnitCell()).system, CrystalSystem::Triclinic);
}

TEST(LatticeSymmetry, NeedlesAreSearchedOnDistancesAlone) {
  // A C cell 1 x 1 x 40 Angstrom is tetragonal P with a = 1/sqrt(2); with its angles off by a tenth
  // of a degree or two (a cell refined without symmetry) spglib's search on angles took up to a
  // minute a call. The rows below and above the needle ratio (8) keep their answers.
  struct Case {
    const char* what;
    Constants conventional;
    Centring given;
    CrystalSystem system;
    Centring centring;
    double a, c;  // of the answer's conventional cell
  };
  const double r = 1 / std::sqrt(2.0);
  const Case cases[] = {
      {"needle C", {1, 1, 40, 90, 90, 90}, Centring::C, CrystalSystem::Tetragonal, Centring::P, r, 40},
      {"needle C, rounded", {1.0001, 0.9999, 40.002, 90.01, 89.99, 90.02}, Centring::C, CrystalSystem::Tetragonal,
       Centring::P, r, 40.002},
      {"needle C, angles off", {0.99904, 0.99989, 40.07351, 90.1375, 89.8784, 89.9974}, Centring::C,
       CrystalSystem::Monoclinic, Centring::P, 0, 0},
      {"needle C, angles off more", {1.00410, 1.00330, 39.95043, 89.5611, 90.1780, 89.9910}, Centring::C,
       CrystalSystem::Monoclinic, Centring::C, 0, 0},
      {"needle hexagonal", {1, 1, 40, 90, 90, 120}, Centring::P, CrystalSystem::Hexagonal, Centring::P, 1, 40},
      // 22 / 22^(1/3) = 7.85 and 23.5 / 23.5^(1/3) = 8.20: either side of the ratio
      {"tetragonal below the ratio", {1, 1, 22, 90, 90.05, 90}, Centring::P, CrystalSystem::Tetragonal, Centring::P,
       1, 22},
      {"tetragonal above the ratio", {1, 1, 23.5, 90, 90.05, 90}, Centring::P, CrystalSystem::Tetragonal,
       Centring::P, 1, 23.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto prim = niggli(primitive_cell(cell(c.conventional), c.given));
    ASSERT_TRUE(prim);
    const LatticeSymmetry s = lattice_symmetry(*prim);
    EXPECT_EQ(s.system, c.system);
    EXPECT_EQ(s.centring, c.centring);
    EXPECT_NEAR(s.conventional.volume, lattice_points(s.centring) * prim->volume, 1e-3 * prim->volume);
    if (c.a == 0) continue;
    EXPECT_NEAR(s.conventional.a, c.a, 2e-4 * c.a);
    EXPECT_NEAR(s.conventional.c, c.c, 2e-4 * c.c);
  }
}

// The symmetries a pseudo-symmetric metric hides: the groups of the operations that keep it more closely
// than the rest, each with the metric averaged over it, which spglib held to the rounding then places in
// its system; none for a metric of exact symmetry, whose operations all keep it to the rounding.
TEST(LatticeSubgroups, TheGroupsOfTheOperationsThatKeepTheMetricMoreClosely) {
  SymmetrySettings exact;
  exact.symprec = 1e-5;
  exact.angle_tolerance = 0.01;
  exact.order_tolerance = 1e-5;
  exact.wider = 1;
  struct Case {
    const char* what;
    Constants conventional;
    Centring given;
    std::vector<std::pair<int, CrystalSystem>> groups;  // order and system, the largest first
  };
  const Case cases[] = {
      {"cubic P, exact", {5, 5, 5, 90, 90, 90}, Centring::P, {}},
      {"cubic F, exact", {5.64, 5.64, 5.64, 90, 90, 90}, Centring::F, {}},
      {"c = a (1 + 0.2 %)", {5, 5, 5.01, 90, 90, 90}, Centring::P, {{16, CrystalSystem::Tetragonal}}},
      {"tetragonal I, c = a (1 - 0.3 %)", {6, 6, 5.982, 90, 90, 90}, Centring::I, {{16, CrystalSystem::Tetragonal}}},
      {"b = a (1 + 0.04 %), c = a (1 + 0.4 %)",
       {5, 5.002, 5.02, 90, 90, 90},
       Centring::P,
       {{16, CrystalSystem::Tetragonal}, {8, CrystalSystem::Orthorhombic}}},
      {"beta 90.2", {5, 6, 7, 90, 90.2, 90}, Centring::P, {{4, CrystalSystem::Monoclinic}}},
      {"b = a sqrt(3) (1 + 0.05 %), C-centred",
       {4, 4 * std::sqrt(3.0) * 1.0005, 6, 90, 90, 90},
       Centring::C,
       {{8, CrystalSystem::Orthorhombic}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto prim = niggli(primitive_cell(cell(c.conventional), c.given));
    ASSERT_TRUE(prim);
    const auto subs = lattice_subgroups(*prim, 0.02);
    ASSERT_EQ(subs.size(), c.groups.size());
    for (std::size_t i = 0; i < subs.size(); ++i) {
      EXPECT_EQ(subs[i].order, c.groups[i].first);
      EXPECT_EQ(lattice_symmetry(subs[i].cell, exact).system, c.groups[i].second);
      EXPECT_NEAR(subs[i].cell.volume, prim->volume, 1e-2 * prim->volume);
      if (i > 0) {
        EXPECT_LT(subs[i].deviation, subs[i - 1].deviation);
      }
    }
  }
  EXPECT_TRUE(lattice_subgroups(UnitCell(), 0.02).empty());
}

}  // namespace
}  // namespace qir::cryst
