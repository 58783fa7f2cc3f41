// What LS and LSTET share: the index box of a zone, the loop over its points, the chance value of a point,
// the point table's printout.
#pragma once

#include "qir/core/core.h"
#include "qir/core/workspace.h"

namespace qir::zones {

// Index limits of a zone's points up to QMAX; a cross term below 0.1 makes the zone rectangular (F = 0, RECTZ).
struct ZoneBox {
  int HMX;   // largest h
  int KMX;   // largest k
  int HMIN;  // smallest h: 0 for a rectangular zone, else -HMX
  int NP;    // zone constants refined: 2 (A, B) or 3 (A, B, F)
};
ZoneBox zone_box(float QMAX, float A, float B, float& F);

// Clears EVAL, INDX and NINDX before a zone's points are tabulated.
void clear_points();

// EVAL of a calculated point at Qc: minus the chance probability of the Q-region it falls in (0 beyond the last).
float chance_value(float Qc);

// The points (h, k) of the zone up to QMAX, row by row, each in its cell of the map when PR is set. EVAL gets
// each point's chance value, negated when `match(Qc)` names the line n (0: none) that matches the point; the
// line is flagged in INDX and `take(h, k, n, Qc)` adds the match to the normal equations.
template <class Match, class Take>
void zone_points(bool PR, const ZoneBox& box, float A, float B, float F, float QMAX, Match match, Take take) {
  for (int h = box.HMIN; h <= box.HMX; ++h) {
    int col = 0;
    float Qc = 0.0f;
    for (int k = 0; k <= box.KMX; ++k) {
      col = col + 1;
      // the origin and the negative A axis mirror points already taken
      if (h <= 0 && k == 0) continue;
      Qc = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B + static_cast<float>(h * k) * F;
      if (Qc > QMAX) break;
      if (PR) {
        int mode = 0;
        core::WRISP(col, Qc, mode);
      }
      float& e = ws.ZEVAL.EVAL(h, k);
      e = chance_value(Qc);
      const int n = match(Qc);
      if (n == 0) continue;
      ws.ROST.INDX(n) = 1;
      e = -e;
      if (PR) {
        int mode = 1;
        core::WRISP(col, Qc, mode);
      }
      take(h, k, n, Qc);
    }
    if (PR) {
      int mode = 2;
      core::WRISP(col, Qc, mode);
    }
  }
}

// After the points: the EVAL printout under TESTO, and NINDX from the first NQ2 flags.
void finish_points(int IOUT);

}  // namespace qir::zones
