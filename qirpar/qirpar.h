// The input preparation dialogue: new deck heads and changes to existing decks.
#pragma once

namespace qirpar {

// The whole dialogue on units 5, 6 and 0.
void QIRPAR();

// The release qirpar comes with, the same as qir's.
inline constexpr const char* kVersion = "1.1.0";

// Arguments given to qirpar: --help and --version print to standard output; anything else is a usage
// error. The exit status (0, or 2 for a usage error); the dialogue takes no arguments.
int arguments(int argc, char** argv);

}  // namespace qirpar
