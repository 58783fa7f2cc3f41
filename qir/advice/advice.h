// Advisory pages and data checks: manual, instructions, bibliography, zero-error check.
#pragma once

namespace qir::advice {

}  // namespace qir::advice
