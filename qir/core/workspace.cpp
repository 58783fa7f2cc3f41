// The workspace of qir, one per thread; every field is zero (or its stated start value) when a thread starts.
#include "qir/core/workspace.h"

namespace qir {

constinit thread_local Workspace ws{};

}  // namespace qir
