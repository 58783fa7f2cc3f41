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
// The page: per problem its answer, state in words, what to try next, the solutions and the plot, and an
// overview first when it holds more than one problem. Built as the decks come in: each deck's sections
// are made at once (its JSON need not be kept), the page put together at the end.
class Page {
 public:
  void add(const Deck& deck);
  std::string text() const;

 private:
  std::size_t decks_ = 0, rows_ = 0;
  std::string overview_, sections_;
};
std::string run_html(const std::vector<Deck>& decks);

}  // namespace qir::cli
