// The worker's side: the library's dichotomy search driven step by step through its plan.
#pragma once

#include "engines/dicho/protocol.h"

namespace qir::dicho {

// Runs the plan on P, writing to OUT_FD each cell the library announces as it keeps it, each step's
// record and list of cells so far, then the library's reduced list and "done". Owns the library's
// state and standard output for the whole process.
void run_plan(const Problem& p, int out_fd);

}  // namespace qir::dicho
