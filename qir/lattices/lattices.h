// Lattice search: completes, reduces, judges and tabulates lattices; cell conversions and matrix helpers.
#pragma once

#include <span>

namespace qir::lattices {

// The lattice-search stage; sets NRUN = 2 when it reaches its normal end.
void ANQIR2(bool& ZSKIP, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN, int& NTST,
            int& NRUN);
// The solution phases of ANQIR2 on the accepted lattices (tables, symmetry tests, all-lines pass, normal end).
void solution_phases(bool& ZSKIP, int& NR, int& NSOLMX, float& WMOL, float& DOBS, float& PRNTMR, float& PRNTLN,
                     int& NTST, int& NRUN);

// -- lattices from zone combinations, reduction and normalisation --
// Completes the zone combinations of ROSTER into up to four lattices each by a histogram of trial D values.
void THREED();
// Reduces CEL(1..6) to the standard form; CEL(1) = 0 rejects an impossible lattice.
void NORM3();
// Interchanges reciprocal axes IAX and JAX of CEL, with their cross terms.
void WISSEL(int& IAX, int& JAX);

// -- cell conversions and density --
// Turns A..F in CEL into the direct cell and its volume; with IPRT set prints it with Z and the density.
void UNTCEL(float& WMOL, float& DOBS, float& VOL, int& IPRT);
// Replaces a trial lattice of ROSTER row NROW given as a direct cell by its reciprocal constants.
void RECCEL();

// -- choice of the best high-symmetry candidate --
// Moves the best candidate of the high-symmetry table (most lines, then smallest cell) to entry 1.
void SRTSYM();

}  // namespace qir::lattices
