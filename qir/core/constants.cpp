// The angle and wavelength constants every stage converts with, set once per problem by the deck reader.
#include <cmath>

#include "qir/core/core.h"
#include "qir/core/workspace.h"

namespace qir::core {

void set_wavelength(float WAVEL) {
  auto& Z = ws.ZONES;
  const float pi = 4.0f * std::atan(1.0f);
  Z.TDEG = 360.0f / pi;
  Z.RAD = pi / 180.0f;
  Z.DEG = 180.0f / pi;
  Z.WL200 = WAVEL * 0.005f;
  const float half = WAVEL * 0.5f;
  Z.WLSQ4 = half * half;
}

}  // namespace qir::core
