// ECHO, the card reader every card passes through.
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "layout/units.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"

namespace qir::run {

int& NCARD() { return ws.SAVED.NCARD; }

void ECHO() {
  // Ruler heading of the card listing; the ruler starts where the card text of the rows starts.
  static const layout::Format heading{
      "(48H ON THIS PAGE THE CARD IMAGES OF THE INPUT CARDS,14H ARE PRINTED. //20H  NR     CONTENTS   //7X,2H 0,8X,"
      "2H10,8X,2H20,8X,2H30,8X,2H40,8X,2H50,8X,2H60,8X,2H70,8X,2H80/8X,8(10HI....|....),1HI)"};
  static const layout::Format row{"(1H ,I3,5X,A80)"};
  static const layout::Format image{"(A80)"};
  static const layout::Format normal_end{"('0END OF INPUT,  NORMAL END OF PROGRAM')"};
  static const layout::Format unexpected_end{"('0UNEXPECTED END OF INPUT, PROGRAM STOPS')"};
  static const layout::Format input_error{"('0ERROR IN INPUT, PROGRAM STOPS.')"};
  auto& L = ws.LINES;
  auto& C = ws.CARDS;
  if (++NCARD() == 1) layout::write(L.IDOC, heading);
  errno = 0;
  const int status = layout::read_status(L.IN, image, C.CARD);
  // A deck that ends early or cannot be read is a failed run, whatever ran before it.
  if (status < 0) {
    layout::write(L.IOUT, unexpected_end);
    layout::stop(1);
  }
  if (status > 0) {
    // The unit table refuses a record over 65536 characters without an error of the system; any other
    // record it cannot read comes with one.
    const int err = errno;
    layout::write(L.IOUT, input_error);
    const std::string card = layout::unit_name(L.IN) + ", card " + std::to_string(NCARD());
    if (err == 0)
      layout::fail(card + ": over 65536 characters long, which no card is; a deck holds cards of 80 columns "
                          "(is the file a deck?).");
    layout::fail(card + ": the card cannot be read (" + std::strerror(err) + ").");
  }
  layout::write(L.IDOC, row, NCARD(), C.CARD);
  // The deck is read by columns: a tab would shift every field after it by a width we cannot know.
  const auto tab = C.CARD.view().find('\t');
  if (tab != std::string_view::npos) {
    layout::write(L.IOUT, input_error);
    layout::fail(layout::unit_name(L.IN) + ", card " + std::to_string(NCARD()) + ", column " +
                 std::to_string(tab + 1) +
                 ": a tab character; the columns of a deck must be filled with spaces (replace each tab by the "
                 "spaces that keep the values in their columns).");
  }
  const auto at = C.CARD.view().find("END");
  if (at == 0 || at == 1) {
    layout::write(L.IOUT, normal_end);
    layout::stop();
  }
}

}  // namespace qir::run
