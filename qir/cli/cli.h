// The command line of qir: decks given as arguments, results as JSON, CIF, CSV and a summary.
#pragma once

namespace qir::cli {

// Runs `qir [OPTIONS] DECK...`; returns the exit status (0 every deck ran, 1 an input or file error in
// some deck, 2 a usage error, 3 a program fault in some deck).
int main(int argc, char** argv);

}  // namespace qir::cli
