// Benchmark: the whole zone-search stage on a 40-line problem of a known orthorhombic cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace {
// Lines of the cell A = 50, B = 80, C = 123 (Q-units), Cu K-alpha 1, windows of 0.03 degrees two-theta,
// the deck reader's default seeds (first 3 lines with the first 6).
qir::Workspace problem() {
  using qir::ws;
  // The problem is built in the global workspace, and the caller receives a copy to restore from.
  ws = {};
  auto& L = ws.LINES;
  auto& P = ws.PARAMS;
  auto& Z = ws.ZONES;
  L.IOUT = 16;
  Z.ISUM = 6;
  ws.ZEVAL.MAXMUL = 4;
  const double pi = 4.0 * std::atan(1.0), wl = 1.5406, tolg = 0.03;
  P.WAVEL = 1.5406f;
  P.TOL2 = 3.0f;
  P.TOLG = 0.03f;
  qir::core::set_wavelength(P.WAVEL);
  ws.CARDS.TITLE = "BENCHMARK ORTHORHOMBIC 40 LINES";
  std::vector<double> q;
  for (int h = 0; h <= 10; ++h)
    for (int k = 0; k <= 10; ++k)
      for (int l = 0; l <= 10; ++l)
        if (h + k + l > 0) q.push_back(h * h * 50.0 + k * k * 80.0 + l * l * 123.0);
  // Sorting comes first because the loop below drops a value less than 1 above the last one kept.
  // The list starts 50, 80, 123, 130, 173, 200.
  std::sort(q.begin(), q.end());
  std::vector<double> u;
  for (double x : q)
    if (u.empty() || x - u.back() >= 1.0) u.push_back(x);
  u.resize(40);
  L.NLIN = 40;
  for (int k = 1; k <= 40; ++k) {
    const double Q = u[static_cast<std::size_t>(k - 1)];
    // With Q = 10^4 / d^2, Bragg's law becomes sin(theta) = sqrt(Q) * wavelength / 200; Q = 50
    // gives 0.0545, or 3.12 degrees.
    const double th = std::asin(std::sqrt(Q) * wl / 200.0);
    // Half of tolg in radians, as a window on two-theta is half as wide on theta. QLO then mirrors
    // QHI about Q: for Q = 50 the window runs from 49.52 to 50.48. THU and THL are symmetric in
    // theta instead.
    const double qhi = std::pow(std::sin(th + tolg * pi / 360.0) / (wl / 200.0), 2);
    L.QOBS(k) = static_cast<float>(Q);
    P.QHI(k) = static_cast<float>(qhi);
    P.QLO(k) = static_cast<float>(2.0 * Q - qhi);
    ws.ANGLES.THETA(k) = static_cast<float>(th);
    ws.ANGLES.THU(k) = static_cast<float>(th + tolg * 0.5 * pi / 180.0);
    ws.ANGLES.THL(k) = static_cast<float>(th - tolg * 0.5 * pi / 180.0);
  }
  P.EQLIM = 0.5f;
  P.QLOW = L.QOBS(1) / 17.0f;
  auto& R = ws.ROST;
  R.NQ2 = 6;
  // Pairs start at j = i, so a line is also paired with itself. A pair whose second Q is within 6
  // of four times the first, as a doubled index would give, is left out: 200 against 4 * 50 here,
  // which leaves 14 of 15 pairs.
  for (int i = 1; i <= 3; ++i)
    for (int j = i; j <= 6; ++j)
      if (std::fabs(4.0f * L.QOBS(i) - L.QOBS(j)) >= 6.0f) {
        ++R.LINCO;
        R.ROSTER(R.LINCO, 1) = L.QOBS(i);
        R.ROSTER(R.LINCO, 2) = L.QOBS(j);
      }
  return ws;
}

void BM_ZoneSearchStage(benchmark::State& state) {
  // The stage changes the global workspace, so each pass starts from this copy. The copying is
  // inside the timed loop.
  const qir::Workspace start = problem();
  layout::reset_units();
  std::string screen;
  layout::capture_screen(&screen);
  const std::string report = (std::filesystem::temp_directory_path() / "zones_bench_QIRUT.LST").string();
  layout::connect(16, report);
  int zones = 0, combinations = 0;
  for (auto _ : state) {
    qir::ws = start;
    layout::rewind(16);
    // Declared anew for each pass, because the stage hands its result back through NR.
    int NZ1 = 6, NZ2 = 6, NR = 0, MAXZON = 200, NTST = 0, NRUN = 1;
    qir::zones::AAQIR1(NZ1, NZ2, NR, MAXZON, NTST, NRUN);
    zones = NR;
    // Once the stage has run, the roster holds four rows for each combination.
    combinations = qir::ws.ROST.LINCO / 4;
    // Without this the captured text would pile up from pass to pass; the rewind does the same for
    // the report file.
    screen.clear();
    benchmark::DoNotOptimize(qir::ws.ROST.ROSTER(4, 1));
  }
  state.counters["zones"] = zones;
  state.counters["combinations"] = combinations;
  // The file is closed before it is removed, and the reset ends the capture into the local string.
  layout::close(16);
  layout::reset_units();
  std::filesystem::remove(report);
}
BENCHMARK(BM_ZoneSearchStage)->Unit(benchmark::kMicrosecond);
}  // namespace
