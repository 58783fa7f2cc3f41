// The solution phases until they are built: the problem ends after the verdicts on its lattices.
#include "qir/lattices/lattices.h"

namespace qir::lattices {

void solution_phases(bool&, int&, int&, float&, float&, float&, float&, int&, int&) {}

}  // namespace qir::lattices
