// UNTCEL: the direct cell, volume, Z and density of the reciprocal constants in CEL.
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"

namespace qir::lattices {

void UNTCEL(float& WMOL, float& DOBS, float& VOL, int& IPRT) {
  static const layout::Format cell_row{"(1H ,6F9.3,F12.2)"};
  static const layout::Format z_and_density{"(1H+,68X,5H   Z=,I2,6H   DX=,F7.4,8H   DOBS=,F7.4)"};
  static const layout::Format density_per_z{"(1H+,68X,11H   DCALC=Z*,F8.4)"};
  auto& CEL = ws.LINES.CEL;
  const int IOUT = ws.LINES.IOUT;
  // Constants that describe no real lattice (A, B or C not positive, an angle of 0 or 180 degrees) give the
  // cell and volume 0, so that no undefined number reaches a table or the density.
  bool real = CEL(1) > 0.0f && CEL(2) > 0.0f && CEL(3) > 0.0f;
  float s[3] = {0.0f, 0.0f, 0.0f}, cs[3] = {0.0f, 0.0f, 0.0f}, ss[3] = {0.0f, 0.0f, 0.0f};
  float ca[3] = {0.0f, 0.0f, 0.0f}, sa[3] = {0.0f, 0.0f, 0.0f};
  float G = 0.0f;
  if (real) {
    // s = 100 |a*|; the reciprocal angles from the cross terms
    for (int i = 0; i < 3; ++i) s[i] = std::sqrt(CEL(i + 1));
    for (int i = 0; i < 3 && real; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      cs[i] = CEL(4 + i) / (2.0f * s[j] * s[k]);
      const float q = 1.0f - cs[i] * cs[i];
      real = q > 0.0f;
      if (real) ss[i] = std::sqrt(q);
    }
  }
  if (real) {
    for (int i = 0; i < 3 && real; ++i) {
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      ca[i] = (cs[j] * cs[k] - cs[i]) / (ss[j] * ss[k]);
      const float q = 1.0f - ca[i] * ca[i];
      real = q > 0.0f;
      if (real) sa[i] = std::sqrt(q);
    }
  }
  if (real) {
    // G = V / (abc)
    G = sa[0] * sa[1] * ss[2];
    real = G > 0.0f && std::isfinite(G);
  }
  if (real) {
    for (int i = 0; i < 3; ++i) CEL(i + 1) = 100.0f * sa[i] / (s[i] * G);
    for (int i = 0; i < 3; ++i) CEL(4 + i) = 90.0f - std::atan(ca[i] / sa[i]) * 57.29578f;
    VOL = CEL(1) * G * CEL(2) * CEL(3);
  } else {
    for (int i = 1; i <= 6; ++i) CEL(i) = 0.0f;
    VOL = 0.0f;
  }
  if (IPRT == 0) return;
  CEL(7) = VOL;
  layout::write(IOUT, cell_row, CEL.range(1, 6), VOL);
  if (WMOL < 0.1f || !(VOL > 0.0f)) return;
  // 0.6025 = Avogadro's number * 1e-24: g/mol and cubic Angstrom to g/cm3
  const float DX1 = WMOL / (VOL * 0.6025f);
  if (DOBS >= 0.1f) {
    const int Z0 = static_cast<int>(DOBS / DX1);
    float best = 1000.0f;
    int Z = Z0;
    for (int z = Z0 - 1; z <= Z0 + 2; ++z) {
      const float miss = std::fabs(static_cast<float>(z) * DX1 - DOBS);
      if (miss <= best) {
        best = miss;
        Z = z;
      }
    }
    const float DX = static_cast<float>(Z) * DX1;
    layout::write(IOUT, z_and_density, Z, DX, DOBS);
  } else {
    layout::write(IOUT, density_per_z, DX1);
  }
}

}  // namespace qir::lattices
