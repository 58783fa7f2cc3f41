// Pictures of the fit: an SVG per problem and one self-contained HTML page for the run.
#pragma once

#include <string>
#include <vector>

#include "qir/cli/outputs.h"

namespace qir::cli {

// The observed lines (or the measured profile of the deck's import) against the calculated lines of the
// answer and of the classic's higher-symmetry lattice, and the differences in two-theta; empty when the
// problem has no lines.
std::string problem_svg(const Json& deck, const Answer& a);
// The file name of a problem's SVG: DECKSTEM_N.svg.
std::string svg_name(const Json& deck, const Answer& a);
// The page: per problem its state in words, what to try next, the solutions and the plot.
std::string run_html(const std::vector<Deck>& decks);

}  // namespace qir::cli
