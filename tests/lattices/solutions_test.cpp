// The solution phases of the lattice search: tables, preferred systems, ranking, symmetry and the end.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"
#include "tests/refine/symmetry_lines.h"

namespace {

using symmetry_test::count_of;
using symmetry_test::Output;

struct Row {
  float A, B, C, D, E, F, lines, merit, type, pedigree, zshift;
};

// A problem with these lines and the accepted lattices `rows` in ROSTER rows 1, 2, ...
void set_problem(const std::vector<double>& lines, const std::vector<Row>& rows) {
  qir::ws = {};
  symmetry_test::set_lines(lines);
  qir::ws.CARDS.TITLE = "SOLUTION PHASES TEST";
  qir::ws.PARAMS.LIST = 1;
  auto& R = qir::ws.ROST.ROSTER;
  int i = 0;
  for (const auto& r : rows) {
    ++i;
    const float v[] = {r.A, r.B, r.C, r.D, r.E, r.F, r.lines, r.merit, r.type, r.pedigree, r.zshift, 0.0f};
    for (int c = 1; c <= 12; ++c) R(i, c) = v[c - 1];
  }
}

struct Result {
  std::string report;
  int NRUN;
  bool ZSKIP;
};

Result run(int NR, int NSOLMX) {
  Output out;
  bool ZSKIP = false;
  float WMOL = 0.0f, DOBS = 0.0f, PRNTMR = 4.0f, PRNTLN = 14.0f;
  int NTST = 0, NRUN = 1;
  qir::lattices::solution_phases(ZSKIP, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST, NRUN);
  return {out.report(), NRUN, ZSKIP};
}

std::vector<double> orthorhombic_lines() {
  return symmetry_test::lines_from(
      [](int h, int k, int l) { return h * h * 100.0 + k * k * 137.0 + l * l * 171.0; }, 30);
}

// The records of the phase-D table, between its column heading and the notes.
std::vector<std::string> trial_table(const std::string& report) {
  const std::string head =
      "      A        B        C        D         E        F    INDEXED  OF MERIT  LATTICE  PEDIGREE  VOLUME  "
      "ZEROSHIFT \n";
  std::vector<std::string> recs;
  std::size_t at = report.find(head);
  if (at == std::string::npos) return recs;
  at += head.size();
  for (std::size_t e; (e = report.find('\n', at)) != std::string::npos; at = e + 1) {
    const std::string r = report.substr(at, e - at);
    if (r.rfind("0NOTES", 0) == 0) break;
    recs.push_back(r);
  }
  return recs;
}

std::vector<std::string> tokens(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> t;
  for (std::string w; in >> w;) t.push_back(w);
  return t;
}

TEST(solution_phases, TrialTableSortsOnLinesThenMeritWithABlankLineBeforeEachGroup) {
  const float tdeg = 360.0f / (4.0f * std::atan(1.0f));
  struct TableCase {
    const char* name;
    std::vector<Row> rows;
    std::vector<std::string> layout;  // "-" a blank record, else the pedigree of the row
  };
  const TableCase cases[] = {
      {"four lattices",
       {{100.0f, 137, 171, 0, 0, 0, 17.6f, 12, 6, 1, 0.0001f},
        {100.2f, 137, 171, 0, 0, 0, 20.0f, 8, 6, 2, 0.0002f},
        {100.4f, 137, 171, 0, 0, 0, 20.0f, 15, 6, 3, 0.0003f},
        {100.6f, 137, 171, 0, 0, 0, 18.4f, 30, 6, 4, -0.0004f}},
       {"-", "3.", "2.", "-", "4.", "1."}},
      {"one lattice", {{100.0f, 137, 171, 0, 0, 0, 20.0f, 30, 6, 7, 0.0f}}, {"-", "7."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_problem(orthorhombic_lines(), c.rows);
    const Result r = run(static_cast<int>(c.rows.size()), 1);
    const auto table = trial_table(r.report);
    ASSERT_EQ(table.size(), c.layout.size()) << r.report;
    for (std::size_t n = 0; n < table.size(); ++n) {
      SCOPED_TRACE(table[n]);
      if (c.layout[n] == "-") {
        EXPECT_EQ(table[n], " ");
        continue;
      }
      const auto t = tokens(table[n]);
      ASSERT_EQ(t.size(), 12u);
      EXPECT_EQ(t[8], "P");
      EXPECT_EQ(t[9], c.layout[n]);
      const Row* found = nullptr;
      for (const auto& row : c.rows)
        if (static_cast<int>(row.pedigree) == std::stoi(t[9])) found = &row;
      ASSERT_NE(found, nullptr);
      const Row& src = *found;
      // Orthorhombic: V = 10^6 / sqrt(ABC); the zero shift in degrees of two-theta.
      EXPECT_NEAR(std::stof(t[10]), 1.0e6f / std::sqrt(src.A * src.B * src.C), 1.0f);
      EXPECT_NEAR(std::stof(t[11]), src.zshift * tdeg, 0.0001f);
    }
  }
}

TEST(solution_phases, SuppressionWinsOverFavourAndWidensTheWindows) {
  // NSYST = (1, -1, 0): orthorhombic favoured, monoclinic suppressed, triclinic indifferent.
  set_problem(orthorhombic_lines(), {{100, 137, 171, 0, 0, 0, 20, 50, 6, 1, 0},
                                      {100, 137, 171, 0, 30, 0, 20, 40, 6, 2, 0},
                                      {100, 137, 171, 20, 30, 10, 20, 30, 6, 3, 0}});
  auto& P = qir::ws.PARAMS;
  P.NSYST(1) = 1;
  P.NSYST(2) = -1;
  const float q5 = qir::ws.LINES.QOBS(5), lo5 = P.QLO(5), hi5 = P.QHI(5);
  const Result r = run(3, 3);
  EXPECT_NE(r.report.find("0THE CHANCES FOR SOME LATTICES ARE ENHANCED. ONLY THOSE ARE PRINTED OUT."), std::string::npos);
  EXPECT_NE(r.report.find("0 THE PRINTING OF SOME  LATTICES IS SUPPRESSED"), std::string::npos);
  EXPECT_NE(r.report.find("TREATED PREFERENTIALLY, THE TOLERANCE HAS BEEN"), std::string::npos);
  EXPECT_NE(r.report.find("0THE  3 BEST SOLUTIONS ARE NOW PRINTED MORE EXTENSIVELY."), std::string::npos);
  // The monoclinic lattice is skipped without using a number: the triclinic one is solution 2.
  EXPECT_NE(r.report.find("SOLUTION NR  1\n"), std::string::npos);
  EXPECT_NE(r.report.find("SOLUTION NR  2\n"), std::string::npos);
  EXPECT_EQ(r.report.find("SOLUTION NR  3"), std::string::npos);
  EXPECT_NEAR(P.QLO(5), lo5 - (q5 - lo5), 0.001f);
  EXPECT_NEAR(P.QHI(5), hi5 + (q5 - lo5), 0.001f);
  // The most probable solutions are still rows 1 to 3, the skipped one included.
  EXPECT_NE(r.report.find("THE  3 MOST PROBABLE SOLUTIONS"), std::string::npos);
  EXPECT_NE(r.report.find("   100.00   137.00   171.00     0.00    30.00     0.00      20.     40.0       2.        P"),
            std::string::npos)
      << r.report;
}

TEST(solution_phases, SolutionEqualToTheRowAboveUsesUpItsNumber) {
  set_problem(orthorhombic_lines(), {{100, 137, 171, 0, 0, 0, 20, 50, 6, 1, 0},
                                      {100, 137, 171, 0, 0, 0, 20, 40, 6, 2, 0},
                                      {101, 137, 171, 0, 0, 0, 20, 30, 6, 3, 0}});
  const Result r = run(3, 2);
  EXPECT_NE(r.report.find("0SOLUTION  2 IS NOT PRINTED, IT IS THE SAME AS SOLUTION  1\n"), std::string::npos)
      << r.report;
  EXPECT_EQ(count_of(r.report, "SOLUTION NR  1\n"), 3);  // page head and the two blocks around the list
  EXPECT_EQ(r.report.find("SOLUTION NR  2"), std::string::npos);
  EXPECT_NE(r.report.find("THE  2 MOST PROBABLE SOLUTIONS"), std::string::npos);
}

TEST(solution_phases, OnlyAGoodBestSolutionEndsTheProblem) {
  struct EndCase {
    float lines, merit;
    bool good;
  };
  const EndCase cases[] = {{18.0f, 10.0f, true}, {17.9f, 10.0f, true}, {17.0f, 10.0f, false}, {18.0f, 9.99f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines, merit " << c.merit);
    set_problem(orthorhombic_lines(), {{100, 137, 171, 0, 0, 0, c.lines, c.merit, 6, 1, 0.0001f}});
    // Orthorhombic suppressed: the stored figures reach phase F without being refined again.
    qir::ws.PARAMS.NSYST(1) = -1;
    const Result r = run(1, 1);
    EXPECT_EQ(r.NRUN, c.good ? 2 : 1);
    EXPECT_EQ(r.ZSKIP, c.good);
    EXPECT_EQ(count_of(r.report, "0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX ALL LINES."), c.good ? 1 : 0);
    EXPECT_NE(r.report.find(" ****   ATTENTION   ****"), std::string::npos);
    EXPECT_NE(r.report.find("IT IS ENTIRELY THE USERS RESPONSIBILITY TO DECIDE"), std::string::npos);
    EXPECT_EQ(r.report.find("WARNING:  THE TRUE CELL CAN BE A"), std::string::npos);
    if (c.good) {
      EXPECT_NE(qir::ws.ROST.ROSTER(1, 11), 0.0001f);  // the all-lines pass refined the zero shift
    }
  }
}

// The pedigrees of the most probable solutions in the order printed.
std::vector<std::string> probable_order(const std::string& report, int n) {
  std::vector<std::string> order;
  std::size_t at = report.find("MOST PROBABLE SOLUTIONS");
  if (at == std::string::npos) return order;
  for (std::size_t e; static_cast<int>(order.size()) < n && (e = report.find('\n', at)) != std::string::npos;
       at = e + 1) {
    const auto t = tokens(report.substr(at, e - at));
    if (t.size() == 11u && t[9] == "P") order.push_back(t[8]);
  }
  return order;
}

TEST(solution_phases, MostProbableSolutionsRankByMeritOverOneMoreThanTheLinesLeftOfTwenty) {
  // key = merit / (21 - lines): 10/1 = 10, 19/2 = 9.5, 30/11 = 2.73, 16/6 = 2.67. With 20 in place of 21 the
  // last two change places (3.0 < 3.2), with 22 the first two (5.0 < 6.3).
  set_problem(orthorhombic_lines(), {{100, 137, 171, 0, 0, 0, 20, 10, 6, 1, 0},
                                      {100.5f, 137, 171, 0, 0, 0, 19, 19, 6, 2, 0},
                                      {101, 137, 171, 0, 0, 0, 10, 30, 6, 3, 0},
                                      {101.5f, 137, 171, 0, 0, 0, 15, 16, 6, 4, 0}});
  qir::ws.PARAMS.NSYST(1) = -1;  // orthorhombic suppressed: the rows reach the ranking as given
  const Result r = run(4, 4);
  EXPECT_EQ(probable_order(r.report, 4), (std::vector<std::string>{"1.", "2.", "3.", "4."})) << r.report;
}

TEST(solution_phases, HighSymmetryReportNeedsMoreThanNinetyPercentOfTheLines) {
  // Cubic P with QX = 50: N = h^2 + k^2 + l^2 skips 7, 15, 23, 28, 31; the 27th line is N = 32, the 28th N = 33.
  for (const int cubic_lines : {27, 28}) {
    SCOPED_TRACE(cubic_lines);
    std::vector<double> lines = symmetry_test::lines_from(symmetry_test::cubic(50), cubic_lines);
    for (int n = 0; n < 30 - cubic_lines; ++n) lines.push_back(50.0 * (33 + n) + 25.0);  // lines of no cubic index
    set_problem(lines, {{50, 50, 50, 0, 0, 0, 20, 100, 6, 1, 0}});
    const Result r = run(1, 1);
    EXPECT_EQ(r.NRUN, 2);
    EXPECT_EQ(qir::ws.SYMTAB.NISYM(1), static_cast<float>(cubic_lines));
    const bool shown = cubic_lines > 27;  // 27 is exactly 0.9 * 30
    EXPECT_EQ(count_of(r.report, "\n CUBIC  INDEXING \n"), shown ? 1 : 0);
    EXPECT_EQ(count_of(r.report, "WARNING:  THE TRUE CELL CAN BE A"), shown ? 1 : 0);
    EXPECT_EQ(count_of(r.report, "0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX ALL LINES."), shown ? 0 : 1);
  }
}

}  // namespace
