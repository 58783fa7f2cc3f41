// REFSYM: least squares of a symmetric lattice on all lines, with its count, zero shift and volume.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qir/refine/refine.h"
#include "qir/core/workspace.h"
#include "tests/refine/symmetry_lines.h"

namespace {

using symmetry_test::count_of;
using symmetry_test::Output;

// Fills entry k of SYMTAB and makes it current through NSYM, which is how REFSYM, having no
// arguments, learns what to refine. Call it after the workspace reset, which would wipe the entry.
// NISYM is left alone, so a test can plant an old count there.
void set_entry(int k, float X, float Z, float code, float zero_shift = 0.0f) {
  auto& S = qir::ws.SYMTAB;
  S.NSYM = k;
  S.QXSYM(k) = X;
  S.QZSYM(k) = Z;
  S.ITSYM(k) = code;
  // Column 11 carries the entry's zero shift in radians of theta; the NZ case expects it back
  // unchanged in ANGLES.ZSHIFT.
  qir::ws.ROST.ROSTER(k, 11) = zero_shift;
}

TEST(REFSYM, CubicEntryGeneratesOnlyOrderedIndicesAndRefinesQX) {
  qir::ws = {};
  symmetry_test::set_lines(symmetry_test::lines_from(symmetry_test::cubic(50), 30));
  set_entry(2, 50.1f, 50.1f, 3.0f);
  // A list of 30 lines cannot give this count, so finding 30 afterwards proves that REFSYM wrote
  // its own.
  qir::ws.SYMTAB.NISYM(2) = 99.0f;
  Output out;
  qir::refine::REFSYM();
  const auto& S = qir::ws.SYMTAB;
  const auto& R = qir::ws.REFBLK;
  EXPECT_NEAR(S.QXSYM(2), 50.0f, 0.005f);
  EXPECT_EQ(S.QZSYM(2), S.QXSYM(2));
  EXPECT_EQ(S.ITSYM(2), 3.0f);
  EXPECT_EQ(S.NISYM(2), 30.0f);
  EXPECT_EQ(qir::ws.ROST.NINDX, 30);
  EXPECT_EQ(R.NLUSE, 30);
  EXPECT_NEAR(S.VOSYM(2), 2828.43f, 0.5f);  // 10^6 / 50^1.5
  EXPECT_NEAR(S.ZSSYM(2), 0.0f, 0.002f);
  // Ordered triples can share a Q: N = 9 comes from both 0 0 3 and 1 2 2, so the calculated
  // reflections outnumber the 30 distinct lines.
  ASSERT_GT(R.NCTOT, 30);
  for (int n = 1; n <= R.NCTOT; ++n) {
    SCOPED_TRACE(n);
    EXPECT_LE(R.IHC(n), R.IKC(n));
    EXPECT_LE(R.IKC(n), R.ILC(n));
    const int N = R.IHC(n) * R.IHC(n) + R.IKC(n) * R.IKC(n) + R.ILC(n) * R.ILC(n);
    // The bound leaves room for the tolerance on QX: at the 30th line, N = 35, an error of 0.005
    // in QX moves Q by 0.175.
    EXPECT_NEAR(R.QCAL(n), 50.0f * static_cast<float>(N), 0.5f);
  }
  for (int i = 1; i <= 30; ++i) EXPECT_GE(S.NCAND(i), 1);
  const std::string report = out.report();
  EXPECT_NE(report.find(" THE SYMMETRICAL LATTICE WITH THE  CONSTANTS\n       50.000      50.000  CAN INDEX 30 FROM "
                        "THE 30 LINES \n ZEROSHIFT=   0.000  VOLUME=   2828.43\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(count_of(out.screen(), "CAN INDEX 30 FROM THE 30 LINES"), 1);
}

TEST(REFSYM, RhombohedralEntryTakesEveryThirdL) {
  qir::ws = {};
  // These Q-values are multiples of 20, so at most 19 distinct ones lie up to 380 and the count of
  // 40 does not cut the list. The check on NISYM therefore compares with NLIN.
  symmetry_test::set_lines(symmetry_test::lines_from(symmetry_test::rhombohedral(60, 20), 40, 380.0));
  auto& W = qir::ws;
  // QLIM = 390: LMAX = NINT(sqrt(390/20)) = 4, so l runs to LEND = 6 in steps of 3.
  W.PARAMS.QHI(W.LINES.NLIN) = 380.0f;
  set_entry(1, 60.0f, 20.0f, 5.0f);
  Output out;
  qir::refine::REFSYM();
  const auto& R = W.REFBLK;
  std::vector<int> l01, l11, l00;
  for (int n = 1; n <= R.NCTOT; ++n) {
    const int h = R.IHC(n), k = R.IKC(n), l = R.ILC(n);
    // The C++ remainder of a negative multiple of 3 is 0 too, so negative l needs no correction
    // here.
    EXPECT_EQ((l - h + k) % 3, 0) << h << " " << k << " " << l;
    if (h == 0 && k == 1) l01.push_back(l);
    if (h == 1 && k == 1) l11.push_back(l);
    if (h == 0 && k == 0) l00.push_back(l);
  }
  // Of -7, -4, -1, 2, 5 and of 0, 3, 6 only the reflections up to QLIM are kept.
  EXPECT_EQ(l01, (std::vector<int>{-4, -1, 2}));
  // For h = k = 1, Q is 180 + 20 l^2: l = 0 gives 180 and l = 3 gives 360, but l = 6 gives 900,
  // past the limit of 390.
  EXPECT_EQ(l11, (std::vector<int>{0, 3}));
  // Here l = 0 would be the origin with Q = 0, which is no reflection; l = 3 gives 180 and l = 6
  // gives 720.
  EXPECT_EQ(l00, (std::vector<int>{3}));
  EXPECT_NEAR(W.SYMTAB.QXSYM(1), 60.0f, 0.01f);
  EXPECT_NEAR(W.SYMTAB.QZSYM(1), 20.0f, 0.01f);
  EXPECT_EQ(W.SYMTAB.NISYM(1), static_cast<float>(W.LINES.NLIN));
  // Hexagonal axes: V = 2 10^6 / sqrt(3 X^2 Z).
  EXPECT_NEAR(W.SYMTAB.VOSYM(1), 4303.3f, 1.0f);
  EXPECT_NE(out.report().find(" THE RHOMBOHEDRAL LATTICE WITH THE (HEXAGONAL) CONSTANTS\n"), std::string::npos);
}

TEST(REFSYM, ZeroShiftRefinedOrKeptWithNZ) {
  const float shift = 0.0005f;  // radians of theta
  for (const bool nz : {false, true}) {
    SCOPED_TRACE(nz ? "NZ" : "refined");
    qir::ws = {};
    auto& W = qir::ws;
    symmetry_test::set_lines(symmetry_test::lines_from(symmetry_test::cubic(50), 30));
    // Moves THETA alone; QOBS, TWOTH and the limits THL and THU stay where set_lines put them.
    for (int i = 1; i <= W.LINES.NLIN; ++i) W.ANGLES.THETA(i) += shift;
    if (nz) W.MARKS.NZFLAG = "NZ";
    // With NZ the entry says 0.0002 while the lines are shifted by 0.0005. A refined shift would
    // come out near 0.0005, so an exact 0.0002 shows that it was held fixed.
    set_entry(1, 50.0f, 50.0f, 3.0f, nz ? 0.0002f : 0.0f);
    Output out;
    qir::refine::REFSYM();
    if (nz) {
      EXPECT_EQ(W.ANGLES.ZSHIFT, 0.0002f);
      EXPECT_EQ(W.SYMTAB.ZSSYM(1), 0.0002f * W.ZONES.TDEG);
    } else {
      EXPECT_NEAR(W.ANGLES.ZSHIFT, shift, 0.00002f);
      // TDEG turns theta in radians into two-theta in degrees: 0.0005 becomes about 0.057.
      EXPECT_NEAR(W.SYMTAB.ZSSYM(1), shift * W.ZONES.TDEG, 0.002f);
      EXPECT_NEAR(W.SYMTAB.QXSYM(1), 50.0f, 0.01f);
      EXPECT_EQ(W.SYMTAB.NISYM(1), 30.0f);
    }
  }
}

TEST(REFSYM, VolumeLimitOf5000) {
  struct VolumeCase {
    float Z;
    bool refined;
    const char* shown;
  };
  const VolumeCase cases[] = {
      {4.0f, true, "CAN INDEX"},  // 10^6 / sqrt(100^2 * 4) = 5000 exactly
      {3.9f, false, " THE VOLUME OF THE SYMMETRICAL UNIT CELL IS       5063.7\n THIS IS CONSIDERED TO BE MUCH TOO "
                    "LARGE TO BE TRUE AND \n USEFUL. THIS POSSIBILITY IS NOT PURSUED ANY FURTHER.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Z);
    qir::ws = {};
    // Both cases use the lines of Z = 4. The message quotes 5063.7, the volume for Z = 3.9, so the
    // limit is tested on the entry's starting constants, before a fit could pull Z to 4.
    symmetry_test::set_lines(symmetry_test::lines_from(symmetry_test::tetragonal(100, 4), 30));
    set_entry(1, 100.0f, c.Z, 4.0f);
    Output out;
    qir::refine::REFSYM();
    const std::string report = out.report();
    EXPECT_NE(report.find(c.shown), std::string::npos) << report;
    EXPECT_EQ(qir::ws.SYMTAB.ITSYM(1), c.refined ? 4.0f : 0.0f);
    EXPECT_EQ(count_of(report, "CAN INDEX"), c.refined ? 1 : 0);
    EXPECT_EQ(count_of(out.screen(), "NOT PURSUED"), c.refined ? 0 : 1);
  }
}

TEST(REFSYM, AllCyclesSingularLeaveNoLinesIndexed) {
  qir::ws = {};
  std::vector<double> between;
  // Gives 75, 125 up to 1025, each 25 away from the nearest multiple of 50, while QHI lies only
  // about 2 above Q at the last line. No reflection matches, so the least squares have nothing to
  // solve.
  for (int n = 1; n <= 20; ++n) between.push_back(50.0 * n + 25.0);
  symmetry_test::set_lines(between);
  set_entry(1, 50.0f, 50.0f, 3.0f);
  qir::ws.SYMTAB.NISYM(1) = 20.0f;
  Output out;
  qir::refine::REFSYM();
  const std::string report = out.report();
  EXPECT_EQ(count_of(report, " NOT REFINED, DETER LESS THAN 1.0E-30 \n"), 5);
  EXPECT_EQ(qir::ws.SYMTAB.NISYM(1), 0.0f);
  EXPECT_EQ(qir::ws.SYMTAB.QXSYM(1), 50.0f);
  EXPECT_NE(report.find("CAN INDEX  0 FROM THE 20 LINES"), std::string::npos) << report;
}

TEST(REFSYM, FullStoreStopsGenerationAt200) {
  qir::ws = {};
  auto& W = qir::ws;
  symmetry_test::set_lines(symmetry_test::lines_from(symmetry_test::tetragonal(100, 4), 30));
  W.PARAMS.QHI(W.LINES.NLIN) = 1990.0f;  // generation up to Q = 2000: far more than 200 reflections
  set_entry(1, 100.0f, 4.0f, 4.0f);
  Output out;
  qir::refine::REFSYM();
  const std::string report = out.report();
  EXPECT_EQ(W.REFBLK.NCTOT, 200);
  EXPECT_EQ(count_of(report, " SUBR. REFSYM.  ARRAY INSTORE WAS FULL\n GENERATION OF Q-VALUES WAS DISCONTINUED.\n"), 1);
  EXPECT_EQ(count_of(report, "CAN INDEX"), 1);
  EXPECT_EQ(W.SYMTAB.ITSYM(1), 4.0f);
  // A full store does not end the refinement: the fit goes on with the 200 reflections kept.
  EXPECT_NEAR(W.SYMTAB.QXSYM(1), 100.0f, 0.05f);
}

}  // namespace
