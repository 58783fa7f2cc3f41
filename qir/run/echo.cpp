// ECHO, the card reader every card passes through.
#include <cctype>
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
    // said to the caller only: the report and the screen stay as they are
    std::string why = layout::unit_name(L.IN) + " ends after card " + std::to_string(NCARD() - 1) +
                      " before its END card";
    if (ws.SAVED.LOWEND > 0)
      why += "; card " + std::to_string(ws.SAVED.LOWEND) + " reads 'end', which ends a deck only as END in capitals";
    else
      why += "; add an END card in column 1, or check that the deck is complete";
    layout::note_failure(why + ".");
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
  // 'end' in another case at the same place is no END card; remembered for the message if the deck runs out
  const auto v = C.CARD.view();
  for (std::size_t col = 0; col <= 1 && at != 0 && at != 1; ++col)
    if (v.size() >= col + 3 && std::tolower(static_cast<unsigned char>(v[col])) == 'e' &&
        std::tolower(static_cast<unsigned char>(v[col + 1])) == 'n' &&
        std::tolower(static_cast<unsigned char>(v[col + 2])) == 'd' && (col == 0 || v[0] == ' '))
      ws.SAVED.LOWEND = NCARD();
  if (at == 0 || at == 1) {
    layout::write(L.IOUT, normal_end);
    layout::stop();
  }
}

}  // namespace qir::run
