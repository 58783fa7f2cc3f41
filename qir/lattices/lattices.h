// Lattice search: completes, reduces, judges and tabulates lattices.
#pragma once

namespace qir::lattices {

// The lattice-search stage; sets NRUN = 2 when it reaches its normal end.
void ANQIR2(bool& ZSKIP, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN, int& NTST,
            int& NRUN);

}  // namespace qir::lattices
