// NORM3 and WISSEL: standard forms, centred cells rewritten, impossible lattices rejected, ties that end.
#include <gtest/gtest.h>

#include <string>

#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"
#include "tests/refine/lattice_problem.h"

using lattice_test::Capture;
using lattice_test::Cell6;
using lattice_test::count_of;
using lattice_test::set_cel;
using qir::ws;

namespace {
void limits(float eqlim = 0.5f, float qlow = 1.0f) {
  ws = {};
  ws.LINES.IOUT = 16;
  ws.PARAMS.EQLIM = eqlim;
  ws.PARAMS.QLOW = qlow;
}

Cell6 cel() {
  auto& c = ws.LINES.CEL;
  return {c(1), c(2), c(3), c(4), c(5), c(6)};
}

struct NormCase {
  const char* what;
  Cell6 in, out;
};

void expect_cell(const Cell6& got, const Cell6& want) {
  EXPECT_NEAR(got.A, want.A, 1e-4f);
  EXPECT_NEAR(got.B, want.B, 1e-4f);
  EXPECT_NEAR(got.C, want.C, 1e-4f);
  EXPECT_NEAR(got.D, want.D, 1e-4f);
  EXPECT_NEAR(got.E, want.E, 1e-4f);
  EXPECT_NEAR(got.F, want.F, 1e-4f);
}
}  // namespace

