// ANQIR2 until the lattice search is built: the pass ends at once, as a normal end.
#include "qir/lattices/lattices.h"

namespace qir::lattices {

void ANQIR2(bool&, int&, int&, float&, float&, float&, float&, int&, int& NRUN) { NRUN = 2; }

}  // namespace qir::lattices
