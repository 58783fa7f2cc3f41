// READER: parameter card 1 and its defaults, the switches kept across problems, the optional cards and the notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "tests/run/deck_fixture.h"

namespace {

using deck::Card1;
using qir::ws;

// Stands in for the caller of READER: the arguments are the results that come back outside the
// workspace. They start at -1, which none of the values expected below equals, so a result left
// unset shows up as a mismatch. A second read() on the same deck goes on from where the first
// stopped.
struct Driver {
  int NZ1 = -1, NZ2 = -1, NR = -1, NSOLMX = -1, NTST = -1;
  float WMOL = -1, DOBS = -1, PRNTMR = -1, PRNTLN = -1;
  void read() { qir::run::READER(NZ1, NZ2, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST); }
};

// Two-theta in degrees for N = 1, 2, 3, 4, 5, 6, 8 and so on, leaving out 7, 15, 23, 28 and 31, so
// the 30th line is N = 35. The first is Q = 400: sin(theta) = 1.5406 / 200 * 20 = 0.15406, which
// gives about 17.72 degrees.
const std::vector<float> kLines30 = deck::cubic_two_thetas(30);

TEST(READER, BlankCardOneGivesTheDefaults) {
  deck::InProcess run(deck::problem("DEFAULTS", Card1{}, "", kLines30) + "END\n");
  Driver d;
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  const auto& P = ws.PARAMS;
  EXPECT_EQ(d.NSOLMX, 4);
  EXPECT_EQ(P.TOL2, 3.0f);
  EXPECT_EQ(P.TOL3, 4.5f);
  EXPECT_EQ(P.WAVEL, 1.5406f);
  EXPECT_EQ(d.NZ1, 6);
  EXPECT_EQ(d.NZ2, 6);
  EXPECT_EQ(d.NR, 0);
  EXPECT_EQ(P.LIST, 1);
  EXPECT_EQ(d.NTST, 0);
  EXPECT_FALSE(P.INTERM);
  EXPECT_FALSE(P.TESTO);
  EXPECT_FALSE(P.INTSAV);
  EXPECT_EQ(d.PRNTMR, 4.0f);
  EXPECT_EQ(d.PRNTLN, 14.0f);
  EXPECT_EQ(d.WMOL, 0.0f);
  EXPECT_EQ(ws.LINES.IN, 15);
  EXPECT_EQ(ws.LINES.NLIN, 30);
  EXPECT_EQ(ws.ROST.NQ2, 6);
  EXPECT_EQ(ws.MARKS.MANFLG, std::string_view("++"));
  // 2 * 180 / pi, the factor from theta in radians to two-theta in degrees.
  EXPECT_NEAR(ws.ZONES.TDEG, 114.5916f, 1e-3f);
  // (WAVEL / 2) squared: 1.5406 / 2 = 0.7703.
  EXPECT_FLOAT_EQ(ws.ZONES.WLSQ4, 0.7703f * 0.7703f);
  // NQ1 = 3 with NQ2 = 6: the pairs (i, j), i <= 3, i <= j <= 6; Q = 400 N for N = 1, 2, 3, 4, 5, 6, so
  // |4 Q(i) - Q(j)| < 6 drops (1, 4) alone.
  EXPECT_EQ(ws.ROST.LINCO, 14);
  // Columns 1 and 2 of a roster row hold the two Q-values of the pair. Rows run over j within i,
  // so row 1 is (1, 1) with 400 in column 1.
  EXPECT_NEAR(ws.ROST.ROSTER(1, 1), 400.0f, 0.01f);
  EXPECT_NEAR(ws.ROST.ROSTER(3, 2), 1200.0f, 0.01f);  // (1, 3)
  EXPECT_NEAR(ws.ROST.ROSTER(4, 2), 2000.0f, 0.01f);  // (1, 5): (1, 4) is left out
  // theta windows of the lattice stage: half the tolerance either side
  const float theta1 = ws.ANGLES.THETA(1);
  // THETA is in radians and is theta, not two-theta; the factor turns it back into the value on
  // the line card.
  EXPECT_NEAR(theta1 * 114.59156f, kLines30[0], 1e-3f);
  // The default tolerance of 0.060 degrees applies to two-theta, so the window in theta reaches
  // 0.03 degrees to each side.
  EXPECT_NEAR(ws.ANGLES.THU(1) - theta1, 0.03f * ws.ZONES.RAD, 1e-7f);
  EXPECT_NEAR(theta1 - ws.ANGLES.THL(1), 0.03f * ws.ZONES.RAD, 1e-7f);

  // Taken once, after the read, because report() closes unit 16. The records keep their first
  // character as Fortran carriage control: '0' asks for a blank line before the record, '1' for a
  // new page.
  const std::string report = run.report();
  EXPECT_EQ(deck::count_of(report, "***  INSTRUCTION  MANUAL  ***"), 1);  // MAN = 0 is below 8
  EXPECT_NE(report.find("\r\n0ONLY A MINIMUM OF INTERMEDIATE RESULTS WILL BE PRINTED\r\n"), std::string::npos);
  // Expands to "0THE PROGRAM WILL COMBINE THE FIRST  3 LINES WITH THE FIRST  6"; the counts 35H
  // and 21H must match the lengths of their texts.
  EXPECT_NE(report.find(layout::format_record("(35H0THE PROGRAM WILL COMBINE THE FIRST,I3,21H LINES WITH THE FIRST,I3)",
                                              3, 6)),
            std::string::npos);
  EXPECT_NE(report.find("0THE PROGRAM WILL TRY TO COMBINE THE FIRST  6 ZONES WITH THE FIRST  6\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("\r\n (COL 71-78) TOLG, THE TOLERANCE ON TWO THETA IS 0.060  DEGREES.\r\n"),
            std::string::npos);
  EXPECT_EQ(report.find("THE OVERALL TOLERANCE IS CHANGED"), std::string::npos);
  EXPECT_EQ(report.find("ZEROPOINT ERROR"), std::string::npos);
  EXPECT_NE(report.find("0THE GIVEN MOLECULAR WEIGHT IS     0.000\r\n0THE GIVEN OBSERVED DENSITY IS    0.0000\r\n"),
            std::string::npos);
}

// K = 1 asks for intermediate results. NSYST(1) and NSYST(3) are set and NSYST(2) stays 0, so an
// orthorhombic and a triclinic note are expected with nothing between them.
TEST(READER, ProblemHeaderAndNotesInOrder) {
  Card1 c;
  c.K = 1;
  c.NSYST[0] = 1;
  c.NSYST[2] = 1;
  c.WMOL = 58.44f;
  c.DOBS = 2.165f;
  deck::InProcess run(deck::problem("SODIUM CHLORIDE, A TEST TITLE", c, "", kLines30) + "END\n");
  Driver d;
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  const auto rec = deck::records(run.report());
  // MAN is 0 here, so the manual comes first in the report and the problem header has to be
  // searched for.
  const auto at = std::find(rec.begin(), rec.end(),
                            std::string("1THIS PROGRAM TRIES TO FIND THE UNIT CELL FROM THE  POWDER PATTERN OF"));
  ASSERT_NE(at, rec.end());
  const std::vector<std::string> head(at, rec.end());
  ASSERT_GE(head.size(), 12u);
  EXPECT_EQ(head[1], "");
  EXPECT_EQ(head[2], "");
  // The title is printed as a full 80-column card after 20 blanks: 29 characters of text and 51 of
  // padding.
  EXPECT_EQ(head[3], std::string(20, ' ') + "SODIUM CHLORIDE, A TEST TITLE" + std::string(51, ' '));
  EXPECT_EQ(head[6].substr(0, 26), " WITH A METHOD PROPOSED BY");
  EXPECT_EQ(head[7].size(), 40u);
  EXPECT_NE(head[7].find("VERSION 12"), std::string::npos);
  EXPECT_EQ(head[8], "0" + std::string(84, '='));  // the bibliography box follows the header
  // Gives the index of a whole record, or rec.size() if it does not occur. The chain of checks
  // below ends at dens == rec.size() - 1, so a note that is absent cannot pass unnoticed.
  const auto find = [&](const std::string& r) { return std::find(rec.begin(), rec.end(), r) - rec.begin(); };
  const auto inter = find("0INTERMEDIATE RESULTS ARE PRINTED OUT.");
  const auto ortho = find(" ORTHORHOMBIC LATTICES ARE GIVEN AN EXTRA CHANCE  ");
  const auto tric = find(" TRICLINIC    LATTICES ARE GIVEN AN EXTRA CHANCE  ");
  const auto mol = find("0THE GIVEN MOLECULAR WEIGHT IS    58.440");
  const auto dens = find("0THE GIVEN OBSERVED DENSITY IS    2.1650");
  EXPECT_LT(inter, ortho);
  EXPECT_EQ(tric, ortho + 1);  // no monoclinic line between
  EXPECT_EQ(mol, tric + 1);
  EXPECT_EQ(dens, mol + 1);
  // The density note is the last thing READER writes for a problem it accepts.
  EXPECT_EQ(static_cast<std::size_t>(dens), rec.size() - 1);
}

TEST(READER, ManualAndZeroPointNoteAcrossProblems) {
  // The manual depends on the first problem: (1, 9) prints it, but (9, 1) does not, although MAN =
  // 1 would print it in first place. The zero-point switch is turned on by 1 or 8 and outlasts a
  // following 9, as (8, 9) shows; 0 or 9 in first place leaves it off.
  struct Case {
    int man1, man2;
    int manuals;             // manual pages in the run
    bool nz_note1, nz_note2;  // zero-point note after each problem
  };
  const Case cases[] = {
      {0, 0, 1, false, false}, {9, 0, 0, false, false}, {8, 9, 0, true, true},
      {1, 9, 1, true, true},   {9, 1, 0, false, true},  {1, 1, 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.man1) + "," + std::to_string(c.man2));
    Card1 p1, p2;
    p1.MAN = c.man1;
    p2.MAN = c.man2;
    deck::InProcess run(deck::problem("ONE", p1, "", kLines30) + deck::problem("TWO", p2, "", kLines30) + "END\n");
    Driver d;
    std::string after_first;
    ASSERT_EQ(run.run([&] {
      d.read();
      // Checked between the two reads, since the second card 1 may turn the switch on, as in (9,
      // 1).
      EXPECT_EQ(ws.MARKS.NZFLAG == std::string_view("NZ"), c.nz_note1);
      d.read();
    }),
              0);
    const std::string report = run.report();
    EXPECT_EQ(deck::count_of(report, "***  INSTRUCTION  MANUAL  ***"), c.manuals);
    // Start of the second problem's header, used to split the report in two. If there were no
    // first header, npos + 1 wraps to 0, the outer search fails as well and the assertion below
    // stops the test.
    const auto second = report.find("1THIS PROGRAM TRIES", report.find("1THIS PROGRAM TRIES") + 1);
    ASSERT_NE(second, std::string::npos);
    if (c.manuals) {
      EXPECT_LT(report.find("INSTRUCTION  MANUAL"), report.find("1THIS PROGRAM TRIES"));
    }
    const std::string note = " A ZEROPOINT ERROR IS NEITHER APPLIED NOR REFINED \r\n";
    EXPECT_EQ(report.substr(0, second).find(note) != std::string::npos, c.nz_note1);
    EXPECT_EQ(report.substr(second).find(note) != std::string::npos, c.nz_note2);
    if (c.nz_note2) {
      EXPECT_NE(run.screen.find("A ZEROPOINT ERROR IS NEITHER APPLIED NOR REFINED"), std::string::npos);
    }
  }
}

TEST(READER, TestSwitchAndSelector) {
  // J = 1 with a blank selector gives NTST = 99, which turns the test output on. A selector for
  // another stage, such as 5 or 88, is handed on but leaves TESTO off in READER. TESTO brings
  // INTERM with it, while K = 1 sets INTERM alone.
  struct Case {
    int j, ntst, k;
    int ntst_after;
    bool testo, interm;
    std::string note;
  };
  const Case cases[] = {
      {1, 0, 0, 99, true, true, "0TESTRUN, ALL TEST RESULTS ARE PRINTED."},
      {0, 5, 0, 5, false, false, "0ONLY A MINIMUM OF INTERMEDIATE RESULTS WILL BE PRINTED"},
      {0, 1, 0, 1, true, true, "0TESTRUN, ALL TEST RESULTS ARE PRINTED."},  // stage 1 is READER's own
      {0, 88, 1, 88, false, true, "0INTERMEDIATE RESULTS ARE PRINTED OUT."},
  };
  for (const auto& c : cases) {
    // The first and third cases share their note, so the selector is added to tell them apart.
    SCOPED_TRACE(c.note + std::to_string(c.ntst));
    Card1 p;
    p.MAN = 9;
    p.J = c.j;
    p.NTST = c.ntst;
    p.K = c.k;
    deck::InProcess run(deck::problem("T", p, "", kLines30) + "END\n");
    Driver d;
    ASSERT_EQ(run.run([&] { d.read(); }), 0);
    EXPECT_EQ(d.NTST, c.ntst_after);
    EXPECT_EQ(ws.PARAMS.TESTO, c.testo);
    EXPECT_EQ(ws.PARAMS.INTERM, c.interm);
    const std::string report = run.report();
    EXPECT_NE(report.find("\r\n" + c.note + "\r\n"), std::string::npos);
    EXPECT_EQ(report.find("MAINLY FROM SUBROUTINE  ** READER **") != std::string::npos, c.testo);
  }
}

TEST(READER, TrialLatticesAreStoredAndDirectCellsConverted) {
  Card1 p;
  p.MAN = 9;
  // On the card NR is a switch that announces lattice cards; READER returns the number it stored
  // in its place, here 2.
  p.NR = 1;
  // The first card has angles and is taken as a direct cell a, b, c, alpha, beta, gamma. The
  // second has zeros there and is taken as constants in Q units. The third, with 0.005 in its
  // first field, is not counted as a lattice and closes the list.
  const std::string lattices = layout::format_record("(6F10.2)", 6.0f, 7.0f, 8.0f, 90.0f, 100.0f, 90.0f) + "\n" +
                               layout::format_record("(6F10.2)", 100.0f, 120.0f, 140.0f, 0.0f, 0.0f, 0.0f) + "\n" +
                               "     0.005\n";
  deck::InProcess run(deck::problem("TRIAL", p, "", kLines30, lattices) + "END\n");
  Driver d;
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  EXPECT_EQ(d.NR, 2);
  EXPECT_EQ(ws.PARAMS.LIST, 2);  // LIST 1 becomes the number of lattices
  const auto& R = ws.ROST.ROSTER;
  // A = 10000 / (a^2 sin^2(beta)) = 10000 / (36 * 0.96985) = 286.414.
  EXPECT_NEAR(R(1, 1), 286.414f, 0.002f);
  // E = 2 sqrt(A C) cos(80 degrees) = 2 * 214.81 * 0.17365 = 74.603, positive because the
  // reciprocal angle is 180 - 100 = 80 degrees.
  EXPECT_NEAR(R(1, 5), 74.603f, 0.002f);
  EXPECT_EQ(R(1, 7), 99.0f);
  // Column 8 carries the number of the lattice in input order; the second row below has 2.
  EXPECT_EQ(R(1, 8), 1.0f);
  EXPECT_EQ(R(2, 1), 100.0f);
  EXPECT_EQ(R(2, 8), 2.0f);
  const std::string report = run.report();
  EXPECT_NE(report.find("0INPUT OF COMPLETE LATTICES FOLLOWS (REFINEMENT RUN ONLY)\r\n\r\n"), std::string::npos);
  // D and F come out as cos(90 degrees) terms, a few 1e-6 either side of zero: only their width is certain
  const auto row = report.find(" INPUT LATTICE NR.  1    286.41    204.08    161.11");
  ASSERT_NE(row, std::string::npos) << report;
  // The matched text is 51 characters long: 18 of label, 3 of number and three fields of 10.
  // Skipping 10 more passes over D, and the next 10 are E.
  EXPECT_EQ(report.substr(row + 51 + 10, 10), "     74.60");
  EXPECT_EQ(deck::count_of(report, " INPUT LATTICE NR."), 1);  // the second was not converted
  EXPECT_NE(report.find("0LATTICE INPUT FINISHED, FIRST   2 WILL BE PROCESSED\r\n"), std::string::npos);
  EXPECT_EQ(report.find("ZONES WITH THE FIRST"), std::string::npos);
  // The leading slash in the format yields a CR LF of its own; substr(2) drops it so that the line
  // end can be checked explicitly below. The screen shows the cell as given, not the converted
  // constants.
  const std::string screen_line =
      layout::format_record("(/,' LATTICE NR',I3,6F9.3)", 1, 6.0f, 7.0f, 8.0f, 90.0f, 100.0f, 90.0f).substr(2);
  EXPECT_NE(run.screen.find("\r\n" + screen_line + "\r\n"), std::string::npos) << run.screen;
}

// NR = 3 on card 1 promises lattices, but the count comes from the cards themselves, so a blank
// first card gives 0 for both NR and LIST.
TEST(READER, BlankFirstLatticeCardLeavesNoLattices) {
  Card1 p;
  p.MAN = 9;
  p.NR = 3;
  deck::InProcess run(deck::problem("NONE", p, "", kLines30, "\n") + "END\n");
  Driver d;
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  EXPECT_EQ(d.NR, 0);  // the driver then runs the zone search
  EXPECT_EQ(ws.PARAMS.LIST, 0);
  EXPECT_NE(run.report().find("0LATTICE INPUT FINISHED, FIRST   0 WILL BE PROCESSED\r\n"), std::string::npos);
}

TEST(READER, MoreThan150TrialLatticesKeepTheFirst150) {
  Card1 p;
  p.MAN = 9;
  p.NR = 1;
  std::string lattices;
  // Two cards more than the roster holds. The first field is 100 + n, so a stored row can be
  // traced to its card: row 150 must hold 250.
  for (int n = 1; n <= 152; ++n)
    lattices += layout::format_record("(6F10.2)", 100.0f + static_cast<float>(n), 120.0f, 140.0f, 0.0f, 0.0f, 0.0f) + "\n";
  lattices += "\n";
  deck::InProcess run(deck::problem("MANY", p, "", kLines30, lattices) + "END\n");
  Driver d;
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  EXPECT_EQ(d.NR, 150);
  EXPECT_EQ(ws.ROST.ROSTER(150, 1), 250.0f);
  const std::string report = run.report();
  // Cards 151 and 152 both overflow, yet the message appears once.
  EXPECT_EQ(deck::count_of(report, "EXCEEDS STORAGE ALLOCATED"), 1);
  EXPECT_NE(report.find("0** EXCEEDS STORAGE ALLOCATED, ONLY FIRST 150 WILL BE PROCESSED **\r\n"), std::string::npos);
  EXPECT_NE(run.screen.find("LATTICE NR152"), std::string::npos);  // listed on the screen only
}

TEST(READER, UserZones) {
  // LINCO = 1 on card 1 announces zone cards, and READER replaces it with their number. A single
  // zone makes it refuse the problem, 0 or 3 zones bring a warning box but the problem goes on,
  // and 4 pass without a box.
  struct Case {
    int cards;
    int nlin;  // 10 marks the refused problem
    std::string box;
  };
  const Case cases[] = {
      {1, 10, " **  ERROR,  THE INPUT CONSISTED OF ONLY ONE ZONE.  **"},
      {0, 30, " ** THE INPUT CONSISTED OF ONLY 0 ZONES.             **"},
      {3, 30, " ** THE INPUT CONSISTED OF ONLY 3 ZONES.             **"},
      {4, 30, "0THE PROGRAM WILL USE  4 GIVEN LINE COMBINATIONS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards);
    Card1 p;
    p.MAN = 9;
    p.LINCO = 1;
    std::string zones;
    for (int n = 1; n <= c.cards; ++n)
      zones += layout::format_record("(3F10.2,F10.1)", 100.0f * static_cast<float>(n), 150.0f, 20.0f, 9.0f) + "\n";
    zones += "\n";
    deck::InProcess run(deck::problem("ZONES", p, "", kLines30, zones) + "END\n");
    Driver d;
    ASSERT_EQ(run.run([&] { d.read(); }), 0);
    EXPECT_EQ(ws.LINES.NLIN, c.nlin);
    EXPECT_EQ(ws.ROST.LINCO, c.cards);
    EXPECT_EQ(ws.LINES.IN, 15);
    const std::string report = run.report();
    EXPECT_NE(report.find("\r\n" + c.box + "\r\n"), std::string::npos);
    // The refused problem ends before the zone list and the closing notes, so neither may appear.
    if (c.cards == 1) {
      EXPECT_EQ(report.find("INPUT ZONE NR."), std::string::npos);
      EXPECT_EQ(report.find("THE GIVEN MOLECULAR WEIGHT"), std::string::npos);
    } else {
      EXPECT_EQ(ws.ROST.NQ2, 30);  // zones use all lines
      EXPECT_NE(report.find("THE GIVEN MOLECULAR WEIGHT"), std::string::npos);
      if (c.cards == 0) {
        // With no zones the heading stands alone on its record; otherwise the number and the four
        // values follow it.
        EXPECT_NE(report.find("\r\n INPUT ZONE NR.\r\n"), std::string::npos);
      } else {
        EXPECT_NE(report.find(" INPUT ZONE NR.  3   300.0   150.0    20.0     9.0\r\n"), std::string::npos);
      }
    }
  }
}

TEST(READER, GeneratedPairsStayWithinTheLinesAndTheRoster) {
  Card1 p;
  p.MAN = 9;
  p.NQ1 = 40;
  p.NQ2 = 45;  // beyond the 30 lines
  deck::InProcess run(deck::problem("PAIRS", p, "", kLines30) + "END\n");
  Driver d;
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  EXPECT_EQ(ws.ROST.NQ2, 30);
  // 30 lines give 30 * 31 / 2 = 465 pairs with i <= j. The note in the report still names the 30
  // and 30 lines, not the cut at 150.
  EXPECT_EQ(ws.ROST.LINCO, 150);  // 465 pairs would be possible: the roster holds 150
  EXPECT_NE(run.report().find("0THE PROGRAM WILL COMBINE THE FIRST 30 LINES WITH THE FIRST 30\r\n"), std::string::npos);
}

TEST(READER, SwappedCountsAndTolerances) {
  Card1 p;
  p.MAN = 9;
  p.NQ1 = 5;
  p.NQ2 = 2;
  p.NZ1 = 8;
  p.NZ2 = 4;
  p.TOL2 = 2.5f;
  p.TOLG = 4.0f;
  deck::InProcess run(deck::problem("SWAP", p, "", kLines30) + "END\n");
  Driver d;
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  EXPECT_EQ(ws.ROST.NQ2, 5);
  EXPECT_EQ(d.NZ1, 4);
  EXPECT_EQ(d.NZ2, 8);
  EXPECT_EQ(ws.PARAMS.TOL2, 2.5f);
  EXPECT_FLOAT_EQ(ws.PARAMS.TOLG, 0.04f);
  const std::string report = run.report();
  EXPECT_NE(report.find("0(COL 11-15) TOL2, THE TOLERANCE ON THE TRIAL F IS 2.5\r\n"), std::string::npos);
  EXPECT_NE(report.find(" ************************************************\r\n"
                        " * THE OVERALL TOLERANCE IS CHANGED INTO 0.040 *\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("0THE PROGRAM WILL COMBINE THE FIRST  2 LINES WITH THE FIRST  5\r\n"), std::string::npos);
}

TEST(READER, SkippedProblemsAreFollowedByTheNext) {
  Card1 p;
  p.MAN = 9;
  const std::vector<float> few(kLines30.begin(), kLines30.begin() + 19);
  deck::InProcess run(deck::problem("NINETEEN", p, "", few) + deck::problem("THIRTY", p, "", kLines30) + "END\n");
  Driver d;
  // A single read() covers both problems: READER drops the one with 19 lines and returns with the
  // next one that it accepts.
  ASSERT_EQ(run.run([&] { d.read(); }), 0);
  EXPECT_EQ(ws.CARDS.TITLE.str().substr(0, 6), "THIRTY");
  EXPECT_EQ(ws.LINES.NLIN, 30);
  const std::string report = run.report();
  EXPECT_NE(report.find("0THE NUMBER OF USEFUL LINES  IS   19\r\n"), std::string::npos);
  EXPECT_EQ(deck::count_of(report, "1THIS PROGRAM TRIES"), 2);
  EXPECT_EQ(deck::count_of(report, "THE GIVEN MOLECULAR WEIGHT"), 1);  // the skipped problem ends in the line list
}

TEST(READER, MalformedNumberEndsTheRunNamingCardColumnsAndText) {
  std::string card1 = Card1{}.str();
  // Offset 10 is column 11, the start of TOL2, after I1, 2A1, I1 and 3I2 have taken ten columns.
  // The new text has the same five characters, so the later fields stay in their columns.
  card1.replace(10, 5, "  X.5");
  deck::InProcess run("BAD\n" + card1 + "\n\n");
  Driver d;
  EXPECT_EQ(run.run([&] { d.read(); }), 1);
  EXPECT_NE(run.screen.find("QIRINP.DAT, card 2, columns 11-15: '  X.5' is not a number."),
            std::string::npos)
      << run.screen;
}

TEST(READER, UnitOtherThanDeckOrKeyboardEndsTheRun) {
  Card1 p;
  // INDAT names the unit for the lines: 15 is the deck and 5 the keyboard, and 7 is neither.
  p.INDAT = 7;
  deck::InProcess run(deck::problem("UNIT 7", p, "", kLines30) + "END\n");
  Driver d;
  EXPECT_EQ(run.run([&] { d.read(); }), 1);
  EXPECT_NE(run.screen.find("columns 45-46: INDAT = 7 names no unit to read the lines from"), std::string::npos)
      << run.screen;
}

TEST(READER, LinesFromTheKeyboardThenTheNextTitleFromTheDeck) {
  Card1 p;
  p.MAN = 9;
  p.INDAT = 5;
  // The first problem has just its title and card 1 in the deck; SECOND follows at once. Its card
  // 2, line cards and blank end card come from the keyboard. The second problem is complete in the
  // deck.
  deck::InProcess run("KEYBOARD\n" + p.str() + "\nSECOND\n" + Card1{}.str() + "\n\n" + deck::line_cards(kLines30) +
                      "\n\nEND\n");
  // Fed before the run starts, so that the text is waiting when READER turns to unit 5. The first
  // newline is the blank card 2.
  layout::feed_keyboard("\n" + deck::line_cards(kLines30) + "\n\n");
  Driver d;
  ASSERT_EQ(run.run([&] {
    d.read();
    EXPECT_EQ(ws.LINES.NLIN, 30);
    // The input unit must be back at the deck, or the next title would be looked for on the
    // keyboard.
    EXPECT_EQ(ws.LINES.IN, 15);
    d.read();
    EXPECT_EQ(ws.CARDS.TITLE.str().substr(0, 6), "SECOND");
  }),
            0);
}

}  // namespace
