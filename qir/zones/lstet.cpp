// LSTET: one least-squares step of a zone and its zero shift on theta, with its point table and optional map.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"
#include "qir/zones/zone_points.h"
#include "qir/zones/zones.h"

namespace qir::zones {

void LSTET(bool& PR, float& A, float& B, float& F, float& ZS, float& QMAX, int& K) {
  static const layout::Format map_heading{
      "(10H0 ZONE NR ,I2,27H PRINTED OUT FOR INSPECTION/42H   *A*  UP THE PAGE,  *B* ACROSS THE  PAGE)"};
  static const layout::Format not_refined{"(' ZONE ',I3,'  NOT REFINED')"};
  static const layout::Format refined{
      "(5H ZONE,I3,18H AFTER REFINEMENT ,3F10.2,'    ZERO SHIFT=',F8.3,' DEGREES TWOTHETA')"};
  static const layout::Format indexed{"(1H0,I3,21H LINES FROM THE FIRST,I3,26H ARE INDEXED BY THIS ZONE )"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  auto& R = ws.ROST;
  auto& G = ws.ANGLES;
  const int IOUT = L.IOUT;

  // normal equations of (ZS, A, B, F), 4 x 4 column by column as MINV wants it
  layout::Table2<float, 1, 4, 1, 4> N;
  float RH[5] = {};
  clear_points();

  const ZoneBox box = zone_box(QMAX, A, B, F);
  const int NP = box.NP;
  if (PR) layout::write(IOUT, map_heading, K);

  // a point is matched by the lowest line whose theta window holds its Bragg angle TC
  float TC = 0.0f;
  auto match = [&](float Qc) {
    TC = core::TETCAL(Qc);
    for (int n = 1; n <= L.NLIN; ++n) {
      if (G.THU(n) < TC) continue;
      if (G.THL(n) > TC) break;
      return n;
    }
    return 0;
  };
  auto take = [&](int h, int k, int n, float) {
    // 10000 dtheta/dQ, from sin^2(theta) = WLSQ4 Q / 10000
    const float f = ws.ZONES.WLSQ4 / std::sin(2.0f * TC);
    const float d[5] = {0.0f, 1.0f, static_cast<float>(h * h) * f, static_cast<float>(k * k) * f,
                        static_cast<float>(h * k) * f};
    const float res = G.THETA(n) - TC;
    for (int i = 1; i <= NP + 1; ++i) {
      for (int j = 1; j <= NP + 1; ++j) N(i, j) = N(i, j) + d[i] * d[j];
      RH[i] = RH[i] + d[i] * res;
    }
  };
  zone_points(PR, box, A, B, F, QMAX, match, take);

  finish_points(IOUT);

  const int n1 = NP + 1;
  const float D = core::invert(N.v, n1, 4);
  // a determinant that is not a number counts as singular
  if (!(std::fabs(D) >= 1E-6f)) {
    if (PR) layout::write(IOUT, not_refined, K);
    return;
  }
  float x[5] = {};
  for (int i = 1; i <= n1; ++i)
    for (int j = 1; j <= n1; ++j) x[i] = x[i] + N(i, j) * RH[j];
  // the model is THETA = theta(Q) + ZS: the shift is set, the constants corrected
  ZS = x[1];
  A = A + 10000.0f * x[2];
  B = B + 10000.0f * x[3];
  if (NP == 3) F = F + 10000.0f * x[4];
  if (PR) layout::write(IOUT, refined, K, A, B, F, ZS * ws.ZONES.TDEG);
  if (P.TESTO) layout::write(IOUT, indexed, R.NINDX, R.NQ2);
}

}  // namespace qir::zones
