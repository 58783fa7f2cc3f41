// ANQIR2: the lattice-search stage: builds, normalises, refines and judges lattices, then the solution phases.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/lattices/lattices.h"
#include "qir/refine/refine.h"
#include "qir/core/observer.h"
#include "qir/core/workspace.h"

namespace qir::lattices {
namespace {
// Takes trial lattices through normalising, trial refinement and a verdict, then hands the
// accepted ones to solution_phases. The roster keeps one lattice per row, while CEL holds the one
// in hand: a row is copied in, NORM3 and REFPAR rework CEL, and the result is copied back.
// Rejection is a mark in the row, a zero first constant for an impossible lattice or zero hits for
// a duplicate, so rows keep their serials until the last phase closes the gaps.
constexpr int kRosterRows = 150;
// Normalisations of one lattice in phase B before it is taken as it stands.
constexpr int kMaxNorm = 3;
}  // namespace

void ANQIR2(bool& ZSKIP, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN, int& NTST,
            int& NRUN) {
  static const layout::Format possibleHead{
      "(1H1,20X,A80/40(3H---)//60H POSSIBLE LATTICES BASED ON THE ABOVE COMBINATION OF ZONES  //58H SERIAL    A       "
      "B       C        D       E       F     ,15HHITS  PEDIGREE )"};
  static const layout::Format possibleRow{"(1H ,I5,6F8.1,2F8.0)"};
  static const layout::Format noneScreen{"(/,' NOT ONE ACCEPTABLE LATTICE HAS BEEN FOUND. ')"};
  static const layout::Format noneFound{
      "(50H NO LATTICES HAVE BEEN FOUND. TRY AGAIN WITH E.G. ,50HLARGER TOL3 (COL. 16-20).  THIS PROBLEM IS SKIPPED)"};
  static const layout::Format refining{"(//,' LATTICE NR.',I3,'  WILL NOW BE REFINED AND',' NORMALISED',20(2H==))"};
  static const layout::Format switches{
      "(/' LATTICE',I3,' SWITCHES BACK AND FORTH BETWEEN NORM3 ','AND REFINE.'/' POSSIBLY REFINE CHANGES THE ORDER "
      "OF THE ','CELL CONSTANTS AND NORM3'/' SWITCHES THEM BACK.   THE CELL ','IS ACCEPTED AS:'/6F10.2/4F8.0)"};
  static const layout::Format reducedHead{
      "(1H1,20X,A80/40(3H---)/60H0               LATTICES REDUCED AND PUT INTO STANDARD FORM //56X,24HLINES  "
      "FIGURE    BRAVAIS/56H SERIAL   A       B       C        D       E       F    ,34HINDXD  OF MERIT  LATTICE  "
      "PEDIGREE)"};
  static const layout::Format discarded{"(1H ,I5,6F8.1,24X,F8.0,20H DISCARDED BY NORM3 )"};
  static const layout::Format sameAs{"(1H ,I5,6F8.1,F8.0,16X,F8.0,23H IS THE SAME AS LATTICE,F6.0)"};
  static const layout::Format fewLines{"(1H ,I5,6F8.1,4F8.0,25H NOT ENOUGH LINES INDEXED)"};
  static const layout::Format lowMerit{"(1H ,I5,6F8.1,4F8.0,28H FIGURE OF MERIT IS TOO LOW.)"};
  static const layout::Format accepted{"(1H ,I5,6F8.1,4F8.0,20H LATTICE ACCEPTED.  )"};
  static const layout::Format notes1{
      "(///47H0***  NOTES  ***    THE SUBROUTINE ** THREED **,50HCOLLECTS TOO MANY LATTICES (BETTER TOO MANY THAN "
      "T,12HOO LITTLE). /50H SOME OF THESE MUST BE DISCARDED BECAUSE THE LATTI,50HCE IS IMPOSSIBLE (E.G.CONTAINS "
      "NEGATIVE Q-VALUES),/50H OTHERS MUST BE DISCARDED BECAUSE THE ALLEGED SYMM,50HETRY REDUCES THE RECIPROCAL CELL "
      "EDGES BELOW THE  /50H MINIMUM ALLOWED.                                 )"};
  static const layout::Format notes2{
      "(50H     AFTER NORMALISING, SOME LATTICES TURN OUT TO ,50HBE THE SAME. ONLY ONE OF THESE IS RETAINED. THESE "
      "/50H LATTICES ARE INDICATED.                          /50H     FINALLY, THE PROGRAM TRIES TO INDEX THE "
      "PATTE,52HRN WITH THESE LATTICES AND REFINES THEIR PARAMETERS./50H IF A LATTICE DOES NOT INDEX ENOUGH LINES OR "
      "IF IT,51HS FIGURE OF MERIT IS BELOW ALL HOPE FOR IMPROVEMENT/50H THAT LATTICE IS DROPPED TOO.                     "
      ")"};
  static const layout::Format noneAccepted{
      "(/52H NOT ONE ACCEPTABLE LATTICE HAS BEEN FOUND FOR THIS ,52H PROBLEM. USUALLY THIS MEANS THAT YOUR DATA ARE "
      "NOT /50H GOOD ENOUGH. YOU MIGHT ALSO TRY OTHER PARAMETERS./50H0THIS PROBLEM IS SKIPPED.                         )"};
  auto& L = ws.LINES;
  auto& CEL = L.CEL;
  auto& R = ws.ROST.ROSTER;
  const auto& P = ws.PARAMS;
  const int IOUT = L.IOUT, ISUM = ws.ZONES.ISUM;
  int K = 0;

  // Phase A: lattices from the zone combinations, normalised, duplicates dropped.
  int NLAT = 0;
  // With ZSKIP set the caller supplies the lattices in the first NR rows, and they go to
  // refinement without the normalising and duplicate check of this phase.
  if (!ZSKIP) {
    core::NTEST(NTST, K = 5);
    THREED();
    layout::write(IOUT, possibleHead, ws.CARDS.TITLE);
    const int last = std::min(ws.ROST.LINCO + 4, kRosterRows);
    for (int k = 1; k <= last; ++k) {
      if (R(k, kHits) < 1.0f) continue;
      ++NLAT;
      // NLAT never runs ahead of k, so closing the gaps in place overwrites no row still to be
      // read: if rows 1 and 3 have hits, row 3 moves to row 2.
      for (int c = 1; c <= 8; ++c) R(NLAT, c) = R(k, c);
      layout::write(IOUT, possibleRow, NLAT, R.row(NLAT, 1, 8));
    }
    core::TIMER(K = 5);
    core::NTEST(NTST, K = 6);
    if (NLAT == 0) {
      layout::write(ISUM, noneScreen);
      layout::write(IOUT, noneFound);
      return;
    }
    for (int i = 1; i <= NLAT; ++i) {
      for (int c = 1; c <= 8; ++c) CEL(c) = R(i, c);
      NORM3();
      for (int c = 1; c <= 8; ++c) R(i, c) = CEL(c);
      // Only earlier rows are compared, because the later ones are not normalised yet and the same
      // lattice could still look different there.
      for (int j = 1; j < i; ++j) {
        float S = 0.0f;
        for (int c = 1; c <= 6; ++c) S = S + std::fabs(R(j, c) - R(i, c));
        if (S > P.EQLIM) continue;
        // the same lattice: the one with fewer hits goes, the later one on a tie
        if (R(j, kHits) < R(i, kHits)) {
          // Zero hits mark the duplicate for both later phases. The Bravais column is free until
          // refinement, so it lends its place to the survivor's pedigree, which still sits in the
          // merit column and is printed as the lattice this one equals. With 12 hits in row j and
          // 15 in row i, row j goes.
          R(j, kHits) = 0.0f;
          R(j, kBravais) = R(i, kMerit);
        } else {
          R(i, kHits) = 0.0f;
          R(i, kBravais) = R(j, kMerit);
        }
      }
    }
  } else {
    NLAT = std::clamp(NR, 0, kRosterRows);
  }

  // Phase B: trial refinement, normalised again until the lattice settles.
  core::TIMER(K = 6);
  ZSKIP = false;
  core::NTEST(NTST, K = 7);
  for (int i = 1; i <= NLAT; ++i) {
    // Impossible lattices and duplicates are passed over with their marks intact, so phase C can
    // still tell why each was dropped.
    if (!(R(i, 1) >= P.EQLIM && R(i, kHits) >= P.EQLIM)) continue;
    if (ws.PARAMS.TESTO) layout::write(IOUT, refining, i);
    int NNORM = 0;
    for (int c = 1; c <= 10; ++c) CEL(c) = R(i, c);
    // The pedigree must leave the merit column before the loop, which reads a figure of merit
    // there after REFPAR.
    CEL(kPedigree) = CEL(kMerit);
    int NSOL = 0;
    bool all = false;
    for (;;) {
      // a fresh refinement that also settles the centring
      CEL(kHits) = 0.0f;
      // The shift is shared state; without the reset a round would begin with the one left by the
      // previous round or lattice.
      ws.ANGLES.ZSHIFT = 0.0f;
      refine::REFPAR(NSOL, all);
      // A lattice this poor is not worth normalising again. Its hits and merit are still stored
      // below, and phase C judges them.
      if (CEL(kHits) < PRNTLN || CEL(kMerit) < PRNTMR) break;
      float copy[6];
      // NORM3 works on CEL in place, so the refined constants are kept to measure how far it moves
      // them.
      for (int c = 1; c <= 6; ++c) copy[c - 1] = CEL(c);
      NORM3();
      ++NNORM;
      // NORM3 rejects by setting CEL(1) to 0; the row then takes that zero and is listed as
      // discarded.
      if (CEL(1) < P.QLOW) break;
      float d = 0.0f;
      for (int c = 1; c <= 6; ++c) d = d + std::fabs(CEL(c) - copy[c - 1]);
      // With kMaxNorm at 3 the fourth normalisation ends the loop, which bounds a lattice that
      // REFPAR and NORM3 keep changing in turn.
      if (NNORM > kMaxNorm) {
        layout::write(IOUT, switches, i, CEL.range(1, 10));
        layout::write(ISUM, switches, i, CEL.range(1, 10));
        break;
      }
      // A summed change of at most 0.1 counts as settled. A larger one means the axes were
      // rewritten, so the constants, hits and merit have to be refined anew in the new setting.
      if (!(d > 0.1f)) break;
    }
    for (int c = 1; c <= 10; ++c) R(i, c) = CEL(c);
    R(i, kShift) = ws.ANGLES.ZSHIFT;
  }

  // Phase C: verdicts; the accepted lattices move to the head of the roster.
  NR = 0;
  const bool INTERM = ws.PARAMS.INTERM;
  if (INTERM) layout::write(IOUT, reducedHead, ws.CARDS.TITLE);
  for (int i = 1; i <= NLAT; ++i) {
    // The order of the tests matters: a lattice rejected by NORM3 may still have hits and merit
    // from its last refinement, so its first constant is looked at before them.
    if (R(i, 1) <= P.EQLIM) {
      if (INTERM) layout::write(IOUT, discarded, i, R.row(i, 1, 6), R(i, kMerit));
    } else if (R(i, kHits) <= P.EQLIM) {
      if (INTERM) layout::write(IOUT, sameAs, i, R.row(i, 1, 9));
    } else if (R(i, kHits) <= PRNTLN) {
      if (INTERM) layout::write(IOUT, fewLines, i, R.row(i, 1, 10));
    } else if (R(i, kMerit) <= PRNTMR) {
      if (INTERM) layout::write(IOUT, lowMerit, i, R.row(i, 1, 10));
    } else {
      ++NR;
      // NR is at most i, so no unjudged row is overwritten: accepted rows 2 and 5 become 1 and 2.
      // The listing still shows the old serial i beside the moved row. INTERM governs the printing
      // alone, not this move.
      for (int c = 1; c <= 12; ++c) R(NR, c) = R(i, c);
      if (INTERM) layout::write(IOUT, accepted, i, R.row(NR, 1, 10));
    }
  }
  if (INTERM) {
    layout::write(IOUT, notes1);
    layout::write(IOUT, notes2);
  }
  core::TIMER(K = 7);
  // Sent before the test for zero, so an observer also hears of a search that accepted nothing.
  core::notify(core::Event::LatticesJudged, NR);
  // This return skips the solution phases and leaves NRUN as the caller set it.
  if (NR == 0) {
    layout::write(ISUM, noneScreen);
    layout::write(IOUT, noneAccepted);
    return;
  }
  solution_phases(ZSKIP, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST, NRUN);
}

}  // namespace qir::lattices
