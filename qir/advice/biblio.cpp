// BIBLIO: the box that points to the bibliography, printed after every problem header.
#include <string_view>

#include "layout/units.h"
#include "qir/advice/advice.h"
#include "qir/core/workspace.h"

namespace qir::advice {

// A restricted bibliography, kept here for the reader of the box:
//   - the zone method of indexing powder patterns, Acta Crystallographica (1957);
//   - the figure of merit M20 for powder indexing, Journal of Applied Crystallography (1968);
//   - studies of the reliability of powder indexing and of the indexing of very large cells,
//     Journal of Applied Crystallography.
void BIBLIO() {
  static const layout::Format box{
      "(1H0,42(2H==)/' ==   A RESTRICTED BIBLIOGRAPHY IS GIVEN IN THE TEXT OF ','THE SUBROUTINE  *BIBLIO*  "
      " =='/1H ,42(2H==)//)"};
  layout::write(ws.LINES.IOUT, box);
}

}  // namespace qir::advice
