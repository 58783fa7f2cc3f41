// The core under every stage: Bragg angles, the stage switches, matrix inversion and the inspection map.
#pragma once

#include <span>

namespace qir::core {

// Bragg angle theta in radians of a Q-value; 90 degrees (with a console note) when Q is out of reach.
float TETCAL(float& Q);
// Sets TESTO and INTERM for stage K from the selector NTST; prints the test heading when on.
void NTEST(int& NTST, int& K);
// Checkpoint hook; does nothing.
void TIMER(int& K);
// Sets the angle constants (TDEG, RAD, DEG) and the wavelength's WL200 and WLSQ4 in ZONES for WAVEL.
void set_wavelength(float WAVEL);

// -- matrix inversion and storage conversion --
// Inverts the NORD x NORD matrix in compact storage AMAT in place; DET = its determinant, 0 when a pivot is too small.
void MINV(std::span<float> AMAT, int& NORD, float& DET, std::span<int> LPIV, std::span<int> MPIV);
// Copies an IROW x JCOL block between compact SVEC and DARR declared NDIM rows (MODE 1: to DARR, 2: to SVEC).
void ARRAY(int& MODE, int& IROW, int& JCOL, int& NDIM, int& MDIM, std::span<float> SVEC, std::span<float> DARR);
// Inverts in place the N x N matrix held column by column in a table of NDIM x NDIM (N, NDIM <= 8): packs it,
// MINV, unpacks it. Returns the determinant, 0 when a pivot is too small.
float invert(std::span<float> M, int N, int NDIM);

// Inspection map line: MODE 0 puts Q into cell ICOL, 1 marks cell ICOL observed, 2 prints the line.
void WRISP(int& ICOL, float& Q, int& MODE);

}  // namespace qir::core
