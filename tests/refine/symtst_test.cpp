// SYMTST: recognising cubic, tetragonal, hexagonal and rhombohedral lattices in reduced solutions.
#include <gtest/gtest.h>

#include <string>

#include "qir/refine/refine.h"
#include "qir/core/workspace.h"
#include "tests/refine/symmetry_lines.h"

namespace {

using symmetry_test::count_of;
using symmetry_test::Output;

// A to F and type go into CEL(1..6) and CEL(9). The case names give the centring codes: 6
// primitive, 1 A-centred, 3 C-centred, 5 F-centred. The cell is the reduced solution that SYMTST
// judges, while lattice supplies the lines for the refinement that follows.
struct SymCase {
  const char* name;
  float A, B, C, D, E, F, type;
  std::function<double(int, int, int)> lattice;  // the true lattice, for the line list REFSYM works on
  std::string finding;                           // a report line expected, or "" for no output at all
  float code;                                    // code left in the entry (0: nothing entered)
};

// Runs SYMTST on entry 2 and checks the code left there, then the output. A case without a finding
// must leave both report and screen empty. The reset has to come first, because the lines, the
// cell and the entry all live in the global workspace.
void run_case(const SymCase& c) {
  SCOPED_TRACE(c.name);
  qir::ws = {};
  // The 0.5 is EQLIM, the eps of the case names: 75.5 against 3 * 25 is one eps off, and 362.5
  // against 2 * 180 is five.
  symmetry_test::set_lines(symmetry_test::lines_from(c.lattice, 30), 0.5f);
  symmetry_test::set_cel(c.A, c.B, c.C, c.D, c.E, c.F, c.type);
  auto& S = qir::ws.SYMTAB;
  S.NSYM = 2;
  S.ITSYM(2) = 9.0f;  // stale code from an earlier test: SYMTST clears it
  Output out;
  qir::refine::SYMTST();
  const std::string report = out.report();
  EXPECT_EQ(S.ITSYM(2), c.code);
  if (c.finding.empty()) {
    EXPECT_EQ(report, "");
    EXPECT_EQ(out.screen(), "");
    return;
  }
  EXPECT_NE(report.find(c.finding), std::string::npos) << report;
  // Codes are whole numbers stored as floats, so 0.1 separates an entered candidate from 0. The
  // freak case prints a finding but enters nothing, so no refinement may follow it.
  if (c.code > 0.1f) {
    // The candidate was refined at once on the lines of its own lattice: all of them indexed.
    EXPECT_EQ(S.NISYM(2), static_cast<float>(qir::ws.LINES.NLIN)) << report;
    EXPECT_EQ(count_of(report, "CAN INDEX"), 1);
  } else {
    EXPECT_EQ(count_of(report, "CAN INDEX"), 0);
  }
}

TEST(SYMTST, OrthogonalRatios) {
  using symmetry_test::cubic;
  using symmetry_test::hexagonal;
  using symmetry_test::tetragonal;
  // With B = C, a centring that requires k + l even, as A and F do, allows a smaller square cell
  // turned by 45 degrees. Putting k = u + v and l = u - v turns 100 (k^2 + l^2) into 200 (u^2 +
  // v^2), hence X = 200. C-centring ties h to k instead, so X stays 100.
  const SymCase cases[] = {
      {"B = C, primitive: tetragonal X = B, Z = A", 150, 100, 100, 0, 0, 0, 6, tetragonal(100, 150),
       "  IS PROBABLY TETRAGONAL WITH THE RECIPROCAL CONSTANTS      100.0     150.0 AND THE DIRECT CONSTANTS  "
       "A=  10.00  C=   8.16",
       4},
      {"B = C, A-centred: X doubled", 150, 100, 100, 0, 0, 0, 1, tetragonal(200, 150),
       "  IS PROBABLY TETRAGONAL WITH THE RECIPROCAL CONSTANTS      200.0     150.0 AND THE DIRECT CONSTANTS  "
       "A=   7.07  C=   8.16",
       4},
      {"B = C, F-centred: X doubled", 150, 100, 100, 0, 0, 0, 5, tetragonal(200, 150),
       "  IS PROBABLY TETRAGONAL WITH THE RECIPROCAL CONSTANTS      200.0     150.0", 4},
      {"B = C, C-centred: no doubling", 150, 100, 100, 0, 0, 0, 3, tetragonal(100, 150),
       "  IS PROBABLY TETRAGONAL WITH THE RECIPROCAL CONSTANTS      100.0     150.0", 4},
      {"C-centred, A = 3B within 3 eps: hexagonal X = 4B", 75.5f, 25, 60, 0, 0, 0, 3, hexagonal(100, 60),
       "  IS PROBABLY HEXAGONAL WITH THE RECIPROCAL CONSTANTS      100.0      60.0 AND THE DIRECT CONSTANTS  "
       "A=  11.55  C=  12.91",
       6},
      {"A = B = C: cubic", 100, 100, 100, 0, 0, 0, 6, cubic(100),
       "  IS PROBABLY CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF     100.0 AND A DIRECT LATTICE CONSTANT OF     "
       "10.00",
       3},
      {"A = 4B: a freak, nothing entered", 400, 100, 137, 0, 0, 0, 6, tetragonal(100, 137),
       "  IS PROBABLY A FREAK. THERE IS A RATIO IN THE CONSTANTS OF THE RECIPROCAL  LATTICE OF    4", 0},
      {"no ratio: silent", 100, 137, 171, 0, 0, 0, 6, tetragonal(100, 171), "", 0},
  };
  for (const auto& c : cases) run_case(c);
}

TEST(SYMTST, MonoclinicSettingsOfRhombohedralLattices) {
  using symmetry_test::rhombohedral;
  // The first case fits X = B / 3 = 60 and Z = A - X = 50; with A = 60.5 the same sum leaves Z =
  // 0.5, which is dropped. The report says IS PROBABLY for a match in pass 1 and MIGHT BE for one
  // found in pass 2. In the relation 5 cases 2B - C is 1, 2.5, 8.5 and 9.5: the first passes the
  // limit of 1.5, the next two only that of 9, and the last neither.
  const SymCase cases[] = {
      {"E = 2B, C = 3B exactly: pass 1", 110, 180, 540, 0, 360, 0, 6, rhombohedral(60, 50),
       "  IS PROBABLY RHOMBOHEDRAL, WITH THE  (HEXAGONAL) RECIPROCAL LATTICE CONSTANTS  X=     60.0  Z=     50.0\n"
       " AND THE DIRECT CONSTANTS  A=  14.91  C=  14.14",
       5},
      {"E off by 5 eps: only pass 2", 110, 180, 540, 0, 362.5f, 0, 6, rhombohedral(60, 50),
       "    MIGHT BE  RHOMBOHEDRAL, WITH THE  (HEXAGONAL) RECIPROCAL LATTICE CONSTANTS  X=     60.1  Z=     49.9\n"
       " AND THE DIRECT CONSTANTS  A=  14.91  C=  14.16",
       5},
      {"centred: X four times, a halved", 110, 180, 540, 0, 360, 0, 3, rhombohedral(240, 50),
       " PROBABLY X SHOULD BE     240.0  AND A     7.45", 5},
      {"Z below 1: dropped silently", 60.5f, 180, 540, 0, 360, 0, 6, rhombohedral(60, 50), "", 0},
      // Tests 5 and 6 allow p*t on their second condition: 1.5 in pass 1, 9 in pass 2.
      {"relation 5 within 1.5", 83.33333f, 150.5f, 300, 0, 200, 0, 6, rhombohedral(50, 33.33333),
       "  IS PROBABLY RHOMBOHEDRAL", 5},
      {"relation 5 within 2.5", 83.33333f, 151.25f, 300, 0, 200, 0, 6, rhombohedral(50, 33.33333),
       "    MIGHT BE  RHOMBOHEDRAL", 5},
      {"relation 5 within 8.5", 83.33333f, 154.25f, 300, 0, 200, 0, 6, rhombohedral(50, 33.33333),
       "    MIGHT BE  RHOMBOHEDRAL", 5},
      {"relation 5 off by 9.5", 83.33333f, 154.75f, 300, 0, 200, 0, 6, rhombohedral(50, 33.33333), "", 0},
  };
  for (const auto& c : cases) run_case(c);
}

TEST(SYMTST, CubicInNonOrthogonalSettings) {
  using symmetry_test::cubic;
  // Both cells are the cubic lattice with constant 50 on skewed axes. The first is 50 ((h + k)^2 +
  // k^2 + l^2), which expands to A = 50, B = 100, C = 50 and F = 100; the second is 50 ((h + l)^2
  // + k^2 + l^2), giving C = 100 and E = 100.
  const SymCase cases[] = {
      // F not negligible: straight to the cubic test, no pass counted.
      {"sheared setting with F", 50, 100, 50, 0, 0, 100, 6, cubic(50),
       "  IS PROBABLY CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF      50.0 AND A DIRECT LATTICE CONSTANT OF     "
       "14.14",
       3},
      // A monoclinic setting that no rhombohedral relation explains: cubic after pass 2.
      {"monoclinic setting with E", 50, 50, 100, 0, 100, 0, 6, cubic(50),
       "    MIGHT BE  CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF      50.0 AND A DIRECT LATTICE CONSTANT OF     "
       "14.14",
       3},
  };
  for (const auto& c : cases) run_case(c);
}

// Repeats the primitive tetragonal case to check the screen text, which run_case examines only for
// silent cases. The report holds this finding on one line, while the screen breaks it with a
// carriage return and line feed after CONSTANTS.
TEST(SYMTST, FindingGoesToTheScreenInShortLines) {
  qir::ws = {};
  symmetry_test::set_lines(symmetry_test::lines_from(symmetry_test::tetragonal(100, 150), 30), 0.5f);
  symmetry_test::set_cel(150, 100, 100, 0, 0, 0, 6);
  qir::ws.SYMTAB.NSYM = 1;
  Output out;
  qir::refine::SYMTST();
  EXPECT_NE(out.screen().find("IS PROBABLY TETRAGONAL WITH THE RECIPROCAL CONSTANTS \r\n    100.0     150.0 AND THE"),
            std::string::npos)
      << out.screen();
  EXPECT_NE(out.screen().find("NOT ALL POSSIBLE COMBINATIONS OF CENTERING AND"), std::string::npos);
}

}  // namespace
