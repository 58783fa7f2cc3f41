// The library's entry: patterns of known cells indexed in memory, decks run in memory as from their files,
// and bad patterns refused in a sentence.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "qir/api/qir.h"
#include "qir/cryst/bragg.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/unit_cell.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qir::cryst::CrystalSystem;

// The first n distinct lines of a cell in two-theta (Cu K-alpha1), exact.
std::vector<double> lines_of(const qir::cryst::UnitCell& cell, qir::cryst::Centring c, int n) {
  std::vector<double> tt;
  for (const auto& l : qir::cryst::calculated_lines(cell.reciprocal(), c, 1e5, 1.5406, 0.0, 2000)) {
    // The count is checked before each push, so at most n angles come back, and fewer if the cell
    // gives fewer lines.
    if (static_cast<int>(tt.size()) == n) break;
    // Angles are rounded to four decimals, as 27.43456 to 27.4346, so each is within 0.00005
    // degrees of the calculated one.
    tt.push_back(std::round(l.two_theta * 1e4) / 1e4);
  }
  return tt;
}

TEST(QirLibrary, IndexesAPatternGivenAsTwoThetaDOrQ) {
  // rutile, tetragonal P a = 4.5937, c = 2.9587
  const qir::cryst::UnitCell rutile(4.5937, 4.5937, 2.9587, 90, 90, 90);
  const auto tt = lines_of(rutile, qir::cryst::Centring::P, 25);
  // All three kinds are made from the same angles, so each run must arrive at the same cell,
  // whichever way its positions are stated. The wavelength is not set on the pattern here, so the
  // test needs the default to agree with the 1.5406 used in the conversions.
  for (const auto kind : {qir::Positions::TwoTheta, qir::Positions::D, qir::Positions::Q}) {
    SCOPED_TRACE(static_cast<int>(kind));
    qir::Pattern p;
    p.title = "rutile";
    p.kind = kind;
    for (double t : tt)
      p.positions.push_back(kind == qir::Positions::TwoTheta ? t
                            : kind == qir::Positions::D     ? qir::cryst::d_of_two_theta(t, 1.5406)
                                                            : qir::cryst::q_of_two_theta(t, 1.5406));
    std::string report;
    const auto r = qir::index_pattern(p, {}, &report);
    EXPECT_EQ(r.classic.title, "rutile");
    // These two checks are ASSERTs because the lines below dereference the robust result and take
    // the front of its merged list.
    ASSERT_TRUE(r.robust.has_value());
    ASSERT_FALSE(r.robust->merged.empty());
    const auto& best = r.robust->merged.front();
    EXPECT_EQ(best.system, CrystalSystem::Tetragonal);
    EXPECT_NEAR(best.conventional.a, 4.5937, 0.002);
    EXPECT_NEAR(best.conventional.c, 2.9587, 0.002);
    // the classic report, then the robust page
    EXPECT_NE(report.find("THIS PROGRAM TRIES TO FIND THE UNIT CELL"), std::string::npos);
    EXPECT_NE(report.find("ROBUST SEARCH"), std::string::npos);
  }
}

TEST(QirLibrary, RunsADeckInMemoryAsFromItsFile) {
  const fs::path deck = fs::path(QIR_TESTDATA) / "bench" / "zno.dat";
  // With the robust search off the report holds the classic run alone, which is what the golden
  // file is compared with below.
  qir::Options classic_only;
  classic_only.robust = false;
  const auto run = qir::index_deck(testing_support::read_file(deck), classic_only);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.message.empty());
  // The size has to hold before problems[0] is read, hence the ASSERT.
  ASSERT_EQ(run.problems.size(), 1u);
  EXPECT_EQ(run.problems[0].classic.state, "solved");
  // the report of the classic run, byte for byte
  EXPECT_EQ(run.report, testing_support::read_file(fs::path(QIR_SOURCE) / "tests/golden/bench/zno/QIRUT.LST"));
}

TEST(QirLibrary, ADeckThatEndsEarlySaysWhy) {
  // A title with nothing after it is a deck cut short. The call returns a status and an empty
  // problem list here, where a bad pattern throws.
  const auto run = qir::index_deck("TITLE ONLY\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.problems.empty());
}

TEST(QirLibrary, RefusesBadPatternsInASentence) {
  // Positions are counted from one in the messages: the NaN at index 1 of the second case is
  // reported as "position 2".
  const struct {
    const char* why;
    qir::Pattern p;
    const char* says;
  } cases[] = {
      {"no positions", {"empty", {}, qir::Positions::TwoTheta, 1.5406}, "no positions"},
      {"a NaN", {"nan", {10.0, std::nan(""), 20.0}, qir::Positions::TwoTheta, 1.5406}, "position 2"},
      {"a negative d", {"neg", {3.0, -1.0}, qir::Positions::D, 1.5406}, "position 2"},
      // d = 0.7 A is beyond Cu K-alpha1 (lambda / 2 = 0.77 A)
      {"beyond reach", {"far", {3.0, 2.0, 0.7}, qir::Positions::D, 1.5406}, "beyond the reach"},
      {"no wavelength", {"wl", {10.0, 20.0}, qir::Positions::TwoTheta, 0.0}, "wavelength"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    try {
      qir::index_pattern(c.p);
      // Reached when index_pattern returns instead of throwing. An exception of another type
      // passes the catch below and fails the test too.
      ADD_FAILURE() << "accepted";
    } catch (const qir::Error& e) {
      // The expected words are looked for inside the message, so the rest of the sentence may be
      // reworded without breaking the test.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Calls from two threads at once give what one call alone gives.
TEST(QirLibrary, CallsSideBySideAgreeWithOneAlone) {
  // spinel, cubic F a = 8.083
  const qir::cryst::UnitCell spinel(8.083, 8.083, 8.083, 90, 90, 90);
  qir::Pattern p{"spinel", lines_of(spinel, qir::cryst::Centring::F, 25), qir::Positions::TwoTheta, 1.5406};
  const auto alone = qir::index_pattern(p);
  ASSERT_TRUE(alone.robust && !alone.robust->merged.empty());
  // Each thread fills its own optional and both share p by reference without changing it. The
  // results are read after both joins, so the test itself adds no race. An exception leaving
  // either lambda would end the whole process.
  std::optional<qir::Indexed> a, b;
  std::thread ta([&] { a = qir::index_pattern(p); });
  std::thread tb([&] { b = qir::index_pattern(p); });
  ta.join();
  tb.join();
  for (const auto* r : {&*a, &*b}) {
    ASSERT_TRUE(r->robust && !r->robust->merged.empty());
    EXPECT_EQ(r->robust->merged.front().system, CrystalSystem::Cubic);
    EXPECT_EQ(r->robust->merged.front().centring, 'F');
    // EXPECT_DOUBLE_EQ allows a difference of four units in the last place, far tighter than the
    // 0.002 of the rutile test: the search must repeat itself, not just come close.
    EXPECT_DOUBLE_EQ(r->robust->merged.front().conventional.a, alone.robust->merged.front().conventional.a);
    EXPECT_EQ(r->robust->merged.size(), alone.robust->merged.size());
  }
}

}  // namespace
