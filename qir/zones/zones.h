// Zone search: finds, rates, orders and pairs zones.
#pragma once

#include "layout/types.h"

namespace qir::zones {

// The zone-search stage: fills ZON and leaves up to 36 zone combinations in the roster.
void AAQIR1(int& NZ1, int& NZ2, int& NR, int& MAXZON, int& NTST, int& NRUN);
// Trial cross terms for the zone (QA, QB): up to five in CEL(1..5), their hits in CEL(6..10).
void FINZON(float& QA, float& QB);
// Evaluates zone K of ZON in place: MODE 1 reformulation and figure, 2 refinement and count, 3 zero shift.
void EVALU8(int& K, int& MODE);
// Reduces the zone (A, B, F) to its standard form.
void NORM(float& A, float& B, float& F);
// Prints the six reformulations of a zone with their figures, marking the one used.
void TEXT1(int& IUSED, layout::Table<float, 1, 6>& QF, layout::Table<int, 1, 6>& NO, layout::Table<int, 1, 6>& NC);
// One least-squares step of A, B (and F) on Q; fills EVAL, INDX and NINDX.
void LS(bool& PR, float& A, float& B, float& F, float& ZS, float& QMAX, int& K);
// One least-squares step of the zero shift ZS with A, B (and F) on theta; fills EVAL, INDX and NINDX.
void LSTET(bool& PR, float& A, float& B, float& F, float& ZS, float& QMAX, int& K);
// Sorts ZON by column KEY, drops near-duplicates (KEY 4), prints, keeps at most NZ2 + 2.
void SRTZON(int& KEY, int& NZ, int& NZ2);
// Writes the zones in CEL(1..3) and CEL(4..6) as a partial lattice; CEL(4) = 0 when no row is shared.
void REAR();
// Appends line pairs from the rows of the zone and the lines it does not index to the roster.
void ONEZON(float& A, float& B, float& F);
// Reliability figure of the reformulation (M1, M2, CENT) of the zone in EVAL, with its row counts.
void CRITER(int& M1, int& M2, bool& CENT, float& QUAL, int& NOBS, int& NCALC);

}  // namespace qir::zones
