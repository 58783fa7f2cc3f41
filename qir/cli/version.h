// The program's version, printed by --version and recorded in the results.
#pragma once

namespace qir::cli {
inline constexpr const char* kVersion = "1.1.0";
}  // namespace qir::cli
