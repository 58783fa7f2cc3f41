// What LS and LSTET share: the index box of a zone, the chance value of a point, the point table's printout.
#pragma once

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

// After the points: the EVAL printout under TESTO, and NINDX from the first NQ2 flags.
void finish_points(int IOUT);

}  // namespace qir::zones
