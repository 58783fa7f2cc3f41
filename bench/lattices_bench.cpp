// Timings of the lattice-search stage (phases A to C) on a 40-line problem with 36 zone combinations,
// of the whole stage with its solution phases, and of one refinement cycle of a small cell (20 and 40 lines).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "layout/units.h"
#include "qir/core/core.h"
#include "qir/lattices/lattices.h"
#include "qir/refine/refine.h"
#include "qir/run/run.h"
#include "qir/core/workspace.h"
#include "qir/zones/zones.h"

namespace {

// The bench decks kept with the tests.
std::filesystem::path bench_decks() {
  return std::filesystem::path(__FILE__).parent_path() / ".." / "tests" / "data" / "bench";
}

struct Problem {
  qir::Workspace ws{};
  int NZ1 = 0, NZ2 = 0, NR = 0, NSOLMX = 0, NTST = 0;
  float WMOL = 0, DOBS = 0, PRNTMR = 0, PRNTLN = 0;
  bool ready = false;
};

std::string screen_sink;

// Units on scratch files and the screen captured, as for a run without an operator.
void connect_units(const std::filesystem::path& dir) {
  layout::reset_units();
  layout::capture_screen(&screen_sink);
  qir::ws.LINES.IDOC = 14;
  qir::ws.LINES.IN = 15;
  qir::ws.LINES.IOUT = 16;
  qir::ws.ZONES.ISUM = 6;
  qir::ws.ZEVAL.MAXMUL = 4;
  layout::connect(14, (dir / "QIRDOC.LST").string());
  layout::connect(15, (dir / "QIRINP.DAT").string(), true);
  layout::connect(16, (dir / "QIRUT.LST").string());
}

// Scheelite, 40 lines, with eight zones for each member of a combination so that 36 combinations
// reach the lattice stage: the deck is read and the zone stage run once, and the workspace kept.
const Problem& zone_problem() {
  static Problem p;
  if (p.ready) return p;
  const auto dir = std::filesystem::temp_directory_path() / "qir_lattices_bench";
  std::filesystem::create_directories(dir);
  std::ifstream in(bench_decks() / "scheelite.dat");
  if (!in) return p;
  std::stringstream deck;
  deck << in.rdbuf();
  std::string text = deck.str();
  const std::size_t e1 = text.find('\n'), e2 = text.find('\n', e1 + 1);
  std::string card = text.substr(e1 + 1, e2 - e1 - 1);
  card.resize(42, ' ');
  card.replace(38, 4, " 8 8");  // NZ1, NZ2
  text = text.substr(0, e1 + 1) + card + text.substr(e2);
  std::ofstream(dir / "QIRINP.DAT") << text;
  qir::ws = {};
  connect_units(dir);
  qir::run::READER(p.NZ1, p.NZ2, p.NR, p.NSOLMX, p.WMOL, p.DOBS, p.PRNTMR, p.PRNTLN, p.NTST);
  int MAXZON = 200, NRUN = 1;
  qir::zones::AAQIR1(p.NZ1, p.NZ2, p.NR, MAXZON, p.NTST, NRUN);
  p.ws = qir::ws;
  p.ready = true;
  return p;
}

void run_stage(benchmark::State& state, bool solutions) {
  const Problem& p = zone_problem();
  if (!p.ready || p.ws.ROST.LINCO / 4 != 36 || p.ws.LINES.NLIN != 40) {
    state.SkipWithError("the problem does not have 40 lines and 36 combinations");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    qir::ws = p.ws;
    screen_sink.clear();
    bool ZSKIP = false;
    int NR = p.NR, NSOLMX = p.NSOLMX, NTST = p.NTST, NRUN = 1;
    float WMOL = p.WMOL, DOBS = p.DOBS, PRNTLN = p.PRNTLN;
    // a merit no lattice reaches: the stage ends after the verdicts of phase C
    float PRNTMR = solutions ? p.PRNTMR : 1.0e9f;
    layout::rewind(16);
    state.ResumeTiming();
    qir::lattices::ANQIR2(ZSKIP, NR, NSOLMX, WMOL, DOBS, PRNTMR, PRNTLN, NTST, NRUN);
    benchmark::DoNotOptimize(qir::ws.ROST.ROSTER(1, 1));
  }
  state.counters["combinations"] = static_cast<double>(p.ws.ROST.LINCO / 4);
}

void BM_LatticeStagePhasesAtoC(benchmark::State& state) { run_stage(state, false); }
BENCHMARK(BM_LatticeStagePhasesAtoC)->Unit(benchmark::kMillisecond);

void BM_LatticeStageWithSolutionPhases(benchmark::State& state) { run_stage(state, true); }
BENCHMARK(BM_LatticeStageWithSolutionPhases)->Unit(benchmark::kMillisecond);

// One cycle of REFINE on an orthorhombic cell of 3.33 x 3.77 x 4.81 Angstrom indexing its smallest
// `lines` distinct Q (20, and 40: the fixed problem size of the stage benchmarks).
void refine_cycle(benchmark::State& state, int lines) {
  qir::ws = {};
  auto& w = qir::ws;
  const float wavel = 1.5406f, tolg = 0.03f;
  w.PARAMS.WAVEL = wavel;
  w.PARAMS.TOLG = tolg;
  qir::core::set_wavelength(wavel);
  w.PARAMS.EQLIM = 0.8f;
  const float A = 1.0e4f / (3.33f * 3.33f), B = 1.0e4f / (3.77f * 3.77f), C = 1.0e4f / (4.81f * 4.81f);
  // the smallest Q of the cell, one of each value
  float q[400];
  int n = 0;
  for (int h = 0; h <= 6; ++h)
    for (int k = 0; k <= 6; ++k)
      for (int l = 0; l <= 6; ++l) {
        const float v = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B + static_cast<float>(l * l) * C;
        if (v > 1.0f) q[n++] = v;
      }
  std::sort(q, q + n);
  n = static_cast<int>(std::unique(q, q + n, [](float a, float b) { return b - a < 1.0f; }) - q);
  if (n < lines || std::sqrt(q[lines - 1]) * w.ZONES.WL200 >= 1.0f) {
    state.SkipWithError("the cell has too few observable lines");
    return;
  }
  w.LINES.NLIN = lines;
  for (int i = 1; i <= lines; ++i) {
    const float Q = q[i - 1];
    w.LINES.QOBS(i) = Q;
    w.ANGLES.THETA(i) = std::asin(std::sqrt(Q) * w.ZONES.WL200);
    const float s = std::sin((w.ANGLES.THETA(i) * w.ZONES.TDEG + tolg) * w.ZONES.RAD / 2.0f) / w.ZONES.WL200;
    w.PARAMS.QHI(i) = s * s;
    w.PARAMS.QLO(i) = 2.0f * Q - w.PARAMS.QHI(i);
  }
  auto& CEL = w.LINES.CEL;
  int one = 1;
  bool no = false;
  bool all = lines > 20;  // beyond 20 lines, the pass over all lines
  for (auto _ : state) {
    CEL(1) = A, CEL(2) = B, CEL(3) = C, CEL(4) = 0.0f, CEL(5) = 0.0f, CEL(6) = 0.0f;
    CEL(7) = static_cast<float>(lines), CEL(9) = 6.0f;
    w.ANGLES.ZSHIFT = 0.0f;
    qir::refine::REFINE(one, all, no, no, no);
    benchmark::DoNotOptimize(CEL(8));
  }
  state.counters["lines"] = lines;
  state.counters["hits"] = CEL(7);
}

void BM_RefineOneCycle(benchmark::State& state) { refine_cycle(state, 20); }
BENCHMARK(BM_RefineOneCycle)->Unit(benchmark::kMicrosecond);

void BM_RefineOneCycle40Lines(benchmark::State& state) { refine_cycle(state, 40); }
BENCHMARK(BM_RefineOneCycle40Lines)->Unit(benchmark::kMicrosecond);

}  // namespace
