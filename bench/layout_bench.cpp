// Speed of the layout interpreter on a typical report row and a typical line card, and of the whole
// writer (layout, record, file) on the line table of a 40-line problem.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "layout/format.h"
#include "layout/units.h"

namespace {

void BM_FormatSolutionRow(benchmark::State& state) {
  static const layout::Format row{"(1H ,6F9.2,F9.0,F9.1,F9.0,8X,A1,F10.4)"};
  const layout::Chars<1> bravais{"P"};
  std::size_t total = 0;
  for (auto _ : state) {
    layout::OutList l;
    add(l, 5.12f);
    add(l, 6.85f);
    add(l, 12.01f);
    add(l, 90.0f);
    add(l, 103.27f);
    add(l, 90.0f);
    add(l, 20.0f);
    add(l, 37.4f);
    add(l, 412.0f);
    add(l, bravais);
    add(l, -0.0123f);
    layout::write_items(row, l, [&](std::string_view r) { total += r.size(); });
  }
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_FormatSolutionRow);

void BM_ParseLineCard(benchmark::State& state) {
  static const layout::Format card{"(8F10.5)"};
  const std::string rec = "   12.5065   14.4468   20.4875   24.0765   25.1642   29.1346   32.6644   35.8856";
  layout::Table<float, 1, 8> v;
  for (auto _ : state) {
    const int st = layout::read_internal(rec, card, nullptr, v);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseLineCard);

// The 40 rows of a line table written to a report file, as a problem's listing writes them; the file
// is rewound (and so flushed) once per table.
void BM_WriteLineTableToFile(benchmark::State& state) {
  static const layout::Format row{"(1H ,I4,F10.3,F9.4,F11.2,2X,A2,I6,3I4,F9.3)"};
  layout::reset_units();
  const std::string name = (std::filesystem::temp_directory_path() / "layout_bench_QIRUT.LST").string();
  layout::connect(16, name);
  const layout::Chars<2> code{"VS"};
  for (auto _ : state) {
    layout::rewind(16);
    for (int k = 1; k <= 40; ++k) {
      const float q = 150.0f * static_cast<float>(k) + 0.125f;
      layout::write(16, row, k, 11.0f + 0.7f * static_cast<float>(k), 1.0f / static_cast<float>(k), q, code, k * 37,
                    k % 5, k % 7, k % 3, -0.0125f * static_cast<float>(k));
    }
  }
  state.SetItemsProcessed(state.iterations() * 40);
  layout::close(16);
  layout::reset_units();
  std::filesystem::remove(name);
}
BENCHMARK(BM_WriteLineTableToFile)->Unit(benchmark::kMicrosecond);

// The same rows on the screen unit, with its carriage control, captured instead of shown.
void BM_WriteLineTableToScreen(benchmark::State& state) {
  static const layout::Format row{"(1H ,I4,F10.3,F9.4,F11.2)"};
  layout::reset_units();
  std::string screen;
  layout::capture_screen(&screen);
  for (auto _ : state) {
    screen.clear();
    for (int k = 1; k <= 40; ++k)
      layout::write(layout::kScreen, row, k, 11.0f + 0.7f * static_cast<float>(k), 1.0f / static_cast<float>(k),
                    150.0f * static_cast<float>(k));
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetItemsProcessed(state.iterations() * 40);
  layout::reset_units();
}
BENCHMARK(BM_WriteLineTableToScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
