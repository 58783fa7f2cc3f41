// The one workspace of qir; static storage, so every field is zero at program start.
#include "qir/core/workspace.h"

namespace qir {

Workspace ws;

}  // namespace qir