TEST(NORM3, BringsLatticesToTheirStandardForm) {
  const NormCase cases[] = {
      // orthogonal: the shortest axis becomes b*, the second a*
      {"orthogonal", {10, 20, 30, 0, 0, 0}, {20, 10, 30, 0, 0, 0}},
      {"orthogonal in standard form", {20, 10, 30, 0, 0, 0}, {20, 10, 30, 0, 0, 0}},
      {"monoclinic in standard form", {10, 20, 15, 0, 5, 0}, {10, 20, 15, 0, 5, 0}},
      // one cross term ends in E with A <= C and 0 < E <= A
      {"cross term D", {10, 20, 30, -25, 0, 0}, {20, 10, 25, 0, 15, 0}},
      {"cross term E", {10, 20, 30, 0, -25, 0}, {10, 20, 15, 0, 5, 0}},
      // F = -(A + B) - ... reveals a centred cell: rewritten with orthogonal axes
      {"centred by F", {10, 20, 30, 0, 0, -25}, {8.75f, 1.25f, 30, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    limits();
    set_cel(c.in);
    qir::lattices::NORM3();
    expect_cell(cel(), c.out);
  }
}

TEST(NORM3, LeavesHitsMeritTypeAndPedigreeAlone) {
  limits();
  set_cel({10, 20, 30, -25, 0, 0});
  auto& C = ws.LINES.CEL;
  C(7) = 7.0f, C(8) = 8.0f, C(9) = 9.0f, C(10) = 10.0f;
  qir::lattices::NORM3();
  EXPECT_EQ(C(7), 7.0f);
  EXPECT_EQ(C(8), 8.0f);
  EXPECT_EQ(C(9), 9.0f);
  EXPECT_EQ(C(10), 10.0f);
}

TEST(NORM3, CrossTermAtTheEqualityLimitIsZero) {
  // EQLIM = 0.5: a cross term of exactly 0.5 is zero, one of 0.6 stays (wherever the setting puts it).
  const struct {
    const char* what;
    Cell6 in;
    float left;  // |D| + |E| + |F| afterwards
  } cases[] = {
      {"D at the limit", {20, 10, 30, 0.5f, 0, 0}, 0.0f}, {"D above it", {20, 10, 30, 0.6f, 0, 0}, 0.6f},
      {"E at the limit", {20, 10, 30, 0, 0.5f, 0}, 0.0f}, {"E above it", {20, 10, 30, 0, 0.6f, 0}, 0.6f},
      {"F at the limit", {20, 10, 30, 0, 0, 0.5f}, 0.0f}, {"F above it", {20, 10, 30, 0, 0, 0.6f}, 0.6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    limits();
    set_cel(c.in);
    qir::lattices::NORM3();
    const Cell6 out = cel();
    EXPECT_NEAR(std::fabs(out.D) + std::fabs(out.E) + std::fabs(out.F), c.left, 1e-4f);
    EXPECT_GT(out.A, 0.0f);
  }
}

TEST(NORM3, CentredRelationAtTheEqualityLimitRewritesTheCell) {
  // In its stage-3 setting this lattice has A + B + F - D - E exactly at EQLIM = 0.5: the relation of a
  // centred cell holds, and the cell is rewritten on orthogonal axes (D = F = 0, the metric's determinant
  // a quarter of what it was, up to the 0.5 of slack).
  limits();
  set_cel({5, 15, 20, 12, 3.5f, -4});
  qir::lattices::NORM3();
  expect_cell(cel(), {4, 16, 5, 0, 3, 0});
}

TEST(NORM3, RejectsALatticeWithNegativeQValues) {
  // Q(2, 1, 0) = 4A + B + 2F: below zero for the first, just positive for the second
  const struct {
    float B;
    bool rejected;
  } cases[] = {{39.89f, true}, {41.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.B);
    limits(0.5f, 1.0f);
    set_cel({10, c.B, 50, 0, 0, -40});
    qir::lattices::NORM3();
    EXPECT_EQ(ws.LINES.CEL(1) == 0.0f, c.rejected);
  }
}

TEST(NORM3, NegativeQLimitIsMinusPointOne) {
  // Q(2, 1, 0) = 4A + B + 2F = -0.09 passes the first full table (its stage 2 is printed), -0.11 is
  // rejected there. A tiny EQLIM keeps stage 1 from reading the near-zero vector as a centring.
  const struct {
    float B;
    int reduced2;
  } cases[] = {{39.91f, 1}, {39.89f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.B);
    limits(0.01f, 1.0f);
    ws.PARAMS.TESTO = true;
    Capture cap;
    set_cel({10, c.B, 50, 0, 0, -40});
    qir::lattices::NORM3();
    EXPECT_EQ(count_of(cap.report(), " REDUCED2 "), c.reduced2);
  }
}

TEST(NORM3, RejectsAConstantBelowQLOW) {
  limits(0.5f, 12.0f);
  set_cel({20, 10, 30, 0, 0, 0});
  qir::lattices::NORM3();
  EXPECT_EQ(ws.LINES.CEL(1), 0.0f);
  // a halving step that puts A below QLOW rejects the lattice at the next rotation
  limits(0.5f, 5.0f);
  set_cel({16, 30, 40, 0, 16, 0});  // E = A: A' = A/4 = 4 < 5
  qir::lattices::NORM3();
  EXPECT_EQ(ws.LINES.CEL(1), 0.0f);
}

TEST(NORM3, TestOutputShowsEachStage) {
  limits();
  ws.PARAMS.TESTO = true;
  Capture cap;
  set_cel({20, 10, 30, 0, 0, 0});
  ws.LINES.CEL(8) = 123.0f;
  qir::lattices::NORM3();
  const std::string r = cap.report();
  EXPECT_EQ(count_of(r, "0LATTICE IS    20.0    10.0    30.0     0.0     0.0     0.0    123."), 1);
  EXPECT_EQ(count_of(r, " REDUCED    "), 1);
  EXPECT_EQ(count_of(r, " REDUCED2   "), 1);
  EXPECT_EQ(count_of(r, " REDUCED3   "), 1);

  limits();
  ws.PARAMS.TESTO = true;
  Capture cap2;
  set_cel({10, 20, 15, 0, 5, 0});
  qir::lattices::NORM3();
  const std::string r2 = cap2.report();
  // stage 2 moves the monoclinic axes, stage 3 moves them back
  EXPECT_GT(count_of(r2, " REDUCED    "), 1);
  EXPECT_GT(count_of(r2, " REDUCED2   "), 1);
  EXPECT_EQ(count_of(r2, " REDUCED3   "), 1);
}

TEST(NORM3, ExactTiesEndInTheStandardSetting) {
  // Equal A and B with one cross term: the two shortest vectors tie exactly and stage 2 would exchange
  // the two equal axes (and D with E) on every pass. The passes are bounded; the lattice ends with its
  // cross term in E.
  const NormCase ties[] = {
      {"tie, cross term in E", {10, 10, 30, 0, 4, 0}, {10, 10, 30, 0, 4, 0}},
      {"tie, cross term in D", {10, 10, 30, 4, 0, 0}, {10, 10, 30, 0, 4, 0}},
      {"tie, cross term in F", {10, 30, 10, 0, 0, 6}, {10, 10, 30, 0, 6, 0}},
      {"tie, larger cell", {20, 20, 40, 6, 0, 0}, {20, 20, 40, 0, 6, 0}},
  };
  for (const auto& t : ties) {
    SCOPED_TRACE(t.what);
    limits();
    ws.PARAMS.TESTO = true;
    Capture cap;
    set_cel(t.in);
    qir::lattices::NORM3();
    expect_cell(cel(), t.out);
    // each pass ends with stage 2's line: a tie runs all 100 passes the bound allows
    EXPECT_EQ(count_of(cap.report(), " REDUCED2   "), 100);
  }
}

TEST(WISSEL, ExchangesTwoAxesWithTheirCrossTerms) {
  ws = {};
  set_cel({1, 2, 3, 4, 5, 6});
  int i = 1, j = 3;
  qir::lattices::WISSEL(i, j);
  expect_cell(cel(), {3, 2, 1, 6, 5, 4});
  i = 2, j = 3;
  qir::lattices::WISSEL(i, j);
  expect_cell(cel(), {3, 1, 2, 6, 4, 5});
  // an axis outside 1..3 changes nothing
  i = 4, j = 1;
  qir::lattices::WISSEL(i, j);
  expect_cell(cel(), {3, 1, 2, 6, 4, 5});
}
