// SRTLIN: sorting the raw values with their codes, both directions, and removing duplicates with the box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "tests/run/deck_fixture.h"

namespace {

using qir::ws;

// Puts unsorted values and their codes straight into the workspace, calls SRTLIN and compares what
// is left there. load() sets NLIN with the values, and values() and codes() read back as many
// entries as NLIN then says, so removed duplicates show as a shorter list. The boxes about
// duplicates go to the report, which the tests read from the in-process run.
void load(const std::vector<float>& v, const std::vector<std::string>& codes) {
  ws.LINES.NLIN = static_cast<int>(v.size());
  for (int k = 1; k <= ws.LINES.NLIN; ++k) {
    ws.LINES.QOBS(k) = v[static_cast<std::size_t>(k - 1)];
    ws.MARKS.ICODE(k) = codes[static_cast<std::size_t>(k - 1)];
  }
}

// Stops at NLIN, as entries beyond it are no longer part of the list.
std::vector<float> values() { return {ws.LINES.QOBS.begin(), ws.LINES.QOBS.begin() + ws.LINES.NLIN}; }
std::vector<std::string> codes() {
  std::vector<std::string> c;
  for (int k = 1; k <= ws.LINES.NLIN; ++k) c.push_back(ws.MARKS.ICODE(k).str());
  return c;
}

TEST(SRTLIN, SortsBothWaysCarryingTheCodes) {
  deck::InProcess run("");
  struct Case {
    int idir;
    std::vector<float> in;
    std::vector<std::string> in_codes;
    std::vector<float> out;
    std::vector<std::string> out_codes;
  };
  // Direction 1 sorts upwards and 0 downwards. Each code differs from the others in its case, so
  // one left behind by its value is noticed.
  const Case cases[] = {
      {1, {20.0f, 10.0f, 30.0f, 5.0f}, {"A ", "B ", "C ", "D "}, {5.0f, 10.0f, 20.0f, 30.0f}, {"D ", "B ", "A ", "C "}},
      {0, {2.0f, 3.5f, 1.5f, 3.0f}, {"W ", "VS", "M ", "S "}, {3.5f, 3.0f, 2.0f, 1.5f}, {"VS", "S ", "W ", "M "}},
      // within 0.01 but not below: no move, the order read stands
      {1, {10.0f, 10.005f, 9.0f}, {"1 ", "2 ", "3 "}, {9.0f, 10.0f, 10.005f}, {"3 ", "1 ", "2 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idir);
    // Clears what the case before left. This also wipes the output unit, so IOUT has to be set
    // again before SRTLIN is called.
    ws = {};
    ws.LINES.IOUT = 16;
    load(c.in, c.in_codes);
    int idir = c.idir;
    qir::run::SRTLIN(idir);
    EXPECT_EQ(values(), c.out);
    EXPECT_EQ(codes(), c.out_codes);
  }
  EXPECT_EQ(run.report(), "");  // no duplicates, no box
}

TEST(SRTLIN, DuplicatesAreReportedAndRemovedOnce) {
  deck::InProcess run("");
  ws.LINES.IOUT = 16;
  load({12.5f, 30.0f, 12.5f, 20.0f, 30.0f, 30.0f}, {"a ", "b ", "c ", "d ", "e ", "f "});
  int idir = 1;
  qir::run::SRTLIN(idir);
  EXPECT_EQ(values(), (std::vector<float>{12.5f, 20.0f, 30.0f}));
  const std::string box12 = layout::format_record(
      "(41H0XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX/17H THE INPUT VALUE ,F10.5,15H APPEARS TWICE /27H     "
      "      CHECK YOUR INPUT/41H XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX)",
      12.5f);
  const std::string report = run.report();
  // A value read n times gives n - 1 boxes: one for the two 12.5 and two for the three 30.0.
  EXPECT_EQ(deck::count_of(report, " APPEARS TWICE "), 3);  // 12.5 once, 30.0 twice
  EXPECT_EQ(deck::count_of(report, "THE INPUT VALUE   12.50000 APPEARS TWICE"), 1);
  EXPECT_EQ(deck::count_of(report, "THE INPUT VALUE   30.00000 APPEARS TWICE"), 2);
  std::string first = box12;
  for (auto at = first.find('\n'); at != std::string::npos; at = first.find('\n', at + 2)) first.replace(at, 1, "\r\n");
  // The box for 12.5 must open the report, although 30.0 comes earlier in the input than the
  // second 12.5.
  EXPECT_EQ(report.substr(0, first.size() + 2), first + "\r\n");
}

}  // namespace
