// Speed of the layout interpreter on a typical report row and a typical line card.
#include <benchmark/benchmark.h>

#include <string>

#include "layout/format.h"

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

}  // namespace
