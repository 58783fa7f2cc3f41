// NORM: brings a zone to its standard form (A <= B, 0 <= F, rectangular where a finer lattice fits).
#include <cmath>
#include <string_view>
#include <utility>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
// Passes before NORM gives up on a zone that could cycle on an exact tie; the zone stays as the last pass left it.
constexpr int kMaxPasses = 100;
}  // namespace

void NORM(float& A, float& B, float& F) {
  static const layout::Format input{"(15H INPUT OF NORM ,3F10.2)"};
  static const layout::Format output{"(1H+,50X,8H OUTPUT ,3F10.2)"};
  const auto& P = ws.PARAMS;
  const float EQLIM = P.EQLIM;
  if (P.TESTO) layout::write(ws.LINES.IOUT, input, A, B, F);
  for (int pass = 1; pass <= kMaxPasses; ++pass) {
    if (A < P.QLOW) break;
    if (A > B) std::swap(A, B);
    if (std::fabs(B - F) < EQLIM) {
      // centred part of the rectangular zone on b*/2 and a* - b*/2
      const float A1 = B / 4.0f;
      const float B1 = A - B / 4.0f;
      A = A1;
      B = B1;
      F = 0.0f;
      continue;
    }
    if (F > EQLIM && std::fabs(A - B) <= EQLIM) {
      // a rhombic zone: the rectangular zone on the half diagonals
      const float A1 = (A + B - F) / 4.0f;
      const float B1 = (A + B + F) / 4.0f;
      A = A1;
      B = B1;
      F = 0.0f;
      continue;
    }
    if (std::fabs(A - F) <= EQLIM) {
      // axes a*/2 and b* - a*/2
      const float A1 = A / 4.0f;
      B = B - A / 4.0f;
      A = A1;
      F = 0.0f;
      continue;
    }
    if (A - F <= 0.0f) {
      // b* becomes b* - a*
      B = B + A - F;
      F = std::fabs(2.0f * A - F);
      continue;
    }
    if (F < EQLIM) F = 0.0f;
    break;
  }
  if (P.TESTO) layout::write(ws.LINES.IOUT, output, A, B, F);
}

}  // namespace qir::zones
