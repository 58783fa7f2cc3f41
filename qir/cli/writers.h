// The outputs of a run written as its decks come in, in deck order: JSON, CIF, CSV, the summary, the page
// and the plots. Only the deck in hand is held in memory; each file is made whole and takes its name when
// the run is complete, or keeps what it had.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "qir/cli/files.h"
#include "qir/cli/outputs.h"
#include "qir/cli/plots.h"

namespace qir::cli {

// The outputs asked for; an empty name is not made. "-" is standard output.
struct OutputNames {
  std::string json, cif, csv, html, svg;
  bool summary = false;
};

class RunOutputs {
 public:
  explicit RunOutputs(OutputNames names);
  // Opens every output asked for; false when one cannot be written at all, each said.
  bool open();
  // One deck: its JSON and the answers of its problems.
  void add(const Json& deck, const std::vector<Answer>& answers);
  // Completes every output: 0, or 1 when one could not be made complete (said).
  int finish();
  // Gives every output up: each name keeps what it had.
  void abandon();

 private:
  struct File {
    const char* option = "";
    std::string name;
    Output out;
  };
  File* file(const char* option);
  // A deck's stem not yet used in the run (case aside, as CIF block names are compared): STEM, STEM-2, ...
  std::string unique_stem(const std::string& stem);
  bool say_failure(const File& f);

  OutputNames names_;
  std::vector<std::unique_ptr<File>> files_;
  std::set<std::string> stems_;
  bool any_deck_ = false;
  int status_ = 0;
  Page page_;
};

}  // namespace qir::cli
