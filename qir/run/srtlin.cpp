// SRTLIN: sorts the raw line values with their codes and removes duplicates.
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"

namespace qir::run {

void SRTLIN(int& IDIR) {
  static const layout::Format twice{
      "(41H0XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX/17H THE INPUT VALUE ,F10.5,15H APPEARS TWICE /27H     "
      "      CHECK YOUR INPUT/41H XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX)"};
  auto& L = ws.LINES;
  auto& M = ws.MARKS;
  const float s = IDIR == 1 ? 1.0f : -1.0f;
  // Each restart follows the removal of one line, so the loop ends after at most NLIN passes.
  for (;;) {
    // Insertion sort; values within 0.01 of their predecessor are re-placed so that equal ones keep their order.
    for (int i = 1; i <= L.NLIN - 1; ++i) {
      if (s * (L.QOBS(i + 1) - L.QOBS(i)) > 0.01f) continue;
      const float held = L.QOBS(i + 1);
      const Chars<2> code = M.ICODE(i + 1);
      int j = 1;
      while (j <= i && !(s * (L.QOBS(j) - held) > 0.0f)) ++j;
      if (j > i) continue;
      for (int m = i; m >= j; --m) {
        L.QOBS(m + 1) = L.QOBS(m);
        M.ICODE(m + 1) = M.ICODE(m);
      }
      L.QOBS(j) = held;
      M.ICODE(j) = code;
    }
    bool removed = false;
    for (int k = 1; k <= L.NLIN - 1; ++k) {
      if (std::fabs(L.QOBS(k + 1) - L.QOBS(k)) > 0.0001f) continue;
      layout::write(L.IOUT, twice, L.QOBS(k));
      L.QOBS(k + 1) = L.QOBS(L.NLIN);
      M.ICODE(k + 1) = M.ICODE(L.NLIN);
      --L.NLIN;
      removed = true;
      break;
    }
    if (!removed) return;
  }
}

}  // namespace qir::run
