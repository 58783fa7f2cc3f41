// THREED: lattices from zone combinations by the histogram of trial D values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"
#include "tests/refine/lattice_problem.h"

using lattice_test::Capture;
using lattice_test::Cell6;
using lattice_test::count_of;
using lattice_test::lines_of;
using lattice_test::set_lines;
using qir::ws;

namespace {
// Lines of `lattice`; combination c of the roster holds its A, B, C, E, F with code `code`.
void problem(const Cell6& lattice, int lines = 30) {
  ws = {};
  set_lines(lines_of(lattice, 6, lines));
  ws.PARAMS.TOL3 = 4.5f;
}

void combination(int c, const Cell6& z, int code) {
  auto& R = ws.ROST.ROSTER;
  R(4 * c, 1) = z.A;
  R(4 * c, 2) = z.B;
  R(4 * c, 3) = z.C;
  R(4 * c, 5) = z.E;
  R(4 * c, 6) = z.F;
  R(4 * c, 8) = float(code);
  ws.ROST.LINCO = 4 * c;
}
}  // namespace

TEST(THREED, FindsTheMissingCrossTerm) {
  // General case: the true D comes out as the best candidate, within one bin of 0.75.
  const Cell6 lattice{900, 600, 400, -80, 120, 90};
  problem(lattice);
  combination(1, lattice, 12);
  qir::lattices::THREED();
  const auto& R = ws.ROST.ROSTER;
  EXPECT_NEAR(R(4, 4), -80.0f, 0.75f);
  EXPECT_GE(R(4, 7), 1.0f);
  EXPECT_EQ(R(4, 8), 121.0f);
  EXPECT_EQ(R(4, 1), 900.0f);
  EXPECT_EQ(R(4, 5), 120.0f);
}

TEST(THREED, RectangularCaseCountsOnlyTheSizeOfD) {
  // |E| + |F| = 1.0 is still rectangular: only |D| is counted, so D = -30 gives candidates with D >= 0
  // only. With F = 0.75 the general case counts signed values and finds -30 among its candidates
  // (+30 with F = 0.75 is almost the same lattice and may come too).
  const struct {
    float F;
    bool negative;
  } cases[] = {{0.5f, false}, {0.75f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.F);
    const Cell6 lattice{900, 600, 400, -30, 0.5f, c.F};
    problem(lattice);
    combination(1, lattice, 12);
    qir::lattices::THREED();
    const auto& R = ws.ROST.ROSTER;
    bool minus30 = false, plus30 = false, anyNegative = false;
    for (int r = 4; r <= 7; ++r) {
      if (R(r, 7) < 1.0f) continue;
      minus30 = minus30 || std::fabs(R(r, 4) + 30.0f) <= 0.75f;
      plus30 = plus30 || std::fabs(R(r, 4) - 30.0f) <= 0.75f;
      anyNegative = anyNegative || R(r, 4) < 0.0f;
    }
    EXPECT_EQ(minus30, c.negative);
    EXPECT_EQ(anyNegative, c.negative);
    if (!c.negative) {
      EXPECT_TRUE(plus30);
    }
  }
}

TEST(THREED, RectangularLatticeGetsDZero) {
  const Cell6 lattice{900, 600, 400, 0, 0, 0};
  problem(lattice);
  combination(1, lattice, 11);
  qir::lattices::THREED();
  EXPECT_EQ(ws.ROST.ROSTER(4, 4), 0.0f);
  EXPECT_GE(ws.ROST.ROSTER(4, 7), 1.0f);
}

TEST(THREED, AZonePairedWithItselfTwiceGetsPedigreesOneToFourAndSixToNine) {
  const Cell6 lattice{900, 600, 400, -80, 120, 90};
  problem(lattice);
  combination(1, lattice, 11);
  combination(2, lattice, 11);
  combination(3, lattice, 12);
  qir::lattices::THREED();
  const auto& R = ws.ROST.ROSTER;
  EXPECT_EQ(R(4, 8), 111.0f);
  EXPECT_EQ(R(8, 8), 116.0f);
  EXPECT_EQ(R(12, 8), 121.0f);
  // further candidates of a combination follow in the rows after it, numbered on
  for (int c = 1; c <= 3; ++c)
    for (int r = 4 * c + 1; r <= 4 * c + 3; ++r)
      if (R(r, 7) >= 1.0f) {
        EXPECT_EQ(R(r, 8), R(r - 1, 8) + 1.0f);
      }
}

TEST(THREED, SkipsACombinationThatIsNotPositiveDefinite) {
  problem({900, 600, 400, -80, 120, 90});
  combination(1, {900, 600, 400, 0, 120, 1500}, 12);  // F^2 > 4AB
  combination(2, {-900, 600, 400, 0, 120, 90}, 13);   // A < 0
  qir::lattices::THREED();
  for (int r = 4; r <= 11; ++r) EXPECT_EQ(ws.ROST.ROSTER(r, 7), 0.0f);
  EXPECT_EQ(ws.ROST.ROSTER(4, 6), 1500.0f);
}

TEST(THREED, NoCombinationWritesNothing) {
  problem({900, 600, 400, -80, 120, 90});
  ws.PARAMS.TESTO = true;
  ws.ROST.LINCO = 0;
  Capture cap;
  qir::lattices::THREED();
  const auto recs = cap.records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], "0TEST OUTPUT FROM  ** THREED ** THE FACTOR F3= 1.333");
  for (float v : ws.ROST.ROSTER) EXPECT_EQ(v, 0.0f);
}

TEST(THREED, TestOutputShowsTheCombinationAndItsCandidates) {
  problem({900, 600, 400, -80, 120, 90});
  combination(1, {900, 600, 400, 0, 120, 90}, 12);
  ws.PARAMS.TESTO = true;
  Capture cap;
  qir::lattices::THREED();
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, "0ZONE COMBINATION 12  900.00  600.00  400.00     XXX  120.00   90.00     LIMH="), 1);
  EXPECT_EQ(count_of(r, "0POSITION NR"), 1);
  EXPECT_EQ(count_of(r, "0ARRAYS SOM AND ISOM"), 1);
}
