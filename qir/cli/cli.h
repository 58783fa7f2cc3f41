// The command line of qir: decks given as arguments, results as JSON, CIF, CSV and a summary.
#pragma once

namespace qir::cli {

// Runs `qir [OPTIONS] DECK...`; returns the exit status (0 every deck ran, 1 an input or file error in
// some deck, 2 a usage error, 3 a program fault in some deck).
int main(int argc, char** argv);
// The arguments of a run parsed and checked as main does, without running: -1 when they are good, else
// the exit status main would give (0 for help and version). For the fuzz target of the options.
int check_arguments(int argc, char** argv);

}  // namespace qir::cli
