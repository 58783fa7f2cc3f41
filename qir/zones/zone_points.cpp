// The index box, chance values and point-table printout shared by the zone least squares LS and LSTET.
#include "qir/zones/zone_points.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "layout/units.h"
#include "qir/core/workspace.h"

namespace qir::zones {
namespace {
// Nearest integer to sqrt(QMAX/X), at most 8 (0 for a limit that is not a number).
int index_limit(float QMAX, float X) {
  const float r = std::sqrt(QMAX / X);
  if (!(r >= 0.0f)) return 0;
  return r < 8.5f ? static_cast<int>(std::lround(r)) : 8;
}
}  // namespace

ZoneBox zone_box(float QMAX, float A, float B, float& F) {
  ZoneBox b{index_limit(QMAX, A), index_limit(QMAX, B), 0, 2};
  if (F < 0.1f) {
    F = 0.0f;
    ws.ZEVAL.RECTZ = true;
  } else {
    b.HMIN = -b.HMX;
    b.NP = 3;
    ws.ZEVAL.RECTZ = false;
  }
  return b;
}

void clear_points() {
  ws.ZEVAL.EVAL.fill(0.0f);
  ws.ROST.INDX.fill(0);
  ws.ROST.NINDX = 0;
}

float chance_value(float Qc) {
  auto& Z = ws.ZEVAL;
  for (int n = 1; n <= ws.LINES.NLIN; ++n)
    if (Qc <= Z.QBOUND(n)) return -Z.PROB(n);
  return 0.0f;
}

void finish_points(int IOUT) {
  static const layout::Format eval_table{"(11H0ARRAY EVAL/(1H ,9E12.3))"};
  auto& Z = ws.ZEVAL;
  auto& R = ws.ROST;
  if (ws.PARAMS.TESTO) {
    std::vector<float> rows;
    for (int h = 8; h >= (Z.RECTZ ? 0 : -8); --h)
      for (int k = 0; k <= 8; ++k) rows.push_back(Z.EVAL(h, k));
    layout::write(IOUT, eval_table, rows);
  }
  const int NQ2 = std::min(R.NQ2, 40);
  for (int n = 1; n <= NQ2; ++n) R.NINDX = R.NINDX + R.INDX(n);
}

}  // namespace qir::zones
