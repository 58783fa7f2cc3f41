// Parsing of the card image CARD for the deck reader and the line list; a bad field ends the run.
#pragma once

#include <string>

#include "layout/format.h"
#include "layout/units.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"

namespace qir::run {

// Parses CARD by `f` into the items; a malformed number ends the run naming the card, columns and text.
template <class... Ts>
void parse_card(const layout::Format& f, Ts&&... xs) {
  layout::InputError err;
  if (layout::read_internal(ws.CARDS.CARD.view(), f, &err, std::forward<Ts>(xs)...) == 0) return;
  std::string msg = layout::unit_name(ws.LINES.IN) + ", card " + std::to_string(NCARD());
  if (err.first_col > 0)
    msg += ", columns " + std::to_string(err.first_col) + "-" + std::to_string(err.last_col) + ": '" + err.field +
           "' " + err.why + ".";
  else
    msg += ": the card cannot be read.";
  layout::fail(msg);
}

}  // namespace qir::run
