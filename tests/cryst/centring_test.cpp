// Centrings: letters, reflection conditions, and the primitive cells of centred lattices.
#include "qir/cryst/centring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qir/cryst/error.h"
#include "tests/cryst/cell_compare.h"

namespace qir::cryst {
namespace {

using cryst_testing::expect_cell;

TEST(Centring, LettersRoundTripAndUnknownOnesAreRefused) {
  for (char l : std::string("PABCIFR")) EXPECT_EQ(letter(centring_from_letter(l)), l);
  // Lower case isn't folded to upper case, and blank and NUL are refused like any other unknown
  // letter.
  for (char l : {'X', 'p', ' ', '\0', 'H'}) {
    // Traced as a number, since a blank or NUL would not show as a character.
    SCOPED_TRACE(int(l));
    // A try block instead of EXPECT_THROW, because the wording of the message is checked too: it
    // must list the accepted letters and end in a full stop.
    try {
      centring_from_letter(l);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const std::string m = e.what();
      EXPECT_NE(m.find("P, A, B, C, I, F or R"), std::string::npos) << m;
      if (l == 'X') {
        EXPECT_NE(m.find("'X'"), std::string::npos) << m;
      }
      EXPECT_EQ(m.back(), '.');
    }
  }
}

TEST(Centring, ReflectionConditions) {
  struct Case {
    Centring c;
    int h, k, l;
    bool allowed;
  };
  const Case cases[] = {
      {Centring::P, 1, 0, 0, true},   {Centring::P, 1, 2, 3, true},
      {Centring::A, 0, 1, 1, true},   {Centring::A, 1, 1, 0, false}, {Centring::A, 1, 0, 0, true},
      {Centring::B, 1, 0, 1, true},   {Centring::B, 1, 1, 0, false}, {Centring::B, 0, 1, 0, true},
      {Centring::C, 1, 1, 0, true},   {Centring::C, 1, 0, 1, false}, {Centring::C, 0, 0, 1, true},
      {Centring::I, 1, 1, 0, true},   {Centring::I, 1, 0, 0, false}, {Centring::I, 2, 1, 1, true},
      {Centring::I, -1, 1, 1, false},
      {Centring::F, 1, 1, 1, true},   {Centring::F, 2, 0, 0, true},  {Centring::F, 1, 1, 0, false},
      {Centring::F, 2, 1, 0, false},  {Centring::F, -1, 1, 3, true},
      // obverse on hexagonal axes: -h + k + l = 3n, negative indices included
      {Centring::R, 0, 0, 3, true},   {Centring::R, 0, 0, 1, false}, {Centring::R, 1, 0, 1, true},
      {Centring::R, 0, 1, 2, true},   {Centring::R, 1, 0, 0, false}, {Centring::R, 1, 0, -2, true},
      {Centring::R, -1, 0, 1, false}, {Centring::R, 1, 1, 0, true},  {Centring::R, 1, 1, 1, false},
      {Centring::R, 0, 1, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, letter(c.c)) + " " + std::to_string(c.h) + std::to_string(c.k) + std::to_string(c.l));
    EXPECT_EQ(allows(c.c, c.h, c.k, c.l), c.allowed);
  }
}

TEST(Centring, PrimitiveCellsHoldOneLatticePoint) {
  struct Case {
    Centring c;
    int points;
  };
  const Case cases[] = {{Centring::P, 1}, {Centring::A, 2}, {Centring::B, 2}, {Centring::C, 2},
                        {Centring::I, 2}, {Centring::F, 4}, {Centring::R, 3}};
  const UnitCell ortho(3, 4, 5, 90, 90, 90), hex(3, 3, 12, 90, 90, 120);
  for (const auto& c : cases) {
    SCOPED_TRACE(letter(c.c));
    EXPECT_EQ(lattice_points(c.c), c.points);
    // The R condition is defined on hexagonal axes, so R gets the cell with gamma = 120 and the
    // others share the orthorhombic one.
    const UnitCell& conv = c.c == Centring::R ? hex : ortho;
    const UnitCell p = primitive_cell(conv, c.c);
    ASSERT_TRUE(p.valid);
    EXPECT_NEAR(p.volume, conv.volume / c.points, 1e-9);
  }
  // A default-constructed cell is invalid, and the reduction must pass that on instead of
  // returning a cell that looks usable.
  EXPECT_FALSE(primitive_cell(UnitCell(), Centring::F).valid);
}

// expect_cell compares axis by axis, so the order and the direction of the primitive vectors
// matter as well as the lattice they span.
TEST(Centring, PrimitiveCellsOfKnownLattices) {
  // cubic F: the rhombohedron of a / sqrt(2) and 60 degrees; cubic I: a sqrt(3) / 2 and arccos(-1/3)
  const UnitCell f = primitive_cell(UnitCell(4, 4, 4, 90, 90, 90), Centring::F);
  expect_cell(f, {4 / std::sqrt(2.0), 4 / std::sqrt(2.0), 4 / std::sqrt(2.0), 60, 60, 60});
  const double i_angle = std::acos(-1.0 / 3) * 180 / M_PI;
  // With a = 4 the edges are 4 * sqrt(3) / 2 = 3.464 and the angles 109.47 degrees, the obtuse
  // choice of axes.
  expect_cell(primitive_cell(UnitCell(4, 4, 4, 90, 90, 90), Centring::I),
              {2 * std::sqrt(3.0), 2 * std::sqrt(3.0), 2 * std::sqrt(3.0), i_angle, i_angle, i_angle});
  // orthorhombic C: (a + b)/2 and (-a + b)/2, cos(gamma) = (b^2 - a^2) / (a^2 + b^2)
  const double half = std::sqrt(3.0 * 3 + 4 * 4) / 2, gamma = std::acos((16.0 - 9) / 25) * 180 / M_PI;
  // Here both short edges are 2.5 and gamma = arccos(7 / 25) = 73.74 degrees. Reversing one of the
  // two vectors would give 106.26 for the same lattice and fail, and c must stay the third axis.
  expect_cell(primitive_cell(UnitCell(3, 4, 5, 90, 90, 90), Centring::C), {half, half, 5, 90, 90, gamma});
  // rhombohedral on hexagonal axes: a_r = sqrt(3 a^2 + c^2) / 3, sin(alpha / 2) = 3 a / (2 sqrt(3 a^2 + c^2))
  const double root = std::sqrt(3.0 * 9 + 144), ar = root / 3, alpha = 2 * std::asin(9 / (2 * root)) * 180 / M_PI;
  // For a = 3 and c = 12 the root is sqrt(171) = 13.077, so the edge is 4.359 and alpha about
  // 40.26 degrees.
  expect_cell(primitive_cell(UnitCell(3, 3, 12, 90, 90, 120), Centring::R), {ar, ar, ar, alpha, alpha, alpha});
}

}  // namespace
}  // namespace qir::cryst
