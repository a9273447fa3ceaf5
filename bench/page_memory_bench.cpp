// Heap use of parsed pages, counted by wrapping the allocator (fixtures/heap_counter.h):
//   BM_ParseMillionMinimalRows  the peak heap while reading 1,000,000 rows of the form
//                               "<id> r" (about 19 MB of text; the text itself is not counted),
//                               with the heap the page keeps once read and blocks per row;
//   BM_ParseGeneratedPage       the same for the generated 100,000-element page;
//   BM_CopyGeneratedPage        heap blocks and bytes per element of a deep copy of that page.
// The element's own size is printed as `element_bytes`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "doc/bl/parse.h"
#include "doc/bl/print.h"
#include "fixtures/heap_counter.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;

const std::string& minimal_rows() {
  static const std::string text = [] {
    std::string t = "bp:v1\ncanvas:\n---\n";
    t.reserve(t.size() + 1'000'000 * 19);
    char id[17];
    for (uint64_t i = 1; i <= 1'000'000; ++i) {
      std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(i));
      t.append(id, 16);
      t += " r\n";
    }
    return t;
  }();
  return text;
}

const std::string& generated_page() {
  static const std::string text = doc::bl::print(bench::generate_page({.elements = 100'000}));
  return text;
}

int64_t kept_bytes() { return bench::heap_detail::in_use.load(); }

void parse_and_count(benchmark::State& state, const std::string& text, double rows) {
  int64_t peak = 0, kept = 0, calls = 0;
  for (auto _ : state) {
    bench::HeapCount count;
    auto page = doc::bl::parse(text);
    if (!page) state.SkipWithError(page.error().to_string().c_str());
    peak = count.peak();
    kept = kept_bytes();
    calls = count.calls();
    state.PauseTiming();
    page = std::unexpected(doc::bl::ParseError{});
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["kept_MiB"] = static_cast<double>(kept) / (1 << 20);
  state.counters["text_MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.counters["blocks_per_row"] = static_cast<double>(calls) / rows;
  state.counters["element_bytes"] = sizeof(doc::Element);
}

void BM_ParseMillionMinimalRows(benchmark::State& state) { parse_and_count(state, minimal_rows(), 1e6); }
BENCHMARK(BM_ParseMillionMinimalRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseGeneratedPage(benchmark::State& state) { parse_and_count(state, generated_page(), 1e5); }
BENCHMARK(BM_ParseGeneratedPage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyGeneratedPage(benchmark::State& state) {
  static const doc::Document page = bench::generate_page({.elements = 100'000});
  int64_t kept = 0, calls = 0;
  for (auto _ : state) {
    bench::HeapCount count;
    doc::Document copy = page;
    kept = kept_bytes();
    calls = count.calls();
    benchmark::DoNotOptimize(copy);
    state.PauseTiming();
    { doc::Document drop = std::move(copy); }
    state.ResumeTiming();
  }
  state.counters["bytes_per_element"] = static_cast<double>(kept) / 1e5;
  state.counters["blocks_per_element"] = static_cast<double>(calls) / 1e5;
}
BENCHMARK(BM_CopyGeneratedPage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
