// REAR: two zones sharing a row become one partial lattice.
#include <cmath>

#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
// The four shortest rows of a zone: their Q, the Q of the partner axis and the cross term with it.
struct Row {
  float q, partner, cross;
};
void rows_of(float A, float B, float F, Row (&r)[5]) {
  r[1] = {A, B, F};
  r[2] = {B, A, F};
  r[3] = {A + B + F, A, 2.0f * A + F};
  r[4] = {A + B - F, A, 2.0f * A - F};
}
}  // namespace

void REAR() {
  auto& CEL = ws.LINES.CEL;
  Row r1[5], r2[5];
  rows_of(CEL(1), CEL(2), CEL(3), r1);
  rows_of(CEL(4), CEL(5), CEL(6), r2);
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 4; ++j) {
      if (std::fabs(r1[i].q - r2[j].q) < 1.0f) {
        // the common row is the first axis; D, between the two others, is left to the lattice search
        CEL(1) = (r1[i].q + r2[j].q) / 2.0f;
        CEL(2) = r1[i].partner;
        CEL(3) = r2[j].partner;
        CEL(6) = r1[i].cross;
        CEL(5) = r2[j].cross;
        return;
      }
    }
  }
  CEL(4) = 0.0f;
}

}  // namespace qir::zones
