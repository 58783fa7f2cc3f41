// Costs of the crystallography the robust search calls per lattice: calculated lines cut at 20 000 (against
// every triple of the box sorted), and the lattice symmetry of a needle (against spglib's search on
// angles, as it ran before needles were searched on distances alone).
#include <benchmark/benchmark.h>

#include <spglib.h>

#include <cmath>

#include "qir/cryst/centring.h"
#include "qir/cryst/lines.h"
#include "qir/cryst/reduction.h"
#include "tests/cryst/lines_reference.h"

namespace {

using qir::cryst::Centring;
using qir::cryst::UnitCell;

struct LinesCase {
  UnitCell cell;
  double qmax, wavelength;
};

// 0: a bench-sized monoclinic cell (Cu, 2 theta to 90 degrees); 1: a large triclinic cell cut at 20 000;
// 2: the same at 0.5 Angstrom to Q 80000 (600 000 lines below qmax); 3: a needle
const LinesCase kLines[] = {
    {UnitCell(15.85, 9.845, 17.94, 90, 106.4, 90), 8400, 1.5406},
    {UnitCell(31.3, 17.2, 23.2, 81, 97.8, 103), 9000, 1.5406},
    {UnitCell(31.3, 17.2, 23.2, 81, 97.8, 103), 80000, 0.5},
    {UnitCell(0.7071, 0.7071, 40, 90, 90, 90), 30000, 0.7093},
};

void BM_CalculatedLines(benchmark::State& st) {
  const LinesCase& c = kLines[st.range(0)];
  const auto q = c.cell.reciprocal();
  for (auto _ : st) benchmark::DoNotOptimize(qir::cryst::calculated_lines(q, Centring::P, c.qmax, c.wavelength, 0));
}
BENCHMARK(BM_CalculatedLines)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_CalculatedLinesWholeBoxSorted(benchmark::State& st) {
  const LinesCase& c = kLines[st.range(0)];
  const auto q = c.cell.reciprocal();
  for (auto _ : st) benchmark::DoNotOptimize(cryst_testing::reference_lines(q, Centring::P, c.qmax, c.wavelength, 0));
}
BENCHMARK(BM_CalculatedLinesWholeBoxSorted)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// C cells 1 x 1 x 40 Angstrom as a refinement without symmetry leaves them: 0 exact, 1 and 2 with their
// angles a tenth of a degree or two off (the slowest of 2000 such cells)
const UnitCell kNeedles[] = {
    UnitCell(1, 1, 40, 90, 90, 90),
    UnitCell(0.99904, 0.99989, 40.07351, 90.1375, 89.8784, 89.9974),
    UnitCell(1.00410, 1.00330, 39.95043, 89.5611, 90.1780, 89.9910),
};

UnitCell needle(int i) { return *qir::cryst::niggli(qir::cryst::primitive_cell(kNeedles[i], Centring::C)); }

void BM_NeedleSymmetry(benchmark::State& st) {
  const UnitCell p = needle(static_cast<int>(st.range(0)));
  for (auto _ : st) benchmark::DoNotOptimize(qir::cryst::lattice_symmetry(p));
}
BENCHMARK(BM_NeedleSymmetry)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The search as it was: spglib with its tolerance on angles, then three times wider.
void BM_NeedleSymmetryOnAngles(benchmark::State& st) {
  const UnitCell p = needle(static_cast<int>(st.range(0)));
  const auto m = p.lattice();
  double lat[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lat[i][j] = m[i][j];
  double pos[1][3] = {{0, 0, 0}};
  const int types[1] = {1};
  const double symprec = 0.005 * std::cbrt(p.volume);
  const int order = qir::cryst::lattice_order(p);
  for (auto _ : st) {
    SpglibDataset* ds = spgat_get_dataset(lat, pos, types, 1, symprec, 0.3);
    if (ds && ds->n_operations < order) {
      SpglibDataset* wider = spgat_get_dataset(lat, pos, types, 1, 3 * symprec, 0.9);
      if (wider) spg_free_dataset(wider);
    }
    if (ds) spg_free_dataset(ds);
  }
}
BENCHMARK(BM_NeedleSymmetryOnAngles)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
