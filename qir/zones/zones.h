// Zone search: finds, rates, orders and pairs zones.
#pragma once

namespace qir::zones {

// The zone-search stage: fills ZON and leaves up to 36 zone combinations in the roster.
void AAQIR1(int& NZ1, int& NZ2, int& NR, int& MAXZON, int& NTST, int& NRUN);

}  // namespace qir::zones
