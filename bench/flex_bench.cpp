// Flex solver: one container of 1,000 measured items, in a single line and wrapping.
// The figure to watch is `per_item` (time per item per solve); the target is at most 0.2 µs.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "flex/solver.h"

namespace {

using namespace pelm::flex;

constexpr std::size_t ITEMS = 1000;

// Text-like leaves: a natural width from the index, and a height that keeps the area.
struct Leaves {
  std::size_t calls = 0;
  Size operator()(std::size_t i, const Known& known) {
    ++calls;
    const double natural = 20 + static_cast<double>(i % 17) * 7;
    const double w = known.width.value_or(natural);
    return {w, natural * 16 / (w > 0 ? w : 1)};
  }
};

// Every fourth item fills the main axis (basis 0, grow 1, shrink 1); the rest are measured.
std::vector<Item> make_items(bool with_fills) {
  std::vector<Item> items(ITEMS);
  for (std::size_t i = 0; i < ITEMS; ++i) {
    if (with_fills && i % 4 == 0) {
      items[i].basis = 0;
      items[i].grow = 1 + static_cast<double>(i % 3);
      items[i].shrink = 1;
      items[i].max_width = 90;
    }
  }
  return items;
}

void run(benchmark::State& state, Container c, bool with_fills) {
  const std::vector<Item> items = make_items(with_fills);
  Solver solver;
  Layout out;
  Leaves leaves;
  for (auto _ : state) {
    solver.solve(c, items, leaves, out);
    benchmark::DoNotOptimize(out.boxes.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_item"] =
      benchmark::Counter(static_cast<double>(state.iterations() * ITEMS),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["measures_per_item"] =
      static_cast<double>(leaves.calls) / static_cast<double>(state.iterations() * ITEMS);
}

void BM_NoWrapHug(benchmark::State& state) {
  Container c;
  c.gap = 4;
  c.padding = {8, 8, 8, 8};
  c.align_items = Align::Center;
  run(state, c, false);
}

void BM_NoWrapFill(benchmark::State& state) {
  Container c;
  c.gap = 4;
  c.width = 60000;
  c.height = 40;
  c.justify_content = Distribute::SpaceBetween;
  run(state, c, true);
}

void BM_Wrap(benchmark::State& state) {
  Container c;
  c.wrap = Wrap::Wrap;
  c.gap = 4;
  c.line_gap = 6;
  c.width = 800;
  c.align_items = Align::Stretch;
  c.align_content = Distribute::Center;
  run(state, c, false);
}

void BM_WrapFill(benchmark::State& state) {
  Container c;
  c.wrap = Wrap::Wrap;
  c.gap = 4;
  c.line_gap = 6;
  c.width = 800;
  c.justify_content = Distribute::SpaceEvenly;
  run(state, c, true);
}

void BM_NoWrapColumnAuto(benchmark::State& state) {
  Container c;
  c.direction = Direction::Column;
  c.gap = 2;
  c.align_items = Align::Stretch;
  run(state, c, true);
}

BENCHMARK(BM_NoWrapHug);
BENCHMARK(BM_NoWrapFill);
BENCHMARK(BM_Wrap);
BENCHMARK(BM_WrapFill);
BENCHMARK(BM_NoWrapColumnAuto);

}  // namespace

BENCHMARK_MAIN();
