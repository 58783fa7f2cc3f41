// SRTSYM: picks the best entry of the high-symmetry table and moves it to entry 1.
#include <cmath>

#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"

namespace qir::lattices {

void SRTSYM() {
  auto& S = ws.SYMTAB;
  int chosen = 0;  // 0: no candidate seen yet
  int N = 0;
  for (int k = 1; k <= 12; ++k) {
    if (S.ITSYM(k) < 0.1f) continue;
    const int n = static_cast<int>(std::lround(S.NISYM(k)));
    if (chosen == 0 || n > N) {
      chosen = k;
      N = n;
    } else if (n == N && S.VOSYM(k) < S.VOSYM(chosen)) {
      // The smaller cell wins a tie on lines; the earlier entry a full tie.
      chosen = k;
    }
  }
  if (chosen <= 1) return;
  S.QXSYM(1) = S.QXSYM(chosen);
  S.QZSYM(1) = S.QZSYM(chosen);
  S.ITSYM(1) = S.ITSYM(chosen);
  S.NISYM(1) = S.NISYM(chosen);
  S.ZSSYM(1) = S.ZSSYM(chosen);
  S.VOSYM(1) = S.VOSYM(chosen);
}

}  // namespace qir::lattices
