// The library: index a pattern or a deck, read a peak list or profile, get the answer. What the command
// line, the tests, the fuzz targets and the Python module call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "import/import.h"
#include "qir/answer/answer.h"
#include "qir/cryst/error.h"
#include "qir/record/record.h"
#include "qir/robust/search.h"

namespace qir {

// Bad input: what() is one sentence a user can act on.
using Error = cryst::Error;

// What a list of positions holds.
enum class Positions { TwoTheta, D, Q };

struct Pattern {
  std::string title = "pattern";
  std::vector<double> positions;  // two-theta in degrees, d in Angstrom or Q = 10^4 / d^2, any order
  Positions kind = Positions::TwoTheta;
  double wavelength = 1.5406;     // Angstrom
};

struct Options {
  bool robust = true;        // the robust search after the classic one
  robust::Settings settings; // its plan, engines, budget and threads
};

// One problem indexed.
struct Indexed {
  record::ProblemRec classic;              // what the classic search found
  std::optional<robust::Problem> problem;  // the robust search's problem, when it ran
  std::optional<robust::Result> robust;    // and its result
  answer::Answer answer;                   // the answer: state, reason, cell, figures, lines indexed
  answer::Answer classic_answer;           // the classic search's own answer (the JSON's classic "best")
};

// A deck's run: every problem, the report (each robust page after its problem's), the card listing, the
// screen, and the exit status with its sentence (0 and empty when the deck ran to its END card).
struct DeckRun {
  std::vector<Indexed> problems;
  std::string report, listing, screen;
  int status = 0;
  std::string message;
};

// The problems of a deck's text, as `qir` runs a deck file, all in memory; `name` is what its messages
// call the deck. Safe to call from several threads at once.
DeckRun index_deck(const std::string& deck, const Options& options = {}, const std::string& name = "QIRINP.DAT");

// A pattern as a problem of its own; throws Error when it has no usable line or a position is beyond
// the wavelength's reach. `report`, when given, receives the classic report and the robust page.
Indexed index_pattern(const Pattern& pattern, const Options& options = {}, std::string* report = nullptr);

// A problem the classic search recorded, with its classic answer.
Indexed indexed(record::ProblemRec classic);
// The robust search of such a problem, when it reached the search; its answer then the robust one.
void search_robustly(Indexed& problem, const robust::Settings& settings);

// A peak list or measured profile as a pattern (the import's peaks, in two-theta when the wavelength is
// known); throws Error (the import's sentence).
Pattern read_pattern(const std::string& path, const import::Options& options);

// A file as `qir FILE` runs it: a peak list or profile (by what it holds, or every file with
// `force_import`) imported into its deck, a deck as it is; then the deck's run. Throws Error when the file
// cannot be read or imported (the sentence the command line says).
struct FileRun {
  DeckRun run;
  std::optional<import::Imported> imported;  // what the import made of it, when it was imported
};
FileRun index_file(const std::string& path, const import::Options& import_options, const Options& options = {},
                   bool force_import = false);

}  // namespace qir
