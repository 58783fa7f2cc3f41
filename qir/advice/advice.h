// Advisory pages and data checks: manual, instructions, bibliography, zero-error check.
#pragma once

namespace qir::advice {

// The instruction manual: how to prepare a deck and the table of the parameters.
void MANUAL();
// Instructions for the special features, parameter by parameter.
void INSTRS();
// The box pointing to the bibliography, after every problem header.
void BIBLIO();
// Counts higher orders of the first lines under 21 trial zero shifts and prints the table.
void ZERCHK();

}  // namespace qir::advice
