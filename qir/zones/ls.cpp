// LS: one least-squares step of a zone on Q, with its point table, line flags and optional map.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"
#include "qir/zones/zone_points.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
float det3(float a11, float a12, float a13, float a21, float a22, float a23, float a31, float a32, float a33) {
  return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
}
}  // namespace

void LS(bool& PR, float& A, float& B, float& F, float& ZS, float& QMAX, int& K) {
  (void)ZS;  // the zero shift belongs to LSTET
  static const layout::Format input{"(' INPUT LS:   ZONE ',I3,3E14.4)"};
  static const layout::Format map_heading{
      "(10H0 ZONE NR ,I2,27H PRINTED OUT FOR INSPECTION/42H   *A*  UP THE PAGE,  *B* ACROSS THE  PAGE)"};
  static const layout::Format not_refined{"(' ZONE ',I3,'  NOT REFINED')"};
  static const layout::Format refined{"(5H ZONE,I3,'  AFTER REFINEMENT (LS)',3E14.4)"};
  static const layout::Format indexed{"(1H0,I3,21H LINES FROM THE FIRST,I3,' ARE INDEXED BY THIS ZONE.')"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  auto& R = ws.ROST;
  const int IOUT = L.IOUT;

  // normal equations of (A, B, F), indexed from 1
  float N[4][4] = {};
  float RH[4] = {};
  clear_points();
  if (P.TESTO) layout::write(IOUT, input, K, A, B, F);

  const ZoneBox box = zone_box(QMAX, A, B, F);
  const int NP = box.NP;
  if (PR) layout::write(IOUT, map_heading, K);

  // a point is matched by the lowest line whose Q window holds it, and by that one only
  auto match = [&](float Qc) {
    for (int n = 1; n <= L.NLIN; ++n) {
      if (P.QHI(n) < Qc) continue;
      if (P.QLO(n) > Qc) break;
      return n;
    }
    return 0;
  };
  auto take = [&](int h, int k, int n, float Qc) {
    const float d[4] = {0.0f, static_cast<float>(h * h), static_cast<float>(k * k), static_cast<float>(h * k)};
    const float res = L.QOBS(n) - Qc;
    for (int i = 1; i <= NP; ++i) {
      for (int j = 1; j <= NP; ++j) N[i][j] = N[i][j] + d[i] * d[j];
      RH[i] = RH[i] + d[i] * res;
    }
  };
  zone_points(PR, box, A, B, F, QMAX, match, take);

  finish_points(IOUT);

  // Cramer's rule; a determinant that is not a number counts as singular
  if (NP == 2) {
    const float D = N[1][1] * N[2][2] - N[2][1] * N[1][2];
    if (!(std::fabs(D) >= 0.1f)) {
      if (P.TESTO) layout::write(IOUT, not_refined, K);
      return;
    }
    A = A + (RH[1] * N[2][2] - RH[2] * N[1][2]) / D;
    B = B + (N[1][1] * RH[2] - N[2][1] * RH[1]) / D;
  } else {
    const float D = det3(N[1][1], N[1][2], N[1][3], N[2][1], N[2][2], N[2][3], N[3][1], N[3][2], N[3][3]);
    if (!(std::fabs(D) >= 1.0f)) {
      if (PR) layout::write(IOUT, not_refined, K);
      return;
    }
    const float D1 = det3(RH[1], N[1][2], N[1][3], RH[2], N[2][2], N[2][3], RH[3], N[3][2], N[3][3]);
    const float D2 = det3(N[1][1], RH[1], N[1][3], N[2][1], RH[2], N[2][3], N[3][1], RH[3], N[3][3]);
    const float D3 = det3(N[1][1], N[1][2], RH[1], N[2][1], N[2][2], RH[2], N[3][1], N[3][2], RH[3]);
    A = A + D1 / D;
    B = B + D2 / D;
    F = F + D3 / D;
  }
  if (P.TESTO || PR) layout::write(IOUT, refined, K, A, B, F);
  if (P.TESTO) layout::write(IOUT, indexed, R.NINDX, R.NQ2);
}

}  // namespace qir::zones
