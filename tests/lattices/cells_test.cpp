// RECCEL and UNTCEL: direct cells to reciprocal constants and back, Z and the calculated density.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "layout/units.h"
#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"
#include "tests/run/deck_fixture.h"

namespace {

using qir::ws;

struct Six {
  float v[6];
};

void set_row(int n, const Six& x) {
  ws.ROST.NROW = n;
  for (int j = 1; j <= 6; ++j) ws.ROST.ROSTER(n, j) = x.v[j - 1];
}

TEST(RECCEL, DirectCellsBecomeReciprocalConstants) {
  struct Case {
    Six given;
    Six expected;  // Q-units
  };
  // (6, 7, 8, 90, 100, 90): K = 1 - cos^2(100) = 0.969846, W = 10000 / K; A = W / 36, B = sin^2(100) W / 49,
  // C = W / 64, E = -2 W cos(100) / 48.
  const Case cases[] = {
      {{6, 7, 8, 90, 100, 90}, {286.414f, 204.082f, 161.108f, 0, 74.603f, 0}},
      {{10, 10, 10, 90, 90, 90}, {100, 100, 100, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    deck::InProcess run("");
    set_row(3, c.given);
    qir::lattices::RECCEL();
    for (int j = 1; j <= 6; ++j) EXPECT_NEAR(ws.ROST.ROSTER(3, j), c.expected.v[j - 1], 0.002f) << j;
    const std::string expected_line = layout::format_record("(30H INPUT LATTICE OF DIRECT CELL ,6F10.4)", c.given.v[0],
                                                            c.given.v[1], c.given.v[2], c.given.v[3], c.given.v[4],
                                                            c.given.v[5]);
    EXPECT_EQ(run.report(), expected_line + "\r\n");
  }
}

TEST(RECCEL, ReciprocalConstantsAndUnrecognisedCellsStay) {
  const Six cases[] = {
      {{100, 120, 140, 0, 500, 0}},     // D = F = 0: never converted, whatever E is
      {{50, 60, 70, 90, 95, 90}},       // a large cell: 95 is below 2 sqrt(50 * 60)
      {{100, 120, 140, 5, 30, -4}},     // a real reciprocal lattice: |E| < 2 sqrt(AC)
      {{-6, 7, 8, 90, 100, 90}},        // a negative edge is no direct cell
      {{6, 7, 8, 10, 100, 30}},         // angles that close no cell: nothing sensible to convert
  };
  for (const auto& c : cases) {
    deck::InProcess run("");
    set_row(1, c);
    qir::lattices::RECCEL();
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(ws.ROST.ROSTER(1, j), c.v[j - 1]) << j;
    EXPECT_EQ(run.report(), "");
  }
}

TEST(RECCEL, ImpossibleReciprocalConstantsAreConvertedAsACell) {
  deck::InProcess run("");
  set_row(2, {{4, 7, 9, 90, 100, 90}});  // |E| = 100 >= 2 sqrt(4 * 9) = 12
  qir::lattices::RECCEL();
  EXPECT_NEAR(ws.ROST.ROSTER(2, 1), 10000.0f / 0.969846f / 16.0f, 0.01f);
  EXPECT_NE(run.report(), "");
}

TEST(UNTCEL, ReciprocalConstantsGiveTheDirectCellAndVolume) {
  struct Case {
    Six recip;
    Six cell;
    float vol;
  };
  const Case cases[] = {
      {{286.414f, 204.082f, 161.108f, 0, 74.603f, 0}, {6, 7, 8, 90, 100, 90}, 330.90f},  // 6 * 7 * 8 * sin(100)
      {{100, 100, 100, 0, 0, 0}, {10, 10, 10, 90, 90, 90}, 1000.0f},
      // hexagonal a = 4, c = 6: A = B = 10000 / (a^2 * 3/4), F = A, C = 10000 / 36
      {{833.333f, 833.333f, 277.778f, 0, 0, 833.333f}, {4, 4, 6, 90, 90, 120}, 83.138f},
  };
  for (const auto& c : cases) {
    deck::InProcess run("");
    for (int j = 1; j <= 6; ++j) ws.LINES.CEL(j) = c.recip.v[j - 1];
    float wmol = 0, dobs = 0, vol = 0;
    int iprt = 0;
    qir::lattices::UNTCEL(wmol, dobs, vol, iprt);
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(ws.LINES.CEL(j), c.cell.v[j - 1], 1e-3f) << j;
    for (int j = 4; j <= 6; ++j) EXPECT_NEAR(ws.LINES.CEL(j), c.cell.v[j - 1], 5e-3f) << j;
    EXPECT_NEAR(vol, c.vol, 0.01f);
    EXPECT_EQ(run.report(), "");  // IPRT = 0 computes only
  }
}

TEST(UNTCEL, PrintsTheCellWithZAndDensity) {
  // Cubic a = 10: volume 1000, DX1 = 250 / (1000 * 0.6025) = 0.41494.
  struct Case {
    float wmol, dobs;
    std::string overprint;  // the "+" record after the cell line; empty when none
  };
  const std::string at69 = "+" + std::string(68, ' ');
  const Case cases[] = {
      // DOBS / DX1 = 3.49: Z0 = 3, of Z = 2..5 the best is 3, DX = 1.2448
      {250.0f, 1.45f, at69 + "   Z= 3   DX= 1.2448   DOBS= 1.4500"},
      // DOBS below half of DX1: Z = 0 is the closest
      {250.0f, 0.15f, at69 + "   Z= 0   DX= 0.0000   DOBS= 0.1500"},
      {250.0f, 0.0f, at69 + "   DCALC=Z*  0.4149"},
      {0.0f, 1.45f, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overprint);
    deck::InProcess run("");
    for (int j = 1; j <= 3; ++j) ws.LINES.CEL(j) = 100.0f;
    for (int j = 4; j <= 6; ++j) ws.LINES.CEL(j) = 0.0f;
    float wmol = c.wmol, dobs = c.dobs, vol = 0;
    int iprt = 1;
    qir::lattices::UNTCEL(wmol, dobs, vol, iprt);
    EXPECT_EQ(ws.LINES.CEL(7), vol);
    std::string expected = "    10.000   10.000   10.000   90.000   90.000   90.000     1000.00\r\n";
    if (!c.overprint.empty()) expected += c.overprint + "\r\n";
    EXPECT_EQ(run.report(), expected);
  }
}

TEST(UNTCEL, ConstantsOfNoRealLatticeGiveAZeroCellNotNaN) {
  const Six cases[] = {
      {{100, 100, -50, 0, 0, 0}},    // a negative C
      {{100, 100, 100, 250, 0, 0}},  // |D| > 2 sqrt(BC): no reciprocal angle
      {{0, 100, 100, 0, 0, 0}},      // a zero A
  };
  for (const auto& c : cases) {
    deck::InProcess run("");
    for (int j = 1; j <= 6; ++j) ws.LINES.CEL(j) = c.v[j - 1];
    float wmol = 250.0f, dobs = 1.45f, vol = -1.0f;
    int iprt = 1;
    qir::lattices::UNTCEL(wmol, dobs, vol, iprt);
    EXPECT_EQ(vol, 0.0f);
    for (int j = 1; j <= 7; ++j) EXPECT_EQ(ws.LINES.CEL(j), 0.0f) << j;
    const std::string report = run.report();
    EXPECT_EQ(report.find("NaN"), std::string::npos);
    EXPECT_EQ(report.find("nan"), std::string::npos);
    EXPECT_EQ(report, "     0.000    0.000    0.000    0.000    0.000    0.000        0.00\r\n");
  }
}

}  // namespace
