// The solution phases of the lattice search: tables of the accepted lattices, the best solutions in full,
// the most probable solutions with their direct cells, the symmetry tests and the end of the problem.
#include <cmath>
#include <string_view>
#include <utility>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/lattices/lattices.h"
#include "qir/refine/refine.h"
#include "qir/core/observer.h"
#include "qir/core/workspace.h"

namespace qir::lattices {
namespace {
// Runs the solution phases on the trial lattices in ws.ROST.ROSTER, whose row order is the ranking
// at each stage. Data moves between the roster and ws.LINES.CEL, the single working lattice:
// load_cel copies a row in, REFPAR refines it there, and UNTCEL overwrites it with the direct
// cell, so a row must be loaded again before its reciprocal constants are used. solution_phases
// fixes the order: sort and list the trials, refine the best, rank them again, test each for
// higher symmetry, then finish with either the symmetric candidate or a pass over the observed
// lines. Zero shifts travel separately, through ws.ANGLES.ZSHIFT.
constexpr std::string_view kBravaisLetters = "ABCIFP";

// The letter of a Bravais code; a blank for a code the refinement never sets.
std::string_view letter(float code) {
  const long c = std::lround(code);
  if (c < 1 || c > 6) return " ";
  return kBravaisLetters.substr(static_cast<std::size_t>(c - 1), 1);
}

// Exchanges all 12 columns, not just the ten that load_cel copies, so the zero shift and the
// ranking key stay with their lattice.
void swap_rows(int i, int j) {
  auto& R = ws.ROST.ROSTER;
  for (int c = 1; c <= 12; ++c) {
    const float hold = R(i, c);
    R(i, c) = R(j, c);
    R(j, c) = hold;
  }
}

// Selection sort of ROSTER rows 1..n, best first: row pos gets the first of rows pos..n whose key beats every
// key before it and `floor`; a row no key beats stays where it is.
template <class Key, class Value>
void sort_rows(int n, Key key, Value floor) {
  // The displaced row goes to the chosen row's old place instead of the rows between shifting
  // down, so equal keys can change order: keys 3a, 3b, 5 become 5, 3b, 3a.
  for (int pos = 1; pos <= n; ++pos) {
    int chosen = pos;
    Value best = floor;
    for (int q = pos; q <= n; ++q) {
      const Value v = key(q);
      // The strict comparison keeps the earliest of equal keys and leaves a row alone when its key
      // only equals the floor.
      if (v > best) {
        best = v;
        chosen = q;
      }
    }
    if (chosen != pos) swap_rows(pos, chosen);
  }
}

// Overwrites CEL with columns 1 to 10 of row i. The zero shift is not among them, so a caller that
// refines must set ws.ANGLES.ZSHIFT itself.
void load_cel(int i) {
  for (int c = 1; c <= 10; ++c) ws.LINES.CEL(c) = ws.ROST.ROSTER(i, c);
}

// Phase D: the accepted lattices sorted on lines indexed and figure of merit.
void trial_table(int NR, float& WMOL, float& DOBS) {
  static const layout::Format page{"(1H1,20X,A80/40(3H---))"};
  static const layout::Format head_report{
      "(1H0,14X,47HTRIAL LATTICES AFTER INDEXING AND LS REFINEMENT//14X,52HONLY THE FIRST 20 LINES ARE CONS"
      "IDERED FOR INDEXING //59X,24HLINES  FIGURE    BRAVAIS/95H      A        B        C        D         "
      "E        F    INDEXED  OF MERIT  LATTICE  PEDIGREE  ,18HVOLUME  ZEROSHIFT )"};
  static const layout::Format head_screen{
      "(////1H ,A70/35(2H--)//1H ,14X,47HTRIAL LATTICES AFTER INDEXING AND LS REFINEMENT//14X,52HONLY THE F"
      "IRST 20 LINES ARE CONSIDERED FOR INDEXING //55X,'LINES FIGUR LAT'/'      A        B        C        "
      "D         E        F  INDXD',' MERIT TYP')"};
  static const layout::Format blank{"(1H )"};
  static const layout::Format row_report{"(1H ,6F9.1,F9.0,F9.1,8X,A1,F9.0,F8.1,F10.4)"};
  static const layout::Format row_screen{"(1H ,6F9.1,F6.0,F6.1,2X,A1)"};
  static const layout::Format notes{
      "(7H0NOTES //60H  1. *LINES INDEXED* REFERS TO THE NUMBER OF LINES FROM THE ,60HFIRST 20 OBSERVED LIN"
      "ES THAT HAVE BEEN ACCEPTED AS INDEXED  /60H     BY THIS LATTICE, UP TO A MAXIMUM OF 20, WHICH WOULD "
      "REP,60HRESENT COMPLETE SUCCESS.                                    //60H  2. *FIGURE OF MERIT* IS DE"
      "FINED AS QOBS(20)/(2*MEANDIFF*NC,60HALC) WHERE DIFFERENCES ARE TAKEN FOR INDEXED LINES ONLY     /60H"
      "     AND *NCALC* IS THE NUMBER OF LINES GENERATED UP TO Q=1.,60H003*Q(20),REGARDLESS OF WHETHER OR N"
      "OT THEY CONTRIBUTE TO   /60H     THE INDEXINGS, BUT EXCLUDING SYSTEMATIC ABSENCES DUE TO,27H THE BRA"
      "VAIS LATTICE TYPE. /60H     IT IS CLOSELY RELATED TO  M20 ,DE WOLFF(J.APPL.CRYST.19,60H68,1972), ALL"
      "OWING FOR LESS THAN 20 SUCCESSFUL INDEXINGS.   )"};
  auto& R = ws.ROST.ROSTER;
  const int IOUT = ws.LINES.IOUT;
  const int ISUM = ws.ZONES.ISUM;
  const auto& TITLE = ws.CARDS.TITLE;
  layout::write(IOUT, page, TITLE);
  layout::write(IOUT, head_report);
  layout::write(ISUM, head_screen, TITLE.cols(1, 70));
  // lines indexed (rounded), then merit
  sort_rows(NR, [&](int q) { return std::pair{static_cast<int>(R(q, kHits) + 0.5f), R(q, kMerit)}; },
            std::pair{0, 0.0f});
  // Starts above any possible count of the first 20 lines, so a blank line also precedes the first
  // group.
  int PREV = 100;
  for (int pos = 1; pos <= NR; ++pos) {
    const int li = static_cast<int>(R(pos, kHits) + 0.5f);
    // The rows are sorted by falling line count, so a lower count marks a new group: counts 20,
    // 20, 19 put a blank line before the first and the third row.
    if (li < PREV) {
      layout::write(IOUT, blank);
      layout::write(ISUM, blank);
      PREV = li;
    }
    load_cel(pos);
    float VOL = 0.0f;
    // With 0, UNTCEL returns the volume in VOL but prints nothing and leaves CEL(7) alone. It
    // still replaces the six constants in CEL, which is why the rows below are printed from the
    // roster.
    int quiet = 0;
    UNTCEL(WMOL, DOBS, VOL, quiet);
    // The stored shift is multiplied by TDEG only for printing; the roster keeps the unit that the
    // refinement works in.
    layout::write(IOUT, row_report, R.row(pos, 1, 8), letter(R(pos, kBravais)), R(pos, kPedigree), VOL,
                  R(pos, kShift) * ws.ZONES.TDEG);
    layout::write(ISUM, row_screen, R.row(pos, 1, 8), letter(R(pos, kBravais)));
  }
  layout::write(IOUT, notes);
}

// Phase E, the user's preferred crystal systems: returns the least NSYST a lattice's system needs to be printed.
int preferred_systems(bool& NOPREF) {
  static const layout::Format enhanced{
      "(50H0THE CHANCES FOR SOME LATTICES ARE ENHANCED. ONLY ,50HTHOSE ARE PRINTED OUT.                    "
      "        )"};
  static const layout::Format suppressed{"(50H0 THE PRINTING OF SOME  LATTICES IS SUPPRESSED    )"};
  static const layout::Format doubled{
      "(50H0FOR THE LATTICES IN THE CRYSTAL SYSTEMS THAT ARE ,50HTREATED PREFERENTIALLY, THE TOLERANCE HAS "
      "BEEN    /54H DOUBLED AND TWO ROUNDS OF LEAST SQUARES ARE EXECUTED.,50H AFTERWARDS, THESE SOLUTIONS A"
      "RE SORTED WITH      /50H THE OTHER SOLUTIONS ON LINES INDEXED AND FIGURE  ,50HOF MERIT.             "
      "                            /50H IF YOUR PREFERRED SYSTEM DOES NOT COME OUT ON TOP,54H THERE MIGHT B"
      "E SOMETHING AMISS WITH YOUR ASSUMPTIONS.)"};
  auto& P = ws.PARAMS;
  const int IOUT = ws.LINES.IOUT;
  NOPREF = true;
  int LIMSYS = -1;
  // With no preference set, the windows keep their width and NOPREF tells the caller to skip the
  // system test.
  if (P.NSYST(1) == 0 && P.NSYST(2) == 0 && P.NSYST(3) == 0) return LIMSYS;
  NOPREF = false;
  int favoured = 0;
  int unwanted = 0;
  for (int s = 1; s <= 3; ++s) {
    if (P.NSYST(s) == 1) ++favoured;
    if (P.NSYST(s) == -1) ++unwanted;
  }
  if (favoured > 0) layout::write(IOUT, enhanced);
  if (unwanted > 0) layout::write(IOUT, suppressed);
  if (favoured > 0) LIMSYS = 1;
  // Set after the favoured case so that it wins when both occur. With NSYST = 1, 0, -1 the limit
  // is 0: the favoured and the neutral system pass and only the unwanted one is dropped. Without
  // the -1 the limit would be 1 and the neutral system would be dropped too.
  if (unwanted > 0) LIMSYS = 0;
  // The windows stay doubled for the rest of the problem, second pass included.
  for (int k = 1; k <= ws.LINES.NLIN; ++k) {
    // The half-width has to be taken before QLO changes, as both limits move by it. For QOBS = 100
    // and a window of 99 to 101, w is 1 and the window becomes 98 to 102.
    const float w = ws.LINES.QOBS(k) - P.QLO(k);
    P.QLO(k) = 2.0f * P.QLO(k) - ws.LINES.QOBS(k);
    P.QHI(k) = P.QHI(k) + w;
  }
  layout::write(IOUT, doubled);
  return LIMSYS;
}

// Phase E: the best solutions printed in full.
void best_solutions(int NR, int NSOLMX) {
  // Walks the sorted rows, refines each one that passes the system test and differs from the row
  // above, and writes the result back to its own row. A row reported as a duplicate still uses up
  // one of the NSOLMX places.
  static const layout::Format same_as{"(9H0SOLUTION,I3,35H IS NOT PRINTED, IT IS THE SAME AS ,9HSOLUTION ,I2)"};
  static const layout::Format solution1{"(//'    SOLUTION NR. 1  '/1X,6F9.2,F6.0,F6.1)"};
  auto& R = ws.ROST.ROSTER;
  auto& CEL = ws.LINES.CEL;
  const float EQLIM = ws.PARAMS.EQLIM;
  bool NOPREF = true;
  const int LIMSYS = preferred_systems(NOPREF);
  int NSOL = 0;
  for (int i = 1; i <= NR; ++i) {
    if (!NOPREF) {
      // The system class is one plus the number of cross terms above EQLIM, held at 3: none gives
      // 1, one gives 2, and two or three give 3. It is the index into NSYST.
      int s = 1;
      for (int c = 4; c <= 6; ++c)
        if (std::fabs(R(i, c)) > EQLIM) ++s;
      if (s > 3) s = 3;
      if (LIMSYS > ws.PARAMS.NSYST(s)) continue;
    }
    ++NSOL;
    // Sums the absolute differences of the six constants against the row above. That row already
    // holds its refined values if it was refined in this loop, while row i is still unrefined.
    float diff = 0.0f;
    if (i > 1)
      for (int c = 1; c <= 6; ++c) diff += std::fabs(R(i - 1, c) - R(i, c));
    if (i > 1 && diff <= EQLIM) {
      int above = i - 1;
      layout::write(ws.LINES.IOUT, same_as, i, above);
    } else {
      load_cel(i);
      // Printed before and again after REFPAR, so the summary shows the first solution in both
      // states.
      if (NSOL == 1) layout::write(ws.ZONES.ISUM, solution1, CEL.range(1, 8));
      // REFPAR takes no shift argument; the row's own value replaces what the previous solution
      // left in the workspace.
      ws.ANGLES.ZSHIFT = R(i, kShift);
      bool first20 = false;
      refine::REFPAR(NSOL, first20);
      if (NSOL == 1) layout::write(ws.ZONES.ISUM, solution1, CEL.range(1, 8));
      // The later ranking and symmetry test read the roster, so the refined lattice must go back
      // before the next row overwrites CEL.
      for (int c = 1; c <= 10; ++c) R(i, c) = CEL(c);
      R(i, kShift) = ws.ANGLES.ZSHIFT;
    }
    if (NSOL == NSOLMX) break;
  }
}

// Phase E: ranking key, the most probable solutions and their direct cells.
void probable_solutions(int NSHOW, float& WMOL, float& DOBS, int& NTST) {
  static const layout::Format head_report{
      "(1H1,20X,A80/40(3H---)//30X,4HTHE ,I2,25H MOST PROBABLE SOLUTIONS ////58X,34HLINES  FIGURE OF       "
      "    BRAVAIS/60H    Q(A)     Q(B)     Q(C)      Q(D)     Q(E)     Q(F)   IND,44HEXED   MERIT   PEDIGR"
      "EE  LATTICE  ZEROSHIFT )"};
  static const layout::Format head_screen{
      "(///1H0,A70/35(2H--)//20X,'THE ',I2,25H MOST PROBABLE SOLUTIONS ////55X,'LINES FIGUR LAT'/'    Q(A) "
      "    Q(B)     Q(C)     Q(D)      Q(E)     Q(F) INDXD',' MERIT TYP')"};
  static const layout::Format row_report{"(1H ,6F9.2,F9.0,F9.1,F9.0,8X,A1,F10.4)"};
  static const layout::Format row_screen{"(1H ,6F9.1,F6.0,F6.1,2X,A1)"};
  static const layout::Format direct_head{
      "(//1H ,20X,38HTHE DIRECT CONSTANTS OF THESE LATTICES//60H     A        B        C       ALFA     BET"
      "A     GAMMA      ,6HVOLUME)"};
  static const layout::Format direct_row{"(1H ,6F9.4,F12.2)"};
  auto& R = ws.ROST.ROSTER;
  const int IOUT = ws.LINES.IOUT;
  const int ISUM = ws.ZONES.ISUM;
  const auto& TITLE = ws.CARDS.TITLE;
  // The figure of merit divided by one more than the number of the first 20 lines left unindexed.
  for (int i = 1; i <= NSHOW; ++i) R(i, kRank) = R(i, kMerit) / (21.0f - R(i, kHits));
  sort_rows(NSHOW, [&](int q) { return R(q, kRank); }, 0.0f);
  int K = 8;
  core::TIMER(K);
  layout::write(IOUT, head_report, TITLE, NSHOW);
  layout::write(ISUM, head_screen, TITLE.cols(1, 70), NSHOW);
  for (int i = 1; i <= NSHOW; ++i) {
    layout::write(IOUT, row_report, R.row(i, 1, 8), R(i, kPedigree), letter(R(i, kBravais)),
                  R(i, kShift) * ws.ZONES.TDEG);
    layout::write(ISUM, row_screen, R.row(i, 1, 8), letter(R(i, kBravais)));
  }
  K = 9;
  core::NTEST(NTST, K);
  layout::write(IOUT, direct_head);
  layout::write(ISUM, direct_head);
  for (int i = 1; i <= NSHOW; ++i) {
    // Reloaded on each pass because UNTCEL left the direct cell of the previous row in CEL.
    load_cel(i);
    float VOL = 0.0f;
    // A non-zero value makes UNTCEL print the cell on the report unit and store the volume in
    // CEL(7). The summary line below relies on that, since it prints CEL(1) to CEL(7).
    int print = 1;
    UNTCEL(WMOL, DOBS, VOL, print);
    layout::write(ISUM, direct_row, ws.LINES.CEL.range(1, 7));
  }
}

// Phase F: the best solution tried on all observed lines.
void all_lines_pass(bool& ZSKIP, float& WMOL, float& DOBS) {
  // Refines row 1 once more with the flag that best_solutions passes as false set to true. Only
  // the new shift goes back to the roster; the refined constants, line count and merit exist in
  // CEL alone until UNTCEL replaces the constants.
  static const layout::Format solution1{"(//'    SOLUTION NR. 1  '/1X,6F9.2,F6.0,F6.1)"};
  static const layout::Format zero_shift{"(' ZEROSHIFT=',F9.4/)"};
  static const layout::Format direct_head{
      "(//1H ,20X,38HTHE DIRECT CONSTANTS OF THESE LATTICES//60H     A        B        C       ALFA     BET"
      "A     GAMMA      ,6HVOLUME)"};
  static const layout::Format direct_row{"(1H ,6F9.4,F12.2)"};
  static const layout::Format title_end{"(/,1X,A70)"};
  auto& R = ws.ROST.ROSTER;
  auto& CEL = ws.LINES.CEL;
  const int ISUM = ws.ZONES.ISUM;
  // ZSKIP belongs to the caller of solution_phases, so the value also remains visible there.
  ZSKIP = true;
  load_cel(1);
  ws.ANGLES.ZSHIFT = R(1, kShift);
  layout::write(ISUM, solution1, CEL.range(1, 8));
  int first = 1;
  refine::REFPAR(first, ZSKIP);
  layout::write(ISUM, solution1, CEL.range(1, 8));
  layout::write(ISUM, zero_shift, ws.ANGLES.ZSHIFT * ws.ZONES.TDEG);
  R(1, kShift) = ws.ANGLES.ZSHIFT;
  // before UNTCEL turns CEL into the direct cell
  core::notify(core::Event::BestRefined, 0);
  layout::write(ws.LINES.IOUT, direct_head);
  layout::write(ISUM, direct_head);
  float VOL = 0.0f;
  int print = 1;
  UNTCEL(WMOL, DOBS, VOL, print);
  layout::write(ISUM, direct_row, CEL.range(1, 7));
  layout::write(ISUM, title_end, ws.CARDS.TITLE.cols(1, 70));
}
}  // namespace

// Expects the NR trial lattices in roster rows 1 to NR. It may lower NSOLMX for the caller, and
// sets NRUN to 2 only when the best solution is convincing and the last refinement has been done;
// on the early return NRUN is untouched.
void solution_phases(bool& ZSKIP, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN,
                     int& NTST, int& NRUN) {
  static const layout::Format best_printed{"(4H0THE,I3,50H BEST SOLUTIONS ARE NOW PRINTED MORE EXTENSIVELY. )"};
  static const layout::Format attention{
      "(1H0///40X,24H ****   ATTENTION   ****//60H 1. ANY *SOLUTION* WITH A FIGURE OF MERIT LESS THAN 4.0 I"
      "S W,60HORTHLESS AND SHOULD BE REJECTED RIGHT AWAY.                 //60H 2. ANY *SOLUTION*THAT LEAVE"
      "S MORE THAN TWO VERY WEAK LINES ,60HUNEXPLAINED  IS WORTHLESS.   HOWEVER, IF THE FIGURE OF MERIT/60H"
      "    IS GREATER THAN 10.0 IT MIGHT BE WORTHWHILE TO EXAMINE  ,60HTHE INPUT DATA  AND THE *SOLUTION* M"
      "ORE CLOSELY.            //60H 3. EVEN *SOLUTIONS* THAT INDEX ALL LINES WITH A FIGURE OF M,60HERIT GR"
      "EATER THAN 10.0 SHOULD NOT BE ACCEPTED UNCRITICALLY  /33H    WITHOUT FURTHER INVESTIGATION//)"};
  static const layout::Format disclaimer{
      "(//1X,23(3H***)/2H *,67X,1H*/,' * THIS PROGRAM GIVES A NUMBER OF SUGGESTIONS THAT MAY HELP',' YOU TO"
      "   *'/' * FIND THE UNIT CELL THAT EXPLAINS YOUR',' EXPERIMENTAL DATA. HOWEVER  *'/2H *,67X,'*'/2H *,"
      "5X,19(3HWWW),6H     */,8H *     W,55X,7HW     */8H *     W,'  IT IS ENTIRELY THE USERS RESPONSIBILIT"
      "Y TO DECIDE    W     *',/8H *     W,'  WHETHER ANY OF THE SUGGESTED UNIT CELLS IS THE',7X,'W     *'/"
      "' *     W   CORRECT CELL. ',38X,'W     *'/8H *     W,55X,7HW     */7H *     ,19(3HWWW),6H     */2H *"
      ",67X,1H*/1H ,23(3H***))"};
  static const layout::Format title_line{"(1H0,A80)"};
  (void)PRNTMR;
  (void)PRNTLN;
  auto& R = ws.ROST.ROSTER;
  auto& S = ws.SYMTAB;
  const int IOUT = ws.LINES.IOUT;

  trial_table(NR, WMOL, DOBS);
  int K = 8;
  core::NTEST(NTST, K);

  if (NR < NSOLMX) NSOLMX = NR;
  layout::write(IOUT, best_printed, NSOLMX);
  best_solutions(NR, NSOLMX);
  const int NSHOW = NSOLMX < NR ? NSOLMX : NR;
  probable_solutions(NSHOW, WMOL, DOBS, NTST);
  // Sent after the final ranking, since listeners read the roster rows at this moment and take row
  // 1 as the best solution.
  core::notify(core::Event::SolutionsTable, NSHOW);

  // Only entries of this problem may be chosen; the table has room for 12 solutions.
  for (int k = 1; k <= 12; ++k) S.ITSYM(k) = 0.0f;
  S.NSYM = 1;
  for (int i = 1; i <= NSHOW && S.NSYM <= 12; ++i) {
    // CEL holds the direct cell of the last solution printed, so the reciprocal constants must be
    // fetched again before the symmetry test.
    load_cel(i);
    refine::SYMTST();
    S.NSYM = S.NSYM + 1;
  }
  layout::write(IOUT, attention);
  layout::write(IOUT, disclaimer);
  layout::write(ws.ZONES.ISUM, disclaimer);
  layout::write(IOUT, title_line, ws.CARDS.TITLE);

  K = 9;
  core::TIMER(K);
  // Needs at least 18 of the first 20 lines and a merit of 10. The limit 17.9 leaves room for a
  // count held as a float.
  if (R(1, kHits) < 17.9f || R(1, kMerit) < 10.0f) return;

  SRTSYM();
  bool shown = false;
  // More than nine tenths of the lines must be indexed: with 30 lines, 27 is not enough and 28 is.
  // The type test is needed as well, because only ITSYM was cleared above and the count in an
  // empty entry means nothing.
  if (0.9f * static_cast<float>(ws.LINES.NLIN) < S.NISYM(1) && S.ITSYM(1) > 0.1f) {
    refine::SYMPRT();
    // Withdrawn for its volume on the second refinement: as if no candidate had been found.
    shown = S.ITSYM(1) > 0.1f;
  }
  // The number tells listeners where the result lies: 1 for entry 1 of the symmetry table, 0 for
  // CEL. One problem takes only one of the two paths.
  if (shown) core::notify(core::Event::BestRefined, 1);
  if (!shown) all_lines_pass(ZSKIP, WMOL, DOBS);
  core::TIMER(K);
  NRUN = 2;
}

}  // namespace qir::lattices
