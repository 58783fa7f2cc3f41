// Lattice search: completes, reduces, judges and tabulates lattices; cell conversions and matrix helpers.
#pragma once

namespace qir::lattices {

// The lattice-search stage; sets NRUN = 2 when it reaches its normal end.
void ANQIR2(bool& ZSKIP, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN, int& NTST,
            int& NRUN);
// The solution phases of ANQIR2 on the accepted lattices (tables, symmetry tests, all-lines pass, normal end).
void solution_phases(bool& ZSKIP, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN,
                     int& NTST, int& NRUN);

// -- lattices from zone combinations, reduction and normalisation --

// -- cell conversions and density --

// -- matrix inversion and storage conversion --

// -- choice of the best high-symmetry candidate --

}  // namespace qir::lattices
