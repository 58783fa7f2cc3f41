// The robust search: the classic search run again on variants of a problem (a larger search, shifted
// zeros, lines left out) and the dichotomy engine where asked, every lattice found rated again on all
// lines with its zero shift refined, the same lattices merged, and one verdict.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qir/robust/merge.h"
#include "qir/robust/problem.h"
#include "qir/robust/settings.h"

namespace qir::robust {

// What the dichotomy engine did for the problem.
struct DichotomyRun {
  int cells = 0;
  bool budget_cut = false;
  double seconds = 0;
  std::string note;    // what ran, or why it could not
  bool ran = true;     // false when the worker was not found, did not start or refused the problem
};

struct Result {
  std::vector<std::string> variants;   // the runs whose lattices were rated, "plain" first
  std::vector<Rated> merged;           // distinct lattices, best first, at most 20, in their own symmetry
  std::string confidence = "none";     // high, medium, low; none when nothing was found
  std::string verdict;                 // the answer in a sentence
  std::optional<DichotomyRun> dichotomy;
  std::vector<std::string> faults;     // variants whose run stopped on a fault
};

// The whole cascade on one problem; safe to call from several threads at once.
Result search(const Problem& p, const Settings& s);

// The page of the robust search appended to the problem's report: records with carriage control in
// column 1, each ended by CR LF.
std::string report_page(const std::string& title, const Result& r);

}  // namespace qir::robust
