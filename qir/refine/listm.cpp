// LISTM: the observed and calculated lines of a lattice merged in order of Q.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "layout/units.h"
#include "qir/refine/refine.h"
#include "qir/core/workspace.h"

namespace qir::refine {
namespace {
// Has to equal the constant of the same name in refine.cpp, under which generate fills the store.
constexpr int kStore = 200;
}  // namespace

void LISTM() {
  static const layout::Format reportHead{
      "(52H0LIST OF ALL OBSERVED AND CALCULATED LINES UP TO AND,14H INCLUDING THE,I4,3HST./34H IF THE TWOTHETAS "
      "DIFFER MORE THAN,F6.3,37H  DEGREES, A BLANK LINE IS INSERTED. )"};
  static const layout::Format reportColumns{"(45H0  TWOTHETA       D       H   K   L     Q    )"};
  static const layout::Format screenHead{
      "(///5X,16('***')/5X,'*   USE THE LIST TO FIND SYSTEMATIC ABSENCES   *'/5X,16('***')//' LIST OF ALL OBSERVED "
      "AND CALCULATED LINES UP TO THE',I4,3HST./34H IF THE TWOTHETAS DIFFER MORE THAN,F6.3,'  DEGREES, '/' A BLANK "
      "LINE IS INSERTED. '//45H   TWOTHETA       D       H   K   L     Q    )"};
  static const layout::Format blank{"(3X)"};
  static const layout::Format calculated{"(1H ,F10.2,F10.3,2X,3I4,F8.1)"};
  static const layout::Format unindexed{"(1H ,F10.2,F10.3,14H     *OBSERVED,F8.1,5X,A2,'  XXXXXXXX')"};
  static const layout::Format observed{"(1H ,F10.2,F10.3,14H     *OBSERVED,F8.1,5X,A2)"};
  static const layout::Format incomplete{
      "(/' ** ONLY THE FIRST',I4,' OF THE',I6,' CALCULATED LINES COULD BE STORED, THE LIST IS INCOMPLETE **')"};
  auto& L = ws.LINES;
  auto& RB = ws.REFBLK;
  const auto& P = ws.PARAMS;
  const auto& Z = ws.ZONES;
  const int IOUT = L.IOUT, ISUM = Z.ISUM;
  // the store holds 200 lines; any beyond were counted but not kept
  const int ncal = std::clamp(RB.NCTOT, 0, kStore);

  // selection sort on Q; of equal values the last is taken
  for (int j = 1; j <= ncal; ++j) {
    float qmin = 1.0E6f;
    int at = j;
    for (int q = j; q <= ncal; ++q)
      if (RB.QCAL(q) <= qmin) {
        qmin = RB.QCAL(q);
        at = q;
      }
    // The indices move with their Q, or a line would be printed with the h, k, l of another.
    std::swap(RB.QCAL(at), RB.QCAL(j));
    std::swap(RB.IHC(at), RB.IHC(j));
    std::swap(RB.IKC(at), RB.IKC(j));
    std::swap(RB.ILC(at), RB.ILC(j));
  }

  layout::write(IOUT, reportHead, RB.NLUSE, P.TOLG);
  layout::write(IOUT, reportColumns);
  layout::write(ISUM, screenHead, RB.NLUSE, P.TOLG);
  // With NCTOT = 250 the notice reads 200 of 250. The stored lines are the first generated, not
  // those of lowest Q, so lines may be lacking anywhere in the list.
  if (RB.NCTOT > kStore) {
    layout::write(IOUT, incomplete, kStore, RB.NCTOT);
    layout::write(ISUM, incomplete, kStore, RB.NCTOT);
  }

  int i = 1, j = 1;
  float p = 0.0f;
  // a gap of more than TOLG opens a new block
  auto gap = [&](float tt) {
    if (tt - p > P.TOLG) {
      layout::write(IOUT, blank);
      layout::write(ISUM, blank);
    }
    p = tt;
  };
  for (;;) {
    // The comparison is strict, so on equal Q the calculated line goes first: against QOBS 400.0,
    // a QCAL of 400.0 is printed before it and one of 400.5 after it.
    if (i <= RB.NLUSE && (j > ncal || RB.QCAL(j) > L.QOBS(i))) {
      const float th = ws.ANGLES.THETA(i);
      const float tt = th * Z.TDEG;
      const float d = P.WAVEL / (2.0f * std::sin(th));
      // Q is 10000/d^2: d = 5 gives 400.
      const float q = (100.0f / d) * (100.0f / d);
      gap(tt);
      const auto& f = ws.SYMTAB.NCAND(i) == 0 ? unindexed : observed;
      layout::write(IOUT, f, tt, d, q, ws.MARKS.ICODE(i));
      layout::write(ISUM, f, tt, d, q, ws.MARKS.ICODE(i));
      ++i;
    } else if (j <= ncal) {
      const float Q = RB.QCAL(j);
      // sin(theta) = sqrt(Q) lambda / 200
      const float s = std::sqrt(Q) * P.WAVEL / 200.0f;
      const float d = 100.0f / std::sqrt(Q);
      // The arcsine of s by way of atan, so s must be below 1. Q was stored with the zero shift in
      // it, so tt compares directly with the observed two-theta.
      const float th = std::atan(s / std::sqrt(1.0f - s * s));
      const float tt = th * Z.TDEG;
      gap(tt);
      layout::write(IOUT, calculated, tt, d, RB.IHC(j), RB.IKC(j), RB.ILC(j), Q);
      layout::write(ISUM, calculated, tt, d, RB.IHC(j), RB.IKC(j), RB.ILC(j), Q);
      ++j;
    } else {
      break;
    }
  }
}

}  // namespace qir::refine
