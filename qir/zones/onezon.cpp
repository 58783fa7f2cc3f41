// ONEZON: new line pairs from the rows of a zone and the lines it leaves unexplained.
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {

void ONEZON(float& A, float& B, float& F) {
  auto& R = ws.ROST;
  const auto& L = ws.LINES;
  // for a rectangular zone the rows A + B + F and A + B - F coincide
  const float rows[4] = {A, B, A + B + F, A + B - F};
  const int nrows = F < 0.005f ? 3 : 4;
  for (int r = 0; r < nrows; ++r) {
    int taken = 0;
    for (int n = 1; n <= L.NLIN && taken < 4; ++n) {
      if (R.INDX(n) == 1) continue;
      // the roster holds 150 rows
      if (R.LINCO >= 150) return;
      taken = taken + 1;
      R.LINCO = R.LINCO + 1;
      R.ROSTER(R.LINCO, 1) = rows[r];
      R.ROSTER(R.LINCO, 2) = L.QOBS(n);
      R.ROSTER(R.LINCO, 3) = 0.0f;
      R.ROSTER(R.LINCO, 4) = 0.0f;
    }
  }
}

}  // namespace qir::zones
