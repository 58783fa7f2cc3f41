// CRITER: reliability figure of a zone from its point table, counted per lattice row.
#include <algorithm>
#include <cmath>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {

void CRITER(int& M1, int& M2, bool& CENT, float& QUAL, int& NOBS, int& NCALC) {
  const auto& Z = ws.ZEVAL;
  // a private copy: the six calls for one zone see the same table
  auto P = Z.EVAL;
  QUAL = 1.0f;
  NOBS = 0;
  NCALC = 0;
  const int MS = CENT ? 2 * M1 : 1;
  const int step = CENT ? 2 * M1 : M2;
  // the table holds indices up to 8 only
  const int KL = std::min(M1 * Z.MAXMUL, 8);
  const int HL = std::min(M2 * Z.MAXMUL, 8);
  if (M1 < 1 || step < 1) return;

  // a direction with all its multiples counts once, by its lowest matched order
  auto examine = [&](int s, int kp) {
    if (std::fabs(P(s, kp)) < 1e-30f) return;
    bool found = false;
    for (int n = 1; n <= 8; ++n) {
      if (n * kp > KL || std::abs(n * s) > HL) break;
      float& p = P(n * s, n * kp);
      if (!found && p > 1e-30f) {
        QUAL = QUAL * p;
        found = true;
      }
      p = 0.0f;
    }
    NCALC = NCALC + 1;
    if (found) NOBS = NOBS + 1;
  };

  for (int kp = 0; kp <= KL; kp += M1) {
    int h0 = CENT ? kp % MS : 0;
    if (kp == 0) h0 = step;  // not the origin
    for (int h = h0; h <= HL; h += step) {
      examine(h, kp);
      if (!Z.RECTZ && h > 0) examine(-h, kp);
    }
  }

  // the rows that define the zone prove nothing
  const int D = Z.RECTZ ? 2 : 3;
  NOBS = NOBS - D;
  NCALC = NCALC - D;

  if (4 * NOBS < NCALC) {
    QUAL = 0.01f;
  } else {
    // times C(NCALC, NOBS), one factor at a time
    int m = NOBS;
    if (2 * NOBS > NCALC) m = NCALC - NOBS;
    for (int t = 0; t <= m - 1; ++t) QUAL = static_cast<float>(NCALC - t) * QUAL / static_cast<float>(t + 1);
    QUAL = 1.0f / QUAL;
  }
  if (QUAL > 1E10f) QUAL = 9.999E9f;
}

}  // namespace qir::zones
