// WISSEL: interchanges two reciprocal axes of the lattice in hand.
#include <utility>

#include "qir/lattices/lattices.h"
#include "qir/core/workspace.h"

namespace qir::lattices {

void WISSEL(int& IAX, int& JAX) {
  // Only axes 1 to 3 exist; anything else would touch the hits and merit of CEL.
  if (IAX < 1 || IAX > 3 || JAX < 1 || JAX > 3) return;
  auto& CEL = ws.LINES.CEL;
  std::swap(CEL(IAX), CEL(JAX));
  // the cross term opposite an axis goes with it
  std::swap(CEL(IAX + 3), CEL(JAX + 3));
}

}  // namespace qir::lattices
