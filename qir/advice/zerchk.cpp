// ZERCHK: counts the higher orders of the first lines under trial zero shifts, to reveal a zero error.
#include <cmath>
#include <string_view>

#include "layout/units.h"
#include "qir/advice/advice.h"
#include "qir/core/workspace.h"

namespace qir::advice {

// Prints, for 21 trial zero shifts from -0.10 to +0.10 degree two-theta, how many higher orders of
// the first lines occur in the pattern. For one shift it turns the shifted angles into Q with a
// tolerance window about each, multiplies the Q of up to six first lines by 4 to 36, and counts
// the observed lines whose window holds the product. Count and mean deviation fill one table
// column per shift. The angles must be ascending, since the scans stop early on that order. The
// workspace's angles are only read, so no shift is applied to them.
void ZERCHK() {
  static const layout::Format purpose{
      "(50H0  THE PURPOSE OF SUBROUTINE ZERCHK IS TO FIND OUT,50H WHETHER THERE ARE SPECIMEN DISPLACEMENT E"
      "RRORS OR/50H ZERO ERRORS IN THE DATA.  WE TRY TO CHECK THESE B,51HY LOOKING FOR HIGHER ORDERS OF THE"
      " LOW-ANGLE LINES./50H   THEREFORE WE APPLY A ZERO-CORRECTION TO ALL LIN,50HES AND FIND THE NUMBER OF"
      " HIGHER ORDERS.          /50H THE NUMBER OF HIGHER ORDERS IS PRINTED TOGETHER  ,50HWITH THEIR MEAN D"
      "EVIATION.                        /50H THE BEST ZERO CORRECTION IS PROBABLY THE ONE THAT,51H GIVES TH"
      "E LARGEST NUMBER OF HIGHER ORDERS WITH THE/50H SMALLEST MEAN DEVIATION.  THE PROGRAM DOES NOT AP,50H"
      "PLY THIS CORRECTION AS IT IS NOT ALWAYS MEANINGFUL/50H BECAUSE THE AMOUNT OF USEFUL DATA IS SO SMALL"
      ".   )"};
  static const layout::Format responsibility{
      "(50H0  IT IS ENTIRELY YOUR RESPONSABILITY TO DECIDE WH,50HETHER THE BEST ZERO CORRECTION IS A REASON"
      "ABLE ONE/50H FOR YOUR EXPERIMENTAL CONDITIONS.                /50H YOU CAN APPLY YOUR CHOSEN CORRECT"
      "ION BY ENTERING ,50HIT AS THE FIRST PARAMETER ON THE SECOND PARAMETER /50H CARD AND RERUNNING THE PR"
      "OGRAM.                  )"};
  static const layout::Format shift_note{
      "(/' ALL INPUT TWO THETA VALUES WERE SHIFTED BY A NUMBER',' OF HUNDREDTHS OF A DEGREE TWO THETA, AS I"
      "NDICATED BELOW.'/' THE NEW VALUES WERE TESTED ON THE OCCURRENCE OF SECOND-',' AND HIGHER ORDER LINES"
      ".  THE NUMBER OF FITS AND THE'/' MEAN DEVIATION ARE GIVEN BELOW.'/' THE RESULTS MAY GIVE AN INDICATI"
      "ON OF A SPECIMEN ','DISPLACEMENT CORRECTION OR A ZERO ERROR.')"};
  static const layout::Format shift_table{
      "(15H0SHIFTS (X0.01),21I5/15H NR OF FITS    ,21I5/15H MEAN DELTA Q  ,21F5.1///' IF YOU W',50HANT TO A"
      "PPLY A ZERO CORRECTION TO ALL TWOTHETA VAL,50HUES, YOU CAN DO THIS ON THE SECOND PARAMETER CARD./50H"
      " THIS IS NOT NECESSARY IF YOU USED AN INTERNAL STA,16HNDARD CORRECTLY.)"};
  static const layout::Format warning{
      "(//' WARNING.   MESSING AROUND WITH MEDIOCRE DATA IS ','NO (REPEAT NO) SUBSTITUTE FOR GOOD EXPERIMEN"
      "TAL METHODS.'/' -------------------------------------------------------','--------------------------"
      "------------------------------')"};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  const int IOUT = L.IOUT;
  layout::write(IOUT, purpose);
  layout::write(IOUT, responsibility);

  Table<float, 1, 40> T, QS, QP, QM;
  Table<int, 1, 21> ISH, NFIT;
  Table<float, 1, 21> DMEAN;
  const int nlin = L.NLIN < 40 ? L.NLIN : 40;
  // h turns degrees of two-theta into radians of theta; sin(theta) = w * sqrt(Q).
  const float h = 4.0f * std::atan(1.0f) / 360.0f;
  const float w = P.WAVEL / 200.0f;
  // Starts one step below the first shift because the loop adds 0.01 before use: pass 1 gives
  // -0.10, pass 11 the entered angles to within rounding, and pass 21 +0.10.
  for (int k = 1; k <= nlin; ++k) T(k) = P.TWOTH(k) - 0.11f;
  for (int p = 1; p <= 21; ++p) {
    ISH(p) = p - 11;
    for (int k = 1; k <= nlin; ++k) {
      T(k) = T(k) + 0.01f;
      const float s = std::sin(T(k) * h) / w;
      QS(k) = s * s;
      const float sp = std::sin((T(k) + P.TOLG) * h) / w;
      QP(k) = sp * sp;
      // Mirrors the upper bound about QS, so the window is as wide below as above: QS 100 and QP
      // 103 give QM 97.
      QM(k) = 2.0f * QS(k) - QP(k);
    }
    int c = 0;
    float S = 0.0f;
    if (nlin >= 1) {
      const float QLIM = QP(nlin) + 10.0f;
      for (int i = 1; i <= 6 && i <= nlin; ++i) {
        // If the second order is already out of range, so are those of the later, higher lines.
        // With QLIM 1010, a line at Q 100 is tested at 400 and 900 and stops at 1600.
        if (4.0f * QS(i) > QLIM) break;
        for (int n = 2; n <= 6; ++n) {
          const float nn = static_cast<float>(n * n);
          const float q = nn * QS(i);
          if (q > QLIM) break;
          for (int k = 1; k <= nlin; ++k) {
            // Windows ending below the product are passed over, and the first one starting above
            // it ends the scan. Overlapping windows can count several lines for one order.
            if (QP(k) < q) continue;
            if (QM(k) > q) break;
            ++c;
            // Dividing by n squared brings the deviation back to the scale of the first-order
            // line.
            S = S + std::fabs(QS(k) - q) / nn;
          }
        }
      }
    }
    NFIT(p) = c;
    // A mean of 0 beside a count of 0 means no fit, not a perfect one.
    DMEAN(p) = c > 0 ? S / static_cast<float>(c) : 0.0f;
  }

  layout::write(IOUT, shift_note);
  layout::write(IOUT, shift_table, ISH, NFIT, DMEAN);
  // Twice on purpose, so that it is not overlooked; the screen summary does not get it.
  layout::write(IOUT, warning);
  layout::write(IOUT, warning);
}

}  // namespace qir::advice
