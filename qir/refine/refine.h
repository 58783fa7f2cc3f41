// Refinement and symmetry: indexes and refines lattices, lists lines, tests and refines higher symmetry.
#pragma once

namespace qir::refine {

// -- lattice refinement, refinement passes, line lists --

// -- higher-symmetry tests, symmetric refinement, high-symmetry report --

}  // namespace qir::refine
