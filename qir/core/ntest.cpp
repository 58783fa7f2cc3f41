// NTEST: switches test output and intermediate results for each stage.
#include <array>
#include <string_view>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"

namespace qir::core {
namespace {
// Switches a stage's test output on or off from one selector. The call for stage 1 saves the
// intermediate-results switch and later calls start from that copy, so stage 1 has to come first.
constexpr std::array<std::string_view, 9> kStageNames = {" READER ", " FINZON ", " EVALU8 ", "  REAR  ", " THREED ",
                                                          "  NORM3 ", " REFPAR ", " REFPAR2", " UNTCEL "};
}  // namespace

void NTEST(int& NTST, int& K) {
  static const layout::Format heading{"(15H0TEST OUTPUT **,I3,32H **   MAINLY FROM SUBROUTINE  **,A8,2H**)"};
  auto& P = ws.PARAMS;
  auto& KEEP = ws.SAVED.KEEP;
  if (K == 1) KEEP = P.INTERM;
  P.TESTO = false;
  P.INTERM = KEEP;
  // 99 selects all stages; from 20 up, the selector divided by ten is the first stage: 35 selects
  // stage 3 and later.
  if (!(NTST == K || NTST == 99 || (NTST >= 20 && NTST / 10 <= K))) return;
  P.TESTO = true;
  P.INTERM = true;
  const std::string_view name = K >= 1 && K <= 9 ? kStageNames[static_cast<std::size_t>(K - 1)] : "        ";
  layout::write(ws.LINES.IOUT, heading, K, name);
}

}  // namespace qir::core
