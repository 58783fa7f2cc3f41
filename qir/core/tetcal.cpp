// TETCAL: the Bragg angle of a Q-value.
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"

namespace qir::core {

float TETCAL(float& Q) {
  static const layout::Format too_big{"(' Q-VALUE TOO BIG FOR TETCAL, Q=',F10.2)"};
  // sin(theta) = WL200 * sqrt(Q); beyond 1 the line would lie past 180 degrees two-theta.
  float x = std::sqrt(Q) * ws.ZONES.WL200;
  if (x > 1.0f) {
    layout::write(layout::kConsole, too_big, Q);
    x = 1.0f;
  }
  return std::asin(x);
}

}  // namespace qir::core
