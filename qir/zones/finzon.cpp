// FINZON: trial cross terms for a pair of lines, by a histogram of the F values the observed lines ask for.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
// Highest index along B: a seed with B near zero (a user's line combination) must not run away.
constexpr float kMaxK = 1000.0f;
}  // namespace

void FINZON(float& QA, float& QB) {
  static const layout::Format too_small{"(37H0ARRAY ITL TOO SMALL, SIZE SHOULD BE ,I4)"};
  static const layout::Format non_standard{
      "(1H+,40X,26H NON-STANDARD ZONE SEARCH ,2F7.1,12H /H/ FROM 1-,I1,10H K FROM 1-,I1,23H MINIMUM NUMBER OF "
      "HITS,I3)"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  auto& ITL = thread_ws().HIST.ITL;  // the histogram loops: keep the address in a register
  ITL.fill(0);
  for (int j = 1; j <= 10; ++j) L.CEL(j) = 0.0f;
  const int NLIN = L.NLIN;
  if (NLIN < 1) return;

  // S bins per Q-unit of F, each W wide
  const float S = 6.0f / P.TOL2;
  const float W = 1.0f / S;
  // a zone needs F^2 < 4AB; 1.95 stays just inside
  float FMAX = 1.95f * std::sqrt(QA * QB);
  if (!(FMAX >= 0.0f)) FMAX = 0.0f;
  const float XBIN = FMAX * S;
  int NBIN = XBIN < 2.0e9f ? static_cast<int>(std::lround(XBIN)) : 2000000000;
  if (NBIN > 5000) {
    if (P.INTERM) layout::write(L.IOUT, too_small, NBIN);
    NBIN = 5000;
  }

  int MH = 2, MK = 2;
  const float QLAST = L.QOBS(NLIN);
  if (4.0f * (QA + QB + FMAX) > QLAST) {
    // the point (2, 2) may lie beyond the observed range
    const float xh = std::sqrt(QLAST / QA);
    MH = xh >= 0.0f ? static_cast<int>(std::min(xh, 4.0f)) : 0;
    const float xk = std::sqrt(QLAST / QB);
    MK = xk >= 0.0f ? static_cast<int>(std::min(xk, kMaxK)) : 0;
    const int MINHIT = (4 * MH * MK) / 5;
    if (!(MH == 2 && MK == 2) && P.TESTO) layout::write(L.IOUT, non_standard, QA, QB, MH, MK, MINHIT);
  }

  // one vote per (h, k) and line for |F| = |Q - h^2 A - k^2 B| / hk
  for (int h = 1; h <= MH; ++h) {
    for (int k = 1; k <= MK; ++k) {
      const float hh = static_cast<float>(h * h);
      const float kk = static_cast<float>(k * k);
      const float hk = static_cast<float>(h * k);
      for (int n = 1; n <= NLIN; ++n) {
        const float x = std::fabs(L.QOBS(n) - hh * QA - kk * QB) * S / hk;
        if (!(x <= static_cast<float>(NBIN) + 0.5f)) continue;
        const long bin = std::lround(x);
        if (bin <= NBIN) ITL(static_cast<int>(bin)) += 1;
      }
    }
  }

  // F within EQLIM of zero counts as F = 0, doubled: (h, k) and (h, -k) give one line there
  NBIN = NBIN - 6;
  const float XW = P.EQLIM * S;
  int NW = XW < 5000.0f ? static_cast<int>(std::lround(XW)) : 5000;
  if (NW == 0) NW = 1;
  NW = std::clamp(NW, 1, 5000);
  int fold = 0;
  for (int i = 0; i <= NW; ++i) fold += ITL(i);
  ITL(0) = 2 * fold;

  // ranked candidates; place 10 takes the entry pushed out of place 9
  int LH[11] = {};
  float LF[11] = {};
  LH[1] = ITL(0);
  LF[1] = 0.0f;
  int NL = 1;
  int THR = 1;
  const int NWIN = (NBIN - NW + 2) / 2;
  for (int w = 0; w < NWIN; ++w) {
    const int s = NW + 2 * w;
    int SUM = 0;
    int ISUM = 0;
    for (int i = s; i <= s + 5; ++i) {
      SUM += ITL(i);
      ISUM += i * ITL(i);
    }
    if (SUM <= THR) continue;
    const float FM = W * static_cast<float>(ISUM) / static_cast<float>(SUM);
    // an equal count keeps its place above the new entry
    int m = 1;
    while (m <= NL + 1 && LH[m] >= SUM) ++m;
    if (m > NL + 1) continue;
    for (int q = NL; q >= m; --q) {
      LH[q + 1] = LH[q];
      LF[q + 1] = LF[q];
    }
    LH[m] = SUM;
    LF[m] = FM;
    THR = std::max(THR, LH[9]);
    NL = std::min(NL + 1, 9);
  }

  // report, merging candidates closer than EQLIM into the better one; the last place is never reported
  int NOUT = 0;
  for (int m = 1; m <= NL - 1; ++m) {
    float FM = LF[m];
    for (int q = m + 1; q <= NL; ++q) {
      if (std::fabs(LF[q] - FM) < P.EQLIM) {
        FM = (LF[q] + FM) / 2.0f;
        LF[q] = 100000.0f;
      }
    }
    if (FM < 10000.0f) {
      NOUT = NOUT + 1;
      L.CEL(NOUT) = FM;
      L.CEL(5 + NOUT) = static_cast<float>(LH[m]);
      if (NOUT == 5) return;
    }
  }
}

}  // namespace qir::zones
