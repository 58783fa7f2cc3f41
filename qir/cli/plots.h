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
// The file name of a problem's SVG: STEM_N.svg, STEM the deck's (deck_stem, made unique in the run).
std::string svg_name(const std::string& stem, const Answer& a);
// The page in pieces, for writing it as the decks come in: its head, per problem of a deck its state in
// words, what to try next, the solutions and the plot, and its tail.
std::string html_head();
std::string html_deck(const Deck& deck);
std::string html_tail();

}  // namespace qir::cli
