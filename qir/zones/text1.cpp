// TEXT1: the table of the six reformulations of a zone with their figures.
#include <array>
#include <string_view>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace qir::zones {
namespace {
// Position is the link: entry c - 1 describes formulation c, the index shared by QF, NO, NC and
// IUSED, so reordering these strings would mislabel the figures.
constexpr std::array<std::string_view, 6> kLines = {
    "(1H ,I3,I4,32H     A  AND  B  DOUBLED         ,F12.2)",
    "(1H ,I3,I4,32H     B  DOUBLED                 ,F12.2)",
    "(1H ,I3,I4,32H     A  DOUBLED                 ,F12.2)",
    "(1H ,I3,I4,32H     UNCHANGED ZONE             ,F12.2)",
    "(1H ,I3,I4,32H     A AND B DOUBLED, CENTERED  ,F12.2)",
    "(1H ,I3,I4,32H     UNCHANGED ZONE,  CENTERED  ,F12.2)",
};
}  // namespace

// Only reads its arguments. An IUSED outside 1 to 6 prints the table with no row marked.
void TEXT1(int& IUSED, layout::Table<float, 1, 6>& QF, layout::Table<int, 1, 6>& NO, layout::Table<int, 1, 6>& NC) {
  static const layout::Format heading{"(51H0 NO  NC    FORMULATION OF ZONE            QUALITY /)"};
  static const layout::Format used{"(1H+,53X,13H  ** USED ** )"};
  static const std::array<layout::Format, 6> lines = {
      layout::Format{kLines[0]}, layout::Format{kLines[1]}, layout::Format{kLines[2]},
      layout::Format{kLines[3]}, layout::Format{kLines[4]}, layout::Format{kLines[5]},
  };
  const int IOUT = ws.LINES.IOUT;
  layout::write(IOUT, heading);
  for (int c = 1; c <= 6; ++c) {
    layout::write(IOUT, lines[static_cast<std::size_t>(c - 1)], NO(c), NC(c), QF(c));
    // The + carriage control overprints the row just written, so this must directly follow it.
    // That row fills 3 + 4 + 32 + 12 = 51 columns, and the mark starts after 53, clear of the
    // quality figure.
    if (c == IUSED) layout::write(IOUT, used);
  }
}

}  // namespace qir::zones
