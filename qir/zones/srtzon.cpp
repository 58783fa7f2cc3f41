// SRTZON: orders the zone table, drops near-duplicates and keeps the zones the pairing will use.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
// Every one of the nine columns moves, so a zone's constants stay with its figures and counts; i
// equal to p leaves the row unchanged.
void swap_rows(int i, int p) {
  auto& ZON = ws.ZONES.ZON;
  for (int j = 1; j <= 9; ++j) std::swap(ZON(i, j), ZON(p, j));
}
}  // namespace

// NZ enters as the number of filled rows and leaves as the number kept, and ZON is reordered in
// place, so row numbers held from before the call no longer apply.
void SRTZON(int& KEY, int& NZ, int& NZ2) {
  static const layout::Format order_heading{
      "(1H1,20X,A80/1H ,40(3H---)/'0ZONES AFTER EVALUATION, IN DESCENDING ORDER OF ',' RELIABILITY'///' NEWNR    A  "
      "     B     FMAAS       QUALITY   OLDNR CENTER ',' NOBS  NCALC  ZEROSHIFT'/)"};
  static const layout::Format zone_row{"(1H ,I4,3F8.1,2X,F14.1,4F6.0,F10.4)"};
  static const layout::Format selected_heading{
      "(1H1,20X,A80/1H ,40(3H---)/38H0ZONES SELECTED FOR FURTHER REFINEMENT///' NEWNR    A       B     FMAAS       "
      "QUALITY   OLDNR CENTER ',' NOBS  NCALC  ZEROSHIFT ')"};
  static const layout::Format note{
      "(////47H NOTE--SOME OF THESE ZONES ARE PROBABLY CORRECT,56H EVEN IF THE PROGRAM FAILS TO BUILD A PLAUSIBLE "
      "LATTICE ,11H FROM THEM.)"};
  const auto& P = ws.PARAMS;
  auto& ZN = ws.ZONES;
  auto& ZON = ZN.ZON;
  const int IOUT = ws.LINES.IOUT;
  NZ = std::clamp(NZ, 0, 200);

  if (P.INTERM) layout::write(IOUT, order_heading, ws.CARDS.TITLE);
  // Selection sort, largest KEY value first. Row i is final once swapped, so it can be printed in
  // the same pass.
  for (int i = 1; i <= NZ; ++i) {
    int p = i;
    for (int m = i + 1; m <= NZ; ++m)
      if (ZON(m, KEY) > ZON(p, KEY)) p = m;
    swap_rows(i, p);
    if (P.INTERM) layout::write(IOUT, zone_row, i, ZON.row(i, 1, 8), ZON(i, kZoneShift) * ZN.TDEG);
  }

  if (KEY != 7) {
    // sorted, so the better of two near-equal zones stays
    int M = NZ > 0 ? 1 : 0;
    for (int i = 2; i <= NZ; ++i) {
      bool dup = false;
      // Compares only with rows already kept. With EQLIM at 0.5, differences of 0.1, 0.1 and 0.2
      // add up to 0.4 and drop the zone.
      for (int m = 1; m <= M && !dup; ++m)
        dup = std::fabs(ZON(i, kZoneA) - ZON(m, kZoneA)) + std::fabs(ZON(i, kZoneB) - ZON(m, kZoneB)) +
                  std::fabs(ZON(i, kZoneF) - ZON(m, kZoneF)) <
              P.EQLIM;
      if (dup) continue;
      M = M + 1;
      // M never passes i, so this copy cannot overwrite a row still to be examined.
      for (int j = 1; j <= 9; ++j) ZON(M, j) = ZON(i, j);
    }
    // Row M + 1 may still hold a dropped or moved zone, so its A is cleared; a full table has no
    // such row.
    if (M < 200) ZON(M + 1, kZoneA) = 0.0f;
    NZ = std::min(M, NZ2 + 2);
  } else {
    // a zone moves up when it explains as many rows with fewer calculated ones; the passes are bounded
    // because each exchange removes one such inversion
    const int max_passes = NZ * NZ + 2;
    for (int pass = 1; pass <= max_passes; ++pass) {
      bool exchanged = false;
      for (int i = 1; i <= NZ - 1; ++i) {
        // Counts are stored as floats, hence the 0.1 margins. A zone with 12 observed and 20
        // calculated rows sinks below one with 12 and 17, but one with 13 and 20 stays above it.
        if (ZON(i, kNobs) - ZON(i + 1, kNobs) <= 0.1f && ZON(i, kNcalc) - ZON(i + 1, kNcalc) > 0.1f) {
          swap_rows(i, i + 1);
          exchanged = true;
        }
      }
      if (!exchanged) break;
    }
    NZ = std::min(NZ, NZ2 + 2);
  }
  // An NZ2 below -2 would otherwise leave a negative count.
  NZ = std::max(NZ, 0);

  layout::write(IOUT, selected_heading, ws.CARDS.TITLE);
  layout::OutList rows;
  for (int k = 1; k <= NZ; ++k) {
    layout::add(rows, k);
    // Number, eight columns and shift make ten values per zone, matching the ten fields of
    // zone_row; a change to one needs the other.
    for (int j = 1; j <= 8; ++j) layout::add(rows, ZON(k, j));
    layout::add(rows, ZON(k, kZoneShift) * ZN.TDEG);
  }
  layout::write_items(zone_row, rows, [IOUT](std::string_view r) { layout::put_record(IOUT, r); });
  layout::write(IOUT, note);
}

}  // namespace qir::zones
