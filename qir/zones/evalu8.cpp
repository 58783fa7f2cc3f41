// EVALU8: evaluates one zone in place: standard form, refinement, doubled and centred forms, figure, zero shift.
#include <string_view>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
// The six reformulations, judged on the quarter zone: steps along k' and h', centred or not.
struct Reform {
  int M1, M2;
  bool cent;
};
constexpr Reform kReforms[7] = {{0, 0, false}, {1, 1, false}, {1, 2, false}, {2, 1, false},
                                {2, 2, false}, {1, 1, true},  {2, 2, true}};
}  // namespace

void EVALU8(int& K, int& MODE) {
  static const layout::Format original{"(10H1 ZONE NR ,I4,21H     ORIGINAL  VALUES,3F10.2,F8.4)"};
  static const layout::Format reformulated{"(21H ZONE REFORMULATED   ,3F10.2,F8.4)"};
  static const layout::Format centered_skew{"(43H0A CENTERED SKEW ZONE HAS BEEN REFORMULATED,3F10.2,I4)"};
  static const layout::Format probability{"(1H+,90X,12HPROBABILITY ,E12.3)"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  auto& ZN = ws.ZONES;
  auto& ZON = ZN.ZON;
  const int IOUT = L.IOUT;

  float A = ZON(K, kZoneA), B = ZON(K, kZoneB), F = ZON(K, kZoneF), QUAL = ZON(K, kQuality), CENTER = ZON(K, kCenter);
  float ZS = 0.0f;
  bool restart_left = true;  // one re-evaluation of a centred skew zone
  layout::Table<float, 1, 6> QF;
  layout::Table<int, 1, 6> NO, NC;
  int best = 4;

  auto store = [&] {
    ZON(K, kZoneA) = A;
    ZON(K, kZoneB) = B;
    ZON(K, kZoneF) = F;
    ZON(K, kQuality) = QUAL;
    ZON(K, kCenter) = CENTER;
    ZON(K, kZoneShift) = ZS;
  };

  for (;;) {
    bool PR = P.TESTO || (MODE == 2 && P.INTERM);
    if (PR) layout::write(IOUT, original, K, A, B, F, ZS * ZN.TDEG);
    NORM(A, B, F);
    if (A < P.QLOW) return store();
    // the points up to about (4, 4)
    float QMAXZ = 16.5f * (A + B + F);
    if (QMAXZ > P.QHI(L.NLIN)) QMAXZ = P.QHI(L.NLIN);

    if (MODE == 2) {
      LS(PR, A, B, F, ZS, QMAXZ, K);
      return store();
    }
    if (MODE == 3) {
      // only the zero shift is kept
      LSTET(PR, A, B, F, ZS, QMAXZ, K);
      ZON(K, kZoneShift) = ZS;
      return;
    }

    LS(PR, A, B, F, ZS, QMAXZ, K);
    NORM(A, B, F);
    if (P.TESTO) layout::write(IOUT, reformulated, A, B, F, ZS * ZN.TDEG);
    if (A < P.QLOW) return store();

    // the quarter zone holds the points (2h, 2k) of the zone and every coarser reformulation
    A = A / 4.0f;
    B = B / 4.0f;
    F = F / 4.0f;
    LS(PR, A, B, F, ZS, QMAXZ, K);
    for (int c = 1; c <= 6; ++c) {
      int M1 = kReforms[c].M1, M2 = kReforms[c].M2;
      bool cent = kReforms[c].cent;
      CRITER(M1, M2, cent, QF(c), NO(c), NC(c));
    }
    // a reformulation must beat the unchanged zone ten times over
    best = 4;
    float T = 10.0f * QF(4);
    for (int c = 1; c <= 6; ++c) {
      if (QF(c) > T) {
        best = c;
        T = QF(c);
      }
    }
    CENTER = 0.0f;
    if (P.TESTO) TEXT1(best, QF, NO, NC);
    switch (best) {
      case 2:
        A = A * 4.0f;
        F = F * 2.0f;
        break;
      case 3:
        B = B * 4.0f;
        F = F * 2.0f;
        break;
      case 4:
        A = A * 4.0f;
        B = B * 4.0f;
        F = F * 4.0f;
        break;
      case 5:
        CENTER = 1.0f;
        break;
      case 6:
        CENTER = 1.0f;
        A = A * 4.0f;
        B = B * 4.0f;
        F = F * 4.0f;
        break;
      default:
        break;
    }

    if (F >= 0.01f && CENTER >= 0.5f) {
      // a centred skew zone: the diagonals of the centred cell make a primitive one
      const float A1 = A + B - F;
      const float B1 = A + B + F;
      const float F1 = 2.0f * (B - A);
      A = A1;
      B = B1;
      F = F1;
      if (P.TESTO) layout::write(IOUT, centered_skew, A, B, F, K);
      if (restart_left) {
        restart_left = false;
        continue;
      }
    }
    if (A < P.QLOW) return store();
    LS(PR, A, B, F, ZS, QMAXZ, K);
    QUAL = QF(best);
    ZON(K, kNobs) = static_cast<float>(NO(best));
    ZON(K, kNcalc) = static_cast<float>(NC(best));
    NORM(A, B, F);
    if (P.TESTO) layout::write(IOUT, probability, QUAL);
    return store();
  }
}

}  // namespace qir::zones
