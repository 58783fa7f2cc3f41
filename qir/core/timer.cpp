// TIMER, the checkpoint hook between the stages.
#include "qir/core/core.h"

namespace qir::core {

void TIMER(int& K) { (void)K; }

}  // namespace qir::core
