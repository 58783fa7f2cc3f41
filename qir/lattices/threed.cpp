// THREED: completes each zone combination into lattices by a histogram of trial D values.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"

namespace qir::lattices {
namespace {
// Combinations the roster holds: rows 4 to 147 with their lattices.
constexpr int kMaxCombinations = 36;
constexpr int kMaxBin = 2500;

// A bin limit, cut to the histogram before it is made an integer.
int bin_limit(float x, bool nearest) {
  if (!(x < static_cast<float>(kMaxBin))) return kMaxBin;
  if (!(x > -static_cast<float>(kMaxBin))) return -kMaxBin;
  return nearest ? static_cast<int>(std::lround(x)) : static_cast<int>(x);
}
}  // namespace

void THREED() {
  static const layout::Format factor{"(32H0TEST OUTPUT FROM  ** THREED ** ,'THE FACTOR F3=',F6.3)"};
  static const layout::Format combination{"(18H0ZONE COMBINATION ,I2,3F8.2,5X,3HXXX,2F8.2,5X,'LIMH=',I4)"};
  static const layout::Format positionHead{"(12H0POSITION NR)"};
  static const layout::Format position{"(1H ,I8,I3)"};
  static const layout::Format candidates{"(20H0ARRAYS SOM AND ISOM/(F11.2,I4))"};
  auto& R = ws.ROST.ROSTER;
  auto& L = ws.LINES;
  const auto& P = ws.PARAMS;
  auto& H = thread_ws().HIST;  // the window loop sums bins: keep the address in a register

  const float F3 = 6.0f / P.TOL3;
  const float DSTEP = P.TOL3 / 6.0f;
  if (P.TESTO) layout::write(L.IOUT, factor, F3);
  const int NC = std::min(ws.ROST.LINCO / 4, kMaxCombinations);
  if (NC <= 0) return;
  int code = 0;
  for (int c = 1; c <= NC; ++c) {
    const int r0 = 4 * c;
    const float A = R(r0, 1), B = R(r0, 2), C = R(r0, 3), E = R(r0, 5), F = R(r0, 6);
    const int previous = code;
    code = static_cast<int>(std::lround(R(r0, kMerit)));
    // Both zones must be positive definite, or the D range is undefined: such a combination gives no lattice.
    const float ab = 4.0f * A * B - F * F;
    const float ac = 4.0f * A * C - E * E;
    if (!(A > 0.0f) || !(ab > 0.0f) || !(ac > 0.0f)) continue;
    const float DW = std::sqrt((F * F - 4.0f * A * B) * (E * E - 4.0f * A * C));
    const int LIMH = bin_limit((DW - E * F) * F3 / (2.05f * A), true);
    if (P.TESTO) layout::write(L.IOUT, combination, code, A, B, C, E, F, LIMH);

    H.ITL.fill(0);
    float SOM[11] = {};
    int ISOM[11] = {};
    float DSEL[11] = {};
    int NSEL[11] = {};
    int NTHR = L.NLIN / 10 + 4;
    int NSOM = 1;
    int pFirst = 0, pLast = 0;
    if (std::fabs(E) + std::fabs(F) <= 1.0f) {
      // Rectangular: the sign of D does not matter, only |D| is counted.
      for (int l = 1; l <= 2; ++l)
        for (int k = 1; k <= 2; ++k)
          for (int h = 0; h <= 2; ++h)
            for (int i = 1; i <= L.NLIN; ++i) {
              const float Q0 = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B +
                               static_cast<float>(l * l) * C;
              const float x = std::fabs(L.QOBS(i) - Q0) * F3 / static_cast<float>(k * l);
              if (!(x < static_cast<float>(kMaxBin) + 1.0f)) continue;
              const int j = static_cast<int>(std::lround(x));
              if (j < LIMH) H.ISOM(j) += 1;
            }
      // D = 0 gets extra weight
      H.ISOM(0) = 2 * (2 * H.ISOM(0) + H.ISOM(1) + H.ISOM(2));
      if (H.ISOM(0) >= NTHR) {
        ISOM[1] = H.ISOM(0);
        SOM[1] = 0.0f;
      }
      pFirst = 2;
      pLast = LIMH - 5;
    } else {
      const int LIMU = bin_limit((E * F + DW) * F3 / (2.05f * A), false);
      for (int l = 1; l <= 2; ++l)
        for (int k = -2; k <= 2; ++k) {
          if (k == 0) continue;
          for (int h = -2; h <= 2; ++h)
            for (int i = 1; i <= L.NLIN; ++i) {
              const float Q0 = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B +
                               static_cast<float>(l * l) * C + static_cast<float>(h * k) * F +
                               static_cast<float>(h * l) * E;
              const float x = (L.QOBS(i) - Q0) * F3 / static_cast<float>(k * l);
              if (!(std::fabs(x) < static_cast<float>(kMaxBin) + 1.0f)) continue;
              const int j = static_cast<int>(std::lround(x));
              if (std::abs(j) <= LIMU) H.ISOM(j) += 1;
            }
        }
      pFirst = -LIMU;
      pLast = LIMU - 5;
    }
    if (P.TESTO) layout::write(L.IOUT, positionHead);

    // Windows of six bins; the best ones, with their centroids, make the candidate list.
    for (int p = pFirst; p <= pLast; ++p) {
      int S = 0;
      for (int q = p; q <= p + 5; ++q) S += H.ISOM(q);
      if (S <= NTHR) continue;
      if (P.TESTO) layout::write(L.IOUT, position, p, S);
      for (int m = 1; m <= NSOM; ++m) {
        if (S <= ISOM[m]) continue;
        for (int q = NSOM; q >= m; --q) {
          ISOM[q + 1] = ISOM[q];
          SOM[q + 1] = SOM[q];
        }
        ISOM[m] = S;
        NSOM = std::min(NSOM + 1, 8);
        int moment = 0;
        for (int q = p; q <= p + 5; ++q) moment += q * H.ISOM(q);
        SOM[m] = DSTEP * static_cast<float>(moment) / static_cast<float>(S);
        break;
      }
      // once four candidates exist, only windows better than the fourth count
      if (ISOM[4] > NTHR) NTHR = ISOM[4];
    }
    if (P.TESTO) {
      layout::OutList items;
      for (int m = 1; m <= NSOM; ++m) {
        layout::add(items, SOM[m]);
        layout::add(items, ISOM[m]);
      }
      layout::write_items(candidates, items, [&](std::string_view rec) { layout::put_record(L.IOUT, rec); });
    }
    if (ISOM[1] < NTHR) continue;

    // near-equal D values are one candidate
    for (int m = 1; m <= NSOM - 1; ++m)
      for (int q = m + 1; q <= NSOM; ++q)
        if (std::fabs(SOM[m] - SOM[q]) <= P.EQLIM && ISOM[q] >= 1) {
          SOM[m] = (static_cast<float>(ISOM[m]) * SOM[m] + static_cast<float>(ISOM[q]) * SOM[q]) /
                   static_cast<float>(ISOM[m] + ISOM[q]);
          ISOM[q] = 0;
        }
    int nsel = 0;
    const int limit = ISOM[1] - 5;
    for (int m = 1; m <= NSOM && nsel < 4; ++m)
      if (ISOM[m] > limit) {
        ++nsel;
        DSEL[nsel] = SOM[m];
        NSEL[nsel] = ISOM[m];
      }
    // a zone paired with itself comes twice in a row: the second gets pedigrees 6 to 9
    const int base = 10 * code + (code == previous ? 5 : 0);
    for (int n = 1; n <= nsel; ++n) {
      const int r = r0 + n - 1;
      for (int col = 1; col <= 6; ++col) R(r, col) = R(r0, col);
      R(r, 4) = DSEL[n];
      R(r, kHits) = static_cast<float>(NSEL[n]);
      R(r, kMerit) = static_cast<float>(base + n);
    }
  }
}

}  // namespace qir::lattices
