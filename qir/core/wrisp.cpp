// WRISP: builds and prints the lines of a reciprocal-lattice inspection map.
#include <string_view>

#include "layout/units.h"
#include "qir/core/workspace.h"
#include "qir/core/core.h"

namespace qir::core {
namespace {
constexpr std::string_view kChars = " X.*0123456789";

// Character `i` (1..14) of the map's character table.
layout::Chars<1> sign(int i) { return layout::Chars<1>{kChars.substr(static_cast<std::size_t>(i - 1), 1)}; }

void clear(layout::Table<layout::Chars<1>, 1, 133>& line, int control) {
  line(1) = sign(control);
  for (int i = 2; i <= 133; ++i) line(i) = sign(1);
}
}  // namespace

void WRISP(int& ICOL, float& Q, int& MODE) {
  static const layout::Format map_line{"(133A1)"};
  auto& line = ws.SAVED.MAPLIN;
  bool& started = ws.SAVED.MAPON;
  if (!started) {
    clear(line, 5);  // "0": the map opens after an empty line
    started = true;
  }
  if (MODE == 0) {
    if (ICOL > 14) {
      layout::write(ws.LINES.IOUT, map_line, line);
      ICOL = 1;
      clear(line, 1);  // continuation of the row: single spacing
    }
    const int P = (ICOL - 1) * 9;
    if (Q <= 0.1f) {
      // the origin: ***0***
      for (int i = P + 3; i <= P + 9; ++i) line(i) = sign(4);
      line(P + 6) = sign(5);
      return;
    }
    // Q to one decimal; beyond 64 bits (or not a number) the digits mean nothing anyway
    float X = 10.0f * Q + 0.5f;
    if (!(X < 9.0e18f)) X = 9.0e18f;
    const long long IQ = static_cast<long long>(X);
    line(P + 8) = sign(static_cast<int>(IQ % 10) + 5);
    line(P + 7) = sign(3);
    long long IP = IQ / 10;
    for (int n = 6; n >= 1; --n) {
      line(P + n) = sign(static_cast<int>(IP % 10) + 5);
      IP = IP / 10;
      if (IP == 0) break;
    }
  } else if (MODE == 1) {
    line(ICOL * 9) = sign(2);
  } else if (MODE == 2) {
    layout::write(ws.LINES.IOUT, map_line, line);
    ICOL = 1;
    clear(line, 5);
  }
}

}  // namespace qir::core
