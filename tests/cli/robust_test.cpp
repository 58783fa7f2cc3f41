// The robust search's rating and merging on line lists made from known cells.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "layout/units.h"
#include "qir/core/observer.h"
#include "qir/cryst/centring.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/unit_cell.h"
#include "qir/cryst/error.h"
#include "qir/record/record.h"
#include "qir/robust/merge.h"
#include "qir/robust/search.h"
#include "qir/run/run.h"

namespace {

using namespace qir::cryst;
using namespace qir::robust;

// The first n distinct lines of a cell, as two-theta and Q, with a zero error added to the angles.
Observed lines_of(const UnitCell& d, Centring c, double wl, int n, double zero = 0.0) {
  Observed o;
  o.wavelength = wl;
  o.tolg = 0.03;
  for (const auto& l : calculated_lines(d.reciprocal(), c, 1e5, wl, 0.0, 2000)) {
    if (static_cast<int>(o.q.size()) == n) break;
    const double tt = l.two_theta + zero;
    const double s = std::sin(tt * M_PI / 360);
    o.two_theta.push_back(tt);
    o.q.push_back(4e4 * s * s / (wl * wl));
  }
  return o;
}

UnitCell cell(double a, double b, double c, double al, double be, double ga) { return UnitCell(a, b, c, al, be, ga); }

TEST(RobustRate, KnownCellsComeBackInTheirOwnSymmetry) {
  Rating rating(true);
  const struct {
    const char* name;
    UnitCell d;
    Centring c;
    const char* system;
    char centring;
  } cases[] = {
      {"NaCl", cell(5.6402, 5.6402, 5.6402, 90, 90, 90), Centring::F, "cubic", 'F'},
      {"CsCl", cell(4.123, 4.123, 4.123, 90, 90, 90), Centring::P, "cubic", 'P'},
      {"rutile", cell(4.5937, 4.5937, 2.9587, 90, 90, 90), Centring::P, "tetragonal", 'P'},
      {"ZnO", cell(3.2498, 3.2498, 5.2066, 90, 90, 120), Centring::P, "hexagonal", 'P'},
      {"baddeleyite", cell(5.1505, 5.2116, 5.3173, 90, 99.23, 90), Centring::P, "monoclinic", 'P'},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Observed o = lines_of(k.d, k.c, 1.5406, 25, 0.05);
    Candidate cand{k.d.reciprocal(), qir::cryst::letter(k.c), 0.0, "test"};
    Rated r;
    ASSERT_TRUE(rating.rate(o, cand, r));
    EXPECT_GE(r.lines, 19);
    EXPECT_EQ(r.indexed_all, r.lines);
    EXPECT_EQ(name(r.system), k.system);
    EXPECT_EQ(r.centring, k.centring);
    EXPECT_NEAR(r.conventional.volume, k.d.volume, 0.002 * k.d.volume);
    // the zero error is refined away
    EXPECT_NEAR(r.zero_shift, 0.05, 0.005);
    EXPECT_GT(r.m20, 50.0);
  }
}

TEST(RobustMerge, TheSameLatticeFoundTwiceIsOneEntryAndSubcellsMustEarnTheirVolume) {
  const UnitCell nacl = cell(5.6402, 5.6402, 5.6402, 90, 90, 90);
  const Observed o = lines_of(nacl, Centring::F, 1.5406, 22);
  std::vector<Rated> all;
  Rating rating(true);
  Rated r;
  // the conventional F cell and the primitive rhombohedral one describe one lattice
  ASSERT_TRUE(rating.rate(o, {nacl.reciprocal(), 'F', 0.0, "plain"}, r));
  all.push_back(r);
  ASSERT_TRUE(rating.rate(o, {cell(3.9882, 3.9882, 3.9882, 60, 60, 60).reciprocal(), 'P', 0.0, "larger search"}, r));
  all.push_back(r);
  // twice the cell edge along c: eight times the volume, a supercell that indexes no more lines
  ASSERT_TRUE(rating.rate(o, {cell(5.6402, 5.6402, 11.2804, 90, 90, 90).reciprocal(), 'F', 0.0, "zero +0.05"}, r));
  all.push_back(r);
  const auto m = merge(all);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[0].system, CrystalSystem::Cubic);
  EXPECT_EQ(m[0].found_by.size(), 2u);
  EXPECT_NEAR(m[0].conventional.a, 5.6402, 0.002);
}


namespace fs = std::filesystem;

// The classic run of a bench deck in a thread of its own, as the command line's worker runs it: the
// records of its problems.
std::vector<qir::record::ProblemRec> classic_records(const std::string& deck) {
  std::vector<qir::record::ProblemRec> out;
  std::thread t([&] {
    const fs::path dir = fs::temp_directory_path() / ("qir-robust-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(QIR_TESTDATA) / "bench" / (deck + ".dat"), dir / "QIRINP.DAT",
                  fs::copy_options::overwrite_existing);
    std::string screen;
    layout::capture_screen(&screen);
    qir::record::Recorder rec;
    qir::core::set_observer(&rec);
    layout::run([&] { qir::run::run_deck(dir.string()); });
    qir::core::set_observer(nullptr);
    layout::reset_units();
    out = rec.finish();
    fs::remove_all(dir);
  });
  t.join();
  return out;
}

// The search works in memory: without a temporary folder it gives the same answer and leaves no file.
// (Variant decks once went through temporary files; a small or missing folder changed the answer.)
TEST(RobustSearch, NeedsNoTemporaryFolderAndWritesNothing) {
  const auto recs = classic_records("rutile");
  ASSERT_EQ(recs.size(), 1u);
  const auto from = problem_of(recs[0]);
  ASSERT_TRUE(from.searchable);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/nonexistent/qir-no-such-folder", 1);
  const auto before = std::distance(fs::directory_iterator(fs::current_path()), fs::directory_iterator());
  Settings s;
  s.threads = 2;
  const Result r = search(from.problem, s);
  const auto after = std::distance(fs::directory_iterator(fs::current_path()), fs::directory_iterator());
  if (old) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_EQ(before, after);
  EXPECT_TRUE(r.faults.empty());
  ASSERT_FALSE(r.merged.empty());
  // rutile, tetragonal P a = 4.594, c = 2.959 (the classic answer doubles c)
  EXPECT_EQ(r.merged[0].system, qir::cryst::CrystalSystem::Tetragonal);
  EXPECT_NEAR(r.merged[0].conventional.a, 4.5937, 0.005);
  EXPECT_NEAR(r.merged[0].conventional.c, 2.9587, 0.005);
  EXPECT_EQ(r.variants.front(), "plain");
}

TEST(RobustSearch, UnknownPartsOfThePlanAreRefused) {
  EXPECT_FALSE(plan_without("larger,grid").larger);
  EXPECT_FALSE(plan_without("larger,grid").grid);
  EXPECT_TRUE(plan_without("").drop);
  EXPECT_THROW(plan_without("larger,gird"), qir::cryst::Error);
}

}  // namespace
