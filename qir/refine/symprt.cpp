// SYMPRT: the report of the high-symmetry solution in entry 1 of the high-symmetry table.
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/refine/refine.h"
#include "qir/core/workspace.h"

namespace qir::refine {

// Heads both output units with the title, has entry 1 refined by REFSYM and prints what comes
// back. The type code in ITSYM(1) steers the rest: near zero ends the report after the headings,
// while 3, 4, 5 and 6 pick the cubic, tetragonal, rhombohedral and hexagonal texts, the same codes
// under which SYMTST enters its candidates. Volume, zero shift, title and a warning about sub- and
// superlattices close the report.
void SYMPRT() {
  static const layout::Format page_report{"(1H1,20X,A80/40(3H---))"};
  static const layout::Format page_screen{"(2X///1H ,A70/35(2H--)/' INDEXED ON HIGH-SYMMETRY LATTICE')"};
  static const layout::Format cubic{
      "(2X/' CUBIC  INDEXING '/' THE RECIPROCAL CONSTANT (QX) IS  ',F10.2/' THE DIRECT CONSTANT IS    A=',F10.4)"};
  static const layout::Format tetragonal{
      "(2X/' TETRAGONAL INDEXING '/' RECIPROCAL CONSTANTS (QX,QZ) ARE ',2F10.2/' THE DIRECT CONSTANTS ARE  A=',F10.4,"
      "'  C=',F10.4)"};
  static const layout::Format rhombohedral{
      "(2X/' RHOMBOHEDRAL INDEXING ON HEXAGONAL AXES '/' RECIPROCAL CONSTANTS (QX,QZ) ARE ',2F10.2/' THE DIRECT "
      "CONSTANTS ARE  A=',F10.4,'  C=',F10.4)"};
  static const layout::Format hexagonal{
      "(2X/' HEXAGONAL INDEXING  '/' RECIPROCAL CONSTANTS (QX,QZ) ARE ',2F10.2/' THE DIRECT CONSTANTS ARE  A=',F10.4,"
      "'  C=',F10.4)"};
  static const layout::Format volume{"(' VOLUME = ',F9.1,'   ZEROSHIFT=',F8.4)"};
  static const layout::Format title_screen{"(//,1X,A70)"};
  static const layout::Format title_report{"(//,1X,A80)"};
  static const layout::Format warning{
      "(//5X,12(4HWWWW)/'     W   WARNING:  THE TRUE CELL CAN BE A           W'/'     W           SIMPLE SUB- OR "
      "SUPERLATTICE        W'/'     W             OF THE CELL GIVEN HERE.          W'/5X,12(4HWWWW))"};
  auto& S = ws.SYMTAB;
  const int IOUT = ws.LINES.IOUT;
  const int ISUM = ws.ZONES.ISUM;
  const auto& TITLE = ws.CARDS.TITLE;

  layout::write(IOUT, page_report, TITLE);
  layout::write(ISUM, page_screen, TITLE.cols(1, 70));
  // Must be set before REFSYM, which refines the entry that NSYM selects.
  S.NSYM = 1;
  REFSYM();
  // Withdrawn for its volume: the caller goes on as if no candidate had been found.
  if (S.ITSYM(1) < 0.1f) return;
  LISTM();

  // Taken only after REFSYM, so the printed constants are the ones it left in the table.
  const float X = S.QXSYM(1);
  const float Z = S.QZSYM(1);
  const int T = static_cast<int>(std::lround(S.ITSYM(1)));
  // Reciprocal constants are on the scale 10^4/d^2, hence the 100: X = 400 gives a = 5.
  float a = 100.0f / std::sqrt(X);
  const float c = 100.0f / std::sqrt(Z);
  switch (T) {
    case 3:
      layout::write(IOUT, cubic, X, a);
      layout::write(ISUM, cubic, X, a);
      break;
    case 4:
      layout::write(IOUT, tetragonal, X, Z, a, c);
      layout::write(ISUM, tetragonal, X, Z, a, c);
      break;
    case 5:
      // On hexagonal axes X is 4/3 of 10^4/a^2, so the general a above is replaced: X = 300 gives
      // 200/sqrt(900) = 6.667.
      a = 200.0f / std::sqrt(3.0f * X);
      layout::write(IOUT, rhombohedral, X, Z, a, c);
      layout::write(ISUM, rhombohedral, X, Z, a, c);
      break;
    case 6:
      a = 200.0f / std::sqrt(3.0f * X);
      layout::write(IOUT, hexagonal, X, Z, a, c);
      layout::write(ISUM, hexagonal, X, Z, a, c);
      break;
    // Another code prints no constants, but the volume, title and warning still follow.
    default:
      break;
  }
  layout::write(IOUT, volume, S.VOSYM(1), S.ZSSYM(1));
  layout::write(ISUM, volume, S.VOSYM(1), S.ZSSYM(1));
  layout::write(ISUM, title_screen, TITLE.cols(1, 70));
  layout::write(IOUT, title_report, TITLE);
  layout::write(IOUT, warning);
  layout::write(ISUM, warning);
}

}  // namespace qir::refine
