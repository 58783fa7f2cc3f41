// The dialogue of qirpar; until it is built it only says so.
#include "qirpar/qirpar.h"

#include "layout/units.h"

namespace qirpar {

void QIRPAR() {
  static const layout::Format none{"(' QIRPAR HAS NO DIALOGUE YET.')"};
  layout::write(layout::kScreen, none);
}

}  // namespace qirpar
