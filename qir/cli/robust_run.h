// The robust search of the problems of one deck's run: variants run as the classic search, merged.
#pragma once

#include <string>

#include "qir/cli/outputs.h"

namespace qir::cli::robust {

struct Settings {
  int jobs = 1;                 // variants side by side
  bool all_engines = false;     // the dichotomy search for every problem, not only for a weak answer
  double budget_seconds = 10;   // wall time of one dichotomy search
};

// Runs the cascade for every problem of `problems` that reached the search, adds its "robust" object,
// puts the merged best cell first as "cell", and appends a page per problem to the report.
void search(Json& problems, const std::string& report, const Settings& s);

}  // namespace qir::cli::robust
