// The variants of a problem that the classic search runs on unchanged: a larger search, zero shifts, lines
// left out.
#pragma once

#include <string>
#include <vector>

#include "qir/robust/problem.h"
#include "qir/robust/settings.h"
#include "qir/run/run.h"

namespace qir::robust {

struct Variant {
  std::string name;  // "larger search", "zero +0.05", "without line 3"
  run::ProblemCards cards;
};

// The problem's cards with a zero correction (degrees two-theta), line `skip_line` (1-based; 0 none) left
// out, and for a larger search nine solutions, more line pairs and zones, and the tolerance on two-theta
// given rather than lowered.
run::ProblemCards variant_cards(const Problem& p, double zero, int skip_line, bool larger);

// The cascade's first stage (a larger search), then the second for a problem the first leaves weak: the
// program's own zero suggestions, zero steps and lines left out.
std::vector<Variant> first_stage(const Problem& p, const Plan& plan);
std::vector<Variant> second_stage(const Problem& p, const Plan& plan);

// The classic search on each variant, in threads side by side (never the caller's: its workspace is left
// alone), each with a workspace and units of its own, its report and listing dropped; the problems it
// recorded, per variant, and a note for each variant whose run stopped on a fault.
struct VariantRuns {
  std::vector<std::vector<record::ProblemRec>> problems;
  std::vector<std::string> faults;
};
VariantRuns run_variants(const std::vector<Variant>& vs, int threads);

}  // namespace qir::robust
