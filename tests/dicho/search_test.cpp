// The dichotomy engine end to end: known cells found, budget kept, bad input refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "engines/dicho/dicho.h"
#include "engines/dicho/lattice_check.h"
#include "tests/dicho/lines_from_cell.h"

namespace qir::dicho {
namespace {

using testing::lines_from_cell;
using testing::make_cell;

// Line lists computed from known cells go through search(), and the answers are compared by
// same_lattice, because one lattice can be written with different axes. These settings are the
// common start, and a test changes only what it is about. Tests that need the engine skip
// themselves when it was not built in, while the refusals of bad input are checked either way. A
// search that runs out of budget is no error: it sets budget_cut and says so in the note, whereas
// a refusal fills error and leaves no cells.
Settings quick() {
  Settings s;
  s.worker = QIR_DICHO_WORKER;
  s.budget_seconds = 120;  // far beyond these searches; a hang is the test's timeout, not a pass
  return s;
}

// A macro, because GTEST_SKIP returns from the function it stands in. Inside a helper function it
// would leave only the helper, and the test would run on.
#define SKIP_WITHOUT_ENGINE() \
  if (!available()) GTEST_SKIP() << "built without ObjCryst++"

struct KnownCell {
  const char* name;
  Cell cell;
  // Kept apart from the cell because make_cell does not set the system.
  const char* system;
};

TEST(DichoSearch, FindsKnownCellsFirst) {
  SKIP_WITHOUT_ENGINE();
  const KnownCell cases[] = {
      {"fluorite cF", make_cell(5.4630, 5.4630, 5.4630, 90, 90, 90, 'F'), "cubic"},
      {"anatase tI", make_cell(3.7852, 3.7852, 9.5139, 90, 90, 90, 'I'), "tetragonal"},
      {"wurtzite hP", make_cell(3.189, 3.189, 5.185, 90, 90, 120, 'P'), "hexagonal"},
      {"monoclinic mP", make_cell(7.52, 6.21, 9.13, 90, 104.5, 90, 'P'), "monoclinic"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Result r = search(lines_from_cell(k.cell, 20), quick());
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.available);
    // The answer has to come from a search that ran to its end, not from one the budget cut short.
    EXPECT_FALSE(r.budget_cut);
    ASSERT_FALSE(r.cells.empty()) << r.note;
    const Cell& best = r.cells.front();
    EXPECT_TRUE(same_lattice(best, k.cell, 0.003, 0.3))
        << best.system << ' ' << best.centring << ' ' << best.a << ' ' << best.b << ' ' << best.c << ' '
        << best.alpha << ' ' << best.beta << ' ' << best.gamma;
    // Primitive volumes do not depend on the setting: fluorite's 163.04 with F centring counts as
    // 40.76, whichever axes the search reports.
    EXPECT_NEAR(primitive_volume(best), primitive_volume(k.cell), 0.005 * primitive_volume(k.cell));
    EXPECT_EQ(best.system, k.system);
    EXPECT_GT(best.score, quick().stop_score);
    // Cells come best first, equal scores allowed; the front() taken above relies on this order.
    for (std::size_t i = 1; i < r.cells.size(); ++i) EXPECT_GE(r.cells[i - 1].score, r.cells[i].score);
  }
}

TEST(DichoSearch, SearchesSideBySideInThreadsKeepTheirOwnAnswers) {
  SKIP_WITHOUT_ENGINE();
  const Cell cubic = make_cell(4.05, 4.05, 4.05, 90, 90, 90, 'F');
  const Cell hexagonal = make_cell(2.95, 2.95, 4.68, 90, 90, 120, 'P');
  Result rc, rh;
  // Each thread builds its own lines and settings and writes to its own result. The results are
  // read only after both joins.
  std::thread tc([&] { rc = search(lines_from_cell(cubic, 12), quick()); });
  std::thread th([&] { rh = search(lines_from_cell(hexagonal, 20), quick()); });
  tc.join();
  th.join();
  ASSERT_FALSE(rc.cells.empty()) << rc.error << rc.note;
  ASSERT_FALSE(rh.cells.empty()) << rh.error << rh.note;
  EXPECT_TRUE(same_lattice(rc.cells.front(), cubic, 0.003, 0.3));
  EXPECT_TRUE(same_lattice(rh.cells.front(), hexagonal, 0.003, 0.3));
}

TEST(DichoSearch, FindsTheWorkerBesideTheProgram) {
  SKIP_WITHOUT_ENGINE();
  Settings s = quick();
  s.worker.clear();  // the tests are built beside qir-dicho-worker
  const Result r = search(lines_from_cell(make_cell(5.0, 5.0, 5.0, 90, 90, 90, 'P'), 10), s);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_FALSE(r.cells.empty());
  // The cube of 5 is 125, so a cell with a doubled axis, at 250, would fail.
  EXPECT_NEAR(r.cells.front().volume, 125.0, 0.5);
}

TEST(DichoSearch, BudgetStopsAHardSearchAndKeepsWhatWasReported) {
  SKIP_WITHOUT_ENGINE();
  // A large triclinic cell with a line that fits nothing: the plan runs every step, the spurious
  // pass and the triclinic step, minutes of work at the library's pace.
  std::vector<Line> lines = lines_from_cell(make_cell(11.3, 13.7, 17.9, 77.0, 84.0, 71.0, 'P'), 30, 1e-3);
  // The added line lies 0.83 % below the fourth, about eight times its standard error of 0.1 %, so
  // it cannot pass as that line measured badly.
  lines.push_back({lines[3].d * 0.9917, lines[3].d * 1e-3, 50});
  Settings s = quick();
  s.n_peaks = 30;
  s.allow_spurious = true;
  s.n_spurious = 3;
  s.budget_seconds = 0.3;
  const Result r = search(lines, s);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_TRUE(r.budget_cut) << r.note;
  EXPECT_NE(r.note.find("budget"), std::string::npos) << r.note;
  // The list may be empty after so short a run; whatever cells it does hold must be usable.
  for (const Cell& c : r.cells) EXPECT_TRUE(std::isfinite(c.score) && c.volume > 0);
}

TEST(DichoSearch, TooFewLinesAreRefusedAtTheBoundary) {
  const Cell cubic = make_cell(5.0, 5.0, 5.0, 90, 90, 90, 'P');
  struct Row { int n; bool refused; };
  // The rows sit on both sides of the limit: one line fewer is refused, the limit itself is
  // accepted.
  const Row rows[] = {{0, true}, {kMinLines - 1, true}, {kMinLines, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.n);
    std::vector<Line> lines = lines_from_cell(cubic, row.n);
    // lines_from_cell compares its count with n only after adding a line, so n = 0 never stops it
    // and it returns a long list. The empty input has to be made here.
    if (row.n == 0) lines.clear();
    // The refusals come without the engine, but the accepted row would really start a search.
    if (!row.refused && !available()) continue;
    const Result r = search(lines, quick());
    EXPECT_EQ(!r.error.empty(), row.refused) << r.error;
    if (row.refused) {
      EXPECT_TRUE(r.cells.empty());
      EXPECT_NE(r.error.find(std::to_string(row.n) + " lines given"), std::string::npos) << r.error;
    }
  }
}

TEST(DichoSearch, RepeatedSpacingsCountOnceAtTheBoundary) {
  // The spacings are distinct at first, exactly as many as the limit; the two copies then add
  // lines but no information.
  std::vector<Line> lines = lines_from_cell(make_cell(5.0, 5.0, 5.0, 90, 90, 90, 'P'), kMinLines);
  lines.push_back(lines[2]);
  lines.push_back(lines[3]);
  std::vector<Line> short_of_one(lines.begin() + 1, lines.end());  // kMinLines - 1 distinct, 2 repeated
  // This list is one line longer than the limit, so a plain count would let it through. Only
  // counting distinct spacings refuses it.
  const Result r = search(short_of_one, quick());
  EXPECT_TRUE(r.cells.empty());
  EXPECT_NE(r.error.find("only " + std::to_string(kMinLines - 1) + " distinct spacings"), std::string::npos)
      << r.error;
  // A plain return and not a skip, since the refusal above has been checked by now.
  if (!available()) return;
  EXPECT_TRUE(search(lines, quick()).error.empty());
}

TEST(DichoSearch, BadLinesAndSettingsAreRefusedWithOneSentence) {
  const std::vector<Line> good = lines_from_cell(make_cell(5.0, 5.0, 5.0, 90, 90, 90, 'P'), 10);
  struct Row {
    const char* what;
    int line;           // line to spoil, or -1
    Line bad;
    // A plain function pointer is enough, as the lambdas below capture nothing. It is null in the
    // rows that spoil a line.
    void (*tweak)(Settings&);
    // A piece of the message that must name the value at fault, so a refusal for some other reason
    // does not pass.
    const char* says;
  };
  const Row rows[] = {
      {"zero d", 2, {0, 0, 1}, nullptr, "line 3 has d = 0"},
      {"NaN d", 0, {std::nan(""), 0, 1}, nullptr, "line 1 has d = nan"},
      {"negative sigma", 4, {2.0, -0.1, 1}, nullptr, "sigma_d"},
      {"infinite intensity", 5, {2.0, 0.001, INFINITY}, nullptr, "intensity"},
      {"few peaks", -1, {}, [](Settings& s) { s.n_peaks = 3; }, "n_peaks"},
      {"zero budget", -1, {}, [](Settings& s) { s.budget_seconds = 0; }, "budget_seconds"},
      {"NaN wavelength", -1, {}, [](Settings& s) { s.wavelength = std::nan(""); }, "wavelength"},
      {"large zero shift", -1, {}, [](Settings& s) { s.max_zero_shift_2theta_deg = 5; }, "zero_shift"},
      {"many spurious", -1, {}, [](Settings& s) { s.n_spurious = 50; }, "n_spurious"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Line> lines = good;
    Settings s = quick();
    // The spoiled line replaces a good one, so the number of lines stays sufficient and cannot be
    // the reason for the refusal.
    if (row.line >= 0) lines[static_cast<std::size_t>(row.line)] = row.bad;
    if (row.tweak) row.tweak(s);
    const Result r = search(lines, s);
    EXPECT_TRUE(r.cells.empty());
    EXPECT_NE(r.error.find(row.says), std::string::npos) << r.error;
    EXPECT_EQ(r.error.back(), '.');
  }
}

TEST(DichoSearch, MissingWorkerIsReportedNotCrashed) {
  SKIP_WITHOUT_ENGINE();
  Settings s = quick();
  s.worker = "/nonexistent/qir-dicho-worker";
  const Result r = search(lines_from_cell(make_cell(5.0, 5.0, 5.0, 90, 90, 90, 'P'), 10), s);
  EXPECT_TRUE(r.cells.empty());
  // The message has to contain the path that was tried, so that a wrong setting can be recognised
  // from it.
  EXPECT_NE(r.error.find("/nonexistent/qir-dicho-worker"), std::string::npos) << r.error;
}

TEST(DichoSearch, ZeroShiftedLinesAreFoundWithTheShiftSearched) {
  SKIP_WITHOUT_ENGINE();
  // Lines of a tetragonal cell read with the zero of two-theta 0.04 degrees off, Cu K-alpha 1.
  const Cell cell = make_cell(6.12, 6.12, 8.47, 90, 90, 90, 'P');
  const double wl = 1.5406, shift = 0.04 * M_PI / 180;
  std::vector<Line> lines = lines_from_cell(cell, 20);
  // Bragg's law gives theta from d, the shift is added and the law gives d again. Theta is half of
  // two-theta, hence half the shift. A spacing of 6.12 becomes 6.103, off by 0.27 % where the
  // lines claim an error of 0.02 %.
  for (Line& l : lines) l.d = wl / (2 * std::sin(std::asin(wl / (2 * l.d)) + shift / 2));
  Settings s = quick();
  s.wavelength = wl;
  // The range searched is wider than the true shift of 0.04, so the answer does not sit on its
  // edge.
  s.max_zero_shift_2theta_deg = 0.06;
  const Result r = search(lines, s);
  ASSERT_FALSE(r.cells.empty()) << r.error << r.note;
  const Cell& best = r.cells.front();
  EXPECT_TRUE(same_lattice(best, cell, 0.003, 0.3))
      << best.system << ' ' << best.centring << ' ' << best.a << ' ' << best.b << ' ' << best.c << " zero "
      << best.zero_shift << ' ' << r.note;
}

TEST(DichoSearch, TheWidePassFindsACellBeyondTheVolumeWindow) {
  SKIP_WITHOUT_ENGINE();
  // Every fourth of the first 80 lines of an orthorhombic cell: 20 lines where the cell predicts 80,
  // so its volume is beyond the window of the plan (the lines at least 40 % of those predicted), and
  // within the wide pass's (2.5 times that).
  const Cell cell = make_cell(9.1, 11.3, 13.7, 90, 90, 90, 'P');
  const std::vector<Line> all = lines_from_cell(cell, 80);
  std::vector<Line> lines;
  // The indices taken are 0, 4 and so on up to 76, which makes 20 lines.
  for (std::size_t i = 0; i < all.size(); i += 4) lines.push_back(all[i]);
  struct Row {
    bool wide;
    bool listed;
  };
  // Both rows search the same lines and differ only in wide_pass. The row without it shows that
  // the cell really is out of reach of the ordinary plan.
  for (const Row row : {Row{false, false}, Row{true, true}}) {
    SCOPED_TRACE(row.wide ? "wide pass" : "no wide pass");
    Settings s = quick();
    // An orthorhombic lattice can also be described by a triclinic cell, and same_lattice would
    // accept it. With this step off, such a cell cannot stand in for the result of the wide pass.
    s.triclinic_step = false;
    s.wide_pass = row.wide;
    const Result r = search(lines, s);
    ASSERT_TRUE(r.error.empty()) << r.error;
    // The cell may stand anywhere in the list; this test asks whether it was found, not whether it
    // came first.
    const bool listed = std::any_of(r.cells.begin(), r.cells.end(), [&](const Cell& c) { return same_lattice(c, cell, 0.003, 0.3); });
    EXPECT_EQ(listed, row.listed) << r.note;
  }
}

TEST(DichoSearch, EachPartHasItsShareOfTheBudget) {
  SKIP_WITHOUT_ENGINE();
  // The hard triclinic problem of the budget test: at 0.6 s every part is stopped at its share and the
  // whole at the budget; the triclinic step runs although the monoclinic steps could use it all.
  std::vector<Line> lines = lines_from_cell(make_cell(11.3, 13.7, 17.9, 77.0, 84.0, 71.0, 'P'), 30, 1e-3);
  lines.push_back({lines[3].d * 0.9917, lines[3].d * 1e-3, 50});
  Settings s = quick();
  s.n_peaks = 30;
  s.budget_seconds = 0.6;
  const Result r = search(lines, s);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_TRUE(r.budget_cut) << r.note;
  // each part named as stopped at its share: the monoclinic part did not take the triclinic step's time
  const auto parts = r.note.find("parts stopped at their share of the budget: ");
  // The loop below searches from this position, so a part's name earlier in the note does not
  // count as a part that was stopped.
  ASSERT_NE(parts, std::string::npos) << r.note;
  for (const char* part : {"high ", "monoclinic ", "triclinic "})
    EXPECT_NE(r.note.find(part, parts), std::string::npos) << part << r.note;
  EXPECT_NE(r.note.find("stopped at the budget of 0.6 s"), std::string::npos) << r.note;
}

}  // namespace
}  // namespace qir::dicho
