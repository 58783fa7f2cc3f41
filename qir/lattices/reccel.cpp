// RECCEL: a trial lattice given as a direct cell becomes reciprocal constants, in place in ROSTER.
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"

namespace qir::lattices {

void RECCEL() {
  static const layout::Format direct_cell{"(30H INPUT LATTICE OF DIRECT CELL ,6F10.4)"};
  auto& R = ws.ROST;
  auto& CEL = ws.LINES.CEL;
  const int n = R.NROW;
  float X[6];
  for (int i = 0; i < 6; ++i) X[i] = R.ROSTER(n, i + 1);
  // Reciprocal constants with D = F = 0, or with |E| < 2 sqrt(AC) as every real lattice has, stay as they are;
  // a direct cell has beta in degrees in that place, far above twice the mean edge.
  if (X[3] == 0.0f && X[5] == 0.0f) return;
  const float AC = X[0] * X[2];
  if (!(AC >= 0.0f)) return;  // a negative edge: no direct cell either
  if (2.0f * std::sqrt(AC) > std::fabs(X[4])) return;

  float c[3], sn[3];
  for (int i = 0; i < 3; ++i) {
    const float angle = X[3 + i] / 57.29578f;
    c[i] = std::cos(angle);
    sn[i] = std::sin(angle);
    CEL(i + 1) = angle;
    CEL(i + 4) = angle;
  }
  const float K = 1.0f - c[0] * c[0] - c[1] * c[1] - c[2] * c[2] + 2.0f * c[0] * c[1] * c[2];
  // Edges of zero length or angles that close no cell: nothing to convert, the row stays as given.
  if (!(K > 0.0f) || !(X[0] > 0.0f && X[1] > 0.0f && X[2] > 0.0f)) return;
  layout::write(ws.LINES.IOUT, direct_cell, R.ROSTER.row(n, 1, 6));
  const float W = 10000.0f / K;
  float Y[6];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    const float r = sn[i] / X[i];
    Y[i] = r * r * W;
    Y[3 + i] = 2.0f * W * (c[j] * c[k] - c[i]) / (X[j] * X[k]);
  }
  for (int i = 0; i < 6; ++i) R.ROSTER(n, i + 1) = Y[i];
}

}  // namespace qir::lattices
