// Refinement and symmetry: indexes and refines lattices, lists lines, tests and refines higher symmetry.
#pragma once

namespace qir::refine {

// -- lattice refinement, refinement passes, line lists --
// Indexes the lines with CEL and refines it with the zero shift for NCYC cycles; figure of merit and centring.
void REFINE(int& NCYC, bool& LALL, bool& LPRINT, bool& LMAP, bool& LLIST);
// Refines CEL: silently when it is new, printed as solution NSOL, or on all lines when LALL is set.
void REFPAR(int& NSOL, bool& LALL);
// Prints the observed lines and the sorted calculated-line list merged by Q, on the report and the screen.
void LISTM();

// -- higher-symmetry tests, symmetric refinement, high-symmetry report --
// Looks for cubic, tetragonal, hexagonal or rhombohedral ratios in CEL; enters and refines one in entry NSYM.
void SYMTST();
// Refines entry NSYM of the high-symmetry table on all lines: constants, lines indexed, zero shift, volume.
void REFSYM();
// Prints the high-symmetry solution of entry 1 after refining it once more.
void SYMPRT();

}  // namespace qir::refine
