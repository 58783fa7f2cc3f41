// REFPAR: the fixed refinement passes of a lattice and the report lines around them.
#include <string_view>

#include "layout/units.h"
#include "qir/refine/refine.h"
#include "qir/core/workspace.h"

namespace qir::refine {

// Takes one of three courses by CEL(kHits) and LALL. REFINE sets CEL(kHits) to the number of lines
// indexed, so a lattice that leaves the silent course with 12 takes a printed one at the next
// call.
void REFPAR(int& NSOL, bool& LALL) {
  static const layout::Format solutionHead{"(1H1,10X,A80,20X,'SOLUTION NR',I3/40(3H---))"};
  static const layout::Format cellLine{"(1H ,6F9.2,F9.0,F9.1,2F9.0)"};
  static const layout::Format afterRefinement{
      "(1H0//46H RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT/1H ,6F9.2/14H LINES INDEXED,F4.0,18H   FIGURE OF "
      "MERIT,F5.1,16H    LATTICE TYPE,F4.0,12H    PEDIGREE,F5.0/1H ,A80,14H   SOLUTION NR,I3)"};
  static const layout::Format tooManyN20{
      "(/' THE NUMBER OF CALCULATED LINES (N20) IS ',I4,/' NO LISTING IS PRINTED WHEN N20 IS MORE THAN 100 ')"};
  static const layout::Format allLinesHead{
      "(1H1,20X,A80/40(3H---)/50H0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX AL,9HL LINES. )"};
  static const layout::Format twoCycles{
      "(50H0TWO CYCLES OF REFINEMENT WITH ALL LINES HAVE BEEN,50H CARRIED OUT.                                     "
      "/25H THE FIGURE OF MERIT IS  ,F7.1/50H THE NUMBER OF UNINDEXED LINES AMONG THE FIRST 20 ,18H INDEXED LINES "
      "IS ,I3,4H=X20/50H THE NUMBER OF LINES CALCULATED UP TO THE 20ST. IN,15HDEXED LINE IS  ,I3,4H=N20/42H THE "
      "TOTAL NUMBER OF LINES CALCULATED IS  ,I4)"};
  static const layout::Format tooManyLines{
      "(/,' THE NUMBER OF CALCULATED LINES IS ',I3/' NO LISTING IS PRINTED IF THIS NUMBER IS GREATER THAN'/' 4 * THE "
      "NUMBER OF OBSERVED LINES. ')"};
  static const layout::Format unindexed{
      "(/,' THERE ARE ',I2,' UNINDEXED LINES AMONGST THE',' FIRST 20 INDEXED LINES. ')"};
  auto& L = ws.LINES;
  auto& CEL = L.CEL;
  auto& RB = ws.REFBLK;
  const int IOUT = L.IOUT, ISUM = ws.ZONES.ISUM;
  const auto& TITLE = ws.CARDS.TITLE;
  bool LPRINT = false, LMAP = false, LLIST = false;
  // REFINE takes its arguments by non-const reference, so even fixed values need named variables;
  // it does not change them.
  bool no = false, yes = true;
  int one = 1, three = 3;

  // A new lattice: three silent cycles that also settle its centring.
  if (CEL(kHits) <= 1.0f) {
    REFINE(three, LALL, no, no, no);
    return;
  }

  if (!LALL) {
    REFINE(one, no, no, no, no);
    LMAP = ws.PARAMS.TESTO;
    LPRINT = true;
    layout::write(IOUT, solutionHead, TITLE, NSOL);
    // The listing below is calculated from these constants; the same REFINE call then steps them,
    // and the values after the step are printed under the listing.
    layout::write(IOUT, cellLine, CEL.range(1, 10));
    REFINE(one, no, LPRINT, LMAP, LLIST);
    layout::write(IOUT, afterRefinement, CEL.range(1, 10), TITLE, NSOL);
    // With LIST = 2, solutions 1 and 2 go on to the merged list.
    if (NSOL > ws.PARAMS.LIST) return;
    if (RB.N20 > 100) {
      layout::write(IOUT, tooManyN20, RB.N20);
      layout::write(ISUM, tooManyN20, RB.N20);
      return;
    }
    LLIST = true;
    LMAP = false;
    // In list mode REFINE returns right after LISTM, before the least squares and the closing
    // figures, so the merit and line count printed next are those of the pass before.
    REFINE(one, no, LPRINT, LMAP, LLIST);
    layout::write(IOUT, afterRefinement, CEL.range(1, 10), TITLE, NSOL);
    return;
  }

  layout::write(IOUT, allLinesHead, TITLE);
  REFINE(one, yes, no, no, no);
  layout::write(IOUT, twoCycles, CEL(kMerit), RB.X20, RB.N20, RB.NCTOT);
  // The list is made for up to 4 calculated lines per observed one: 30 lines used allow 120. When
  // it is made, the call below refines nothing and X20 stays that of the cycle above.
  LPRINT = true;
  // the list only when the lattice does not generate too many lines for the observed ones
  if (4 * RB.NLUSE >= RB.NCTOT)
    LLIST = true;
  else
    layout::write(ISUM, tooManyLines, RB.NCTOT);
  REFINE(one, yes, LPRINT, LMAP, LLIST);
  layout::write(ISUM, unindexed, RB.X20);
}

}  // namespace qir::refine
