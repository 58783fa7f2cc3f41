// What a robust search is asked to do: the parts of its cascade, its engines, its budget and threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qir::robust {

// The parts of the cascade, all on by default; switched off one by one to measure what each adds.
struct Plan {
  bool larger = true;      // first stage: the larger search
  bool suggested = true;   // second stage: minus the zero shifts of the best solutions
  bool second = true;      // the second stage for a weak answer
  bool grid = true;        // second stage: zero steps
  bool drop = true;        // second stage: lines left out
  bool supercells = true;  // more symmetric supercells of the leads
  bool parsimony = true;   // the weight per free constant in the ranking
  bool in_symmetry = true; // every lattice rated in its own symmetry, not on six free constants
  bool subcells = true;    // the smaller lattices of the leads, and their supercells where lines are left
  bool dichotomy = true;   // the second engine, for a weak answer
};

// The plan without the parts named in a comma-separated list ("larger,grid"); throws Error naming a part
// it does not know.
Plan plan_without(std::string_view parts);

// The parts of a search a caller may be told of as they begin (a progress line): the variants of the
// zone search, the dichotomy engine, the merge and refinement of what they found.
enum class Stage { Variants, Dichotomy, Merge };

struct Settings {
  Plan plan;
  int threads = 1;              // variants side by side
  bool all_engines = false;     // the dichotomy search for every problem, not only for a weak answer
  double budget_seconds = 10;   // wall time of one dichotomy search
  std::string dicho_worker;     // path of the dichotomy's worker; empty: looked for beside the program
  // Told in the thread of the search as each stage begins; changes nothing of its results.
  std::function<void(Stage)> on_stage;
};

}  // namespace qir::robust
