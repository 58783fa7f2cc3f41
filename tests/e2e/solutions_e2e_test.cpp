// Whole problems of known cells through the real qir: the solution tables, the symmetry tests and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::run_program;
using testing_support::ScratchDir;

const std::string kNormalEnd = "0END OF INPUT,  NORMAL END OF PROGRAM\r\n";
const std::string kWarningBox = "     W   WARNING:  THE TRUE CELL CAN BE A           W\r\n";
const std::string kAllLines = "0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX ALL LINES. \r\n";

// Runs one case deck of the shared bench and returns the report.
std::string run_case(const std::string& name) {
  ScratchDir dir;
  dir.write("QIRINP.DAT", testing_support::bench_deck(name));
  const auto r = run_program(QIR_BIN, dir.path(), "\n");
  EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  return dir.report();
}

bool ends_normally(const std::string& report) {
  return report.size() >= kNormalEnd.size() && report.compare(report.size() - kNormalEnd.size(), kNormalEnd.size(),
                                                              kNormalEnd) == 0;
}

// The numbers on the line of the last occurrence of `label`, after it.
std::vector<float> numbers_after(const std::string& report, const std::string& label) {
  std::vector<float> out;
  const std::size_t at = report.rfind(label);
  if (at == std::string::npos) return out;
  const std::size_t from = at + label.size();
  std::string line = report.substr(from, report.find("\r\n", from) - from);
  for (char& ch : line)
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-')) ch = ' ';
  std::istringstream in(line);
  for (float v; in >> v;) out.push_back(v);
  return out;
}

TEST(SolutionsEndToEnd, CubicProblemEndsWithTheHighSymmetryReportOfItsCell) {
  const std::string report = run_case("cscl");  // cP, a = 4.123
  ASSERT_TRUE(ends_normally(report));
  EXPECT_NE(report.find("TRIAL LATTICES AFTER INDEXING AND LS REFINEMENT"), std::string::npos);
  EXPECT_NE(report.find("MOST PROBABLE SOLUTIONS"), std::string::npos);
  const std::size_t block = report.rfind("\r\n CUBIC  INDEXING \r\n");
  ASSERT_NE(block, std::string::npos);
  const auto a = numbers_after(report, " THE DIRECT CONSTANT IS    A=");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NEAR(a[0], 4.123f, 0.003f);
  // The high-symmetry report is the problem's last page: its warning box, then the end of the deck.
  const std::size_t box = report.find(kWarningBox, block);
  ASSERT_NE(box, std::string::npos);
  EXPECT_EQ(report.find(kAllLines), std::string::npos);
  EXPECT_EQ(report.find("INDEXING", box), std::string::npos);
}

TEST(SolutionsEndToEnd, TetragonalAndHexagonalProblemsFindTheirLattice) {
  struct Case {
    const char* name;
    const char* block;
    float a, c;  // c = 0: not compared (the c edge may come out as a multiple)
  };
  const Case cases[] = {
      {"rutile", "\r\n TETRAGONAL INDEXING \r\n", 4.5937f, 0.0f},
      {"zno", "\r\n HEXAGONAL INDEXING  \r\n", 3.2498f, 5.2066f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = run_case(c.name);
    ASSERT_TRUE(ends_normally(report));
    ASSERT_NE(report.rfind(c.block), std::string::npos);
    const auto ac = numbers_after(report, " THE DIRECT CONSTANTS ARE  A=");
    ASSERT_EQ(ac.size(), 2u);
    EXPECT_NEAR(ac[0], c.a, 0.005f);
    if (c.c > 0.0f) {
      EXPECT_NEAR(ac[1], c.c, 0.005f);
    }
    EXPECT_NE(report.find(kWarningBox), std::string::npos);
  }
}

TEST(SolutionsEndToEnd, MonoclinicProblemEndsWithTheAllLinesPass) {
  const std::string report = run_case("baddeleyite");  // mP, 5.1505 5.2116 5.3173, beta 99.23
  ASSERT_TRUE(ends_normally(report));
  const std::size_t pass = report.rfind(kAllLines);
  ASSERT_NE(pass, std::string::npos);
  EXPECT_EQ(report.find(kWarningBox), std::string::npos);
  // The direct cell of the all-lines pass is the last cell line of the report.
  const std::size_t head = report.rfind("     A        B        C       ALFA     BETA     GAMMA      VOLUME\r\n");
  ASSERT_NE(head, std::string::npos);
  ASSERT_GT(head, pass);
  const auto cell = numbers_after(report.substr(0, report.find("\r\n", report.find("\r\n", head) + 2)), "\r\n ");
  ASSERT_GE(cell.size(), 7u);
  std::array<float, 3> edges{cell[0], cell[1], cell[2]};
  std::sort(edges.begin(), edges.end());
  EXPECT_NEAR(edges[0], 5.1505f, 0.01f);
  EXPECT_NEAR(edges[1], 5.2116f, 0.01f);
  EXPECT_NEAR(edges[2], 5.3173f, 0.01f);
  const float beta = *std::max_element(cell.begin() + 3, cell.begin() + 6);
  EXPECT_NEAR(beta, 99.23f, 0.1f);
}

}  // namespace
