// The worker's side: the library's dichotomy search driven step by step through its plan.
#pragma once

#include "engines/dicho/protocol.h"

namespace qir::dicho {

// Runs the plan on P, writing each step's record and the cells found so far to OUT_FD as it goes,
// then the library's reduced list and "done". Owns the library's state for the whole process.
void run_plan(const Problem& p, int out_fd);

}  // namespace qir::dicho
