// SYMPRT: the high-symmetry report of entry 1.
#include <gtest/gtest.h>

#include <string>

#include "qir/refine/refine.h"
#include "qir/core/workspace.h"
#include "tests/refine/symmetry_lines.h"

namespace {

using symmetry_test::count_of;
using symmetry_test::Output;

// X, Z and code go into entry 1, while lattice makes the observed lines. Keeping them apart lets
// an entry start off its own lines, as the withdrawn case does with Z = 3.9 against 4.
struct PrintCase {
  const char* name;
  float X, Z, code;
  std::function<double(int, int, int)> lattice;
  const char* block;  // the constants block, records joined by '\n'
};

// Resets the global workspace first, since everything after it writes there. SYMPRT refines the
// entry again before printing, so the entry needs usable starting constants and a symmetry code as
// well as a line list.
void set_problem(const PrintCase& c) {
  qir::ws = {};
  symmetry_test::set_lines(symmetry_test::lines_from(c.lattice, 30));
  qir::ws.CARDS.TITLE = "HIGH-SYMMETRY TEST PROBLEM";
  auto& S = qir::ws.SYMTAB;
  S.NSYM = 4;  // SYMPRT works on entry 1 whatever NSYM was
  S.QXSYM(1) = c.X;
  S.QZSYM(1) = c.Z;
  S.ITSYM(1) = c.code;
  S.NISYM(1) = 30.0f;
}

TEST(SYMPRT, PrintsTheRefinedCellOfEachSymmetry) {
  using namespace symmetry_test;
  // The direct constants follow from the reciprocal ones: c is 100 / sqrt(QZ), and a is 100 /
  // sqrt(QX) on square axes but 200 / sqrt(3 QX) on hexagonal ones. For the rhombohedral case that
  // is 200 / sqrt(180) = 14.9071 and 100 / sqrt(50) = 14.1421.
  const PrintCase cases[] = {
      {"cubic", 50, 50, 3, cubic(50),
       "  \n CUBIC  INDEXING \n THE RECIPROCAL CONSTANT (QX) IS       50.00\n THE DIRECT CONSTANT IS    A=   14.1421\n"},
      {"tetragonal", 100, 150, 4, tetragonal(100, 150),
       "  \n TETRAGONAL INDEXING \n RECIPROCAL CONSTANTS (QX,QZ) ARE     100.00    150.00\n THE DIRECT CONSTANTS ARE  "
       "A=   10.0000  C=    8.1650\n"},
      {"hexagonal: a = 200 / sqrt(3 QX)", 100, 60, 6, hexagonal(100, 60),
       "  \n HEXAGONAL INDEXING  \n RECIPROCAL CONSTANTS (QX,QZ) ARE     100.00     60.00\n THE DIRECT CONSTANTS ARE  "
       "A=   11.5470  C=   12.9099\n"},
      {"rhombohedral", 60, 50, 5, rhombohedral(60, 50),
       "  \n RHOMBOHEDRAL INDEXING ON HEXAGONAL AXES \n RECIPROCAL CONSTANTS (QX,QZ) ARE      60.00     50.00\n THE "
       "DIRECT CONSTANTS ARE  A=   14.9071  C=   14.1421\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_problem(c);
    Output out;
    qir::refine::SYMPRT();
    const std::string report = out.report();
    EXPECT_EQ(qir::ws.SYMTAB.NSYM, 1);
    // With position 0, rfind can match at the very start only, so this asks that the report begins
    // with the title record.
    EXPECT_EQ(report.rfind("1                    HIGH-SYMMETRY TEST PROBLEM", 0), 0u) << report;
    // The list covers all observed lines, since the refinement used them all.
    EXPECT_NE(report.find("LIST OF ALL OBSERVED AND CALCULATED LINES UP TO AND INCLUDING THE  30ST."), std::string::npos);
    EXPECT_EQ(count_of(report, "*OBSERVED"), 30);
    EXPECT_EQ(count_of(report, "XXXXXXXX"), 0);
    // The block is searched for as one string, which also fixes the order of its records and that
    // nothing is printed between them.
    const std::size_t block = report.find(c.block);
    EXPECT_NE(block, std::string::npos) << report;
    // The refinement sentence must come before the list. If it were absent, find would return
    // npos, the largest value, and the comparison would fail as well.
    EXPECT_LT(report.find("CAN INDEX 30 FROM THE 30 LINES"), report.find("LIST OF ALL OBSERVED"));
    EXPECT_NE(report.find(" VOLUME = "), std::string::npos);
    EXPECT_NE(report.find("   ZEROSHIFT=  0.0000\n\n\n HIGH-SYMMETRY TEST PROBLEM"), std::string::npos) << report;
    EXPECT_NE(report.find("     WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n     W   WARNING:  THE TRUE CELL CAN BE A  "
                          "         W\n     W           SIMPLE SUB- OR SUPERLATTICE        W\n"),
              std::string::npos);
    EXPECT_NE(out.screen().find("INDEXED ON HIGH-SYMMETRY LATTICE"), std::string::npos);
    EXPECT_NE(out.screen().find("WARNING:  THE TRUE CELL CAN BE A"), std::string::npos);
  }
}

// REFSYM reports a withdrawal by setting the code to 0, and SYMPRT has to stop there: a list,
// constants or the sublattice warning would describe a cell that was given up.
TEST(SYMPRT, WithdrawnEntryPrintsOnlyTheVolumeMessage) {
  // 10^6 / sqrt(100^2 * 3.9) = 5063.7: too large once refined again.
  set_problem({"tetragonal, too large", 100, 3.9f, 4, symmetry_test::tetragonal(100, 4), ""});
  Output out;
  qir::refine::SYMPRT();
  const std::string report = out.report();
  EXPECT_EQ(qir::ws.SYMTAB.ITSYM(1), 0.0f);
  EXPECT_NE(report.find(" THE VOLUME OF THE SYMMETRICAL UNIT CELL IS       5063.7"), std::string::npos) << report;
  EXPECT_EQ(count_of(report, "LIST OF ALL OBSERVED"), 0);
  EXPECT_EQ(count_of(report, "INDEXING"), 0);
  EXPECT_EQ(count_of(report, "WARNING"), 0);
}

}  // namespace
