// AAQIR1 until the zone search is built: no zones are found.
#include "qir/zones/zones.h"

namespace qir::zones {

void AAQIR1(int&, int&, int&, int&, int&, int&) {}

}  // namespace qir::zones
