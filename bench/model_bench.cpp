// Deep copy, equality and release of a large generated page.
#include <benchmark/benchmark.h>

#include "doc/model/document.h"
#include "fixtures/page_gen.h"

namespace {

using pelm::doc::Document;

// Every 100,000-element benchmark here starts from this one page. The function-local static
// generates it on the first call and keeps it for the life of the process, and each caller fetches
// it before its loop, so generation is not timed.
const Document& page_100k() {
  static const Document page = pelm::bench::generate_page({.elements = 100'000});
  return page;
}

void BM_DeepCopy100k(benchmark::State& state) {
  const Document& page = page_100k();
  for (auto _ : state) {
    Document copy = page;
    benchmark::DoNotOptimize(copy);
    // The copy's contents are moved out and released while the clock is stopped, so what dies
    // after ResumeTiming is only a moved-from Document.
    state.PauseTiming();
    { Document drop = std::move(copy); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeepCopy100k)->Unit(benchmark::kMillisecond);

void BM_Equality100k(benchmark::State& state) {
  const Document& page = page_100k();
  Document copy = page;
  // The two pages are equal, so no difference can end the comparison early.
  for (auto _ : state) benchmark::DoNotOptimize(copy == page);
}
BENCHMARK(BM_Equality100k)->Unit(benchmark::kMillisecond);

void BM_Destroy100k(benchmark::State& state) {
  const Document& page = page_100k();
  for (auto _ : state) {
    state.PauseTiming();
    // The copy lives on the heap so that reset() decides exactly when its destructor runs, with
    // the clock going.
    auto copy = std::make_unique<Document>(page);
    state.ResumeTiming();
    copy.reset();
  }
}
BENCHMARK(BM_Destroy100k)->Unit(benchmark::kMillisecond);

// The same on a page small enough to stay in cache: the cost per element without memory traffic.
void BM_Equality2k(benchmark::State& state) {
  static const Document page = pelm::bench::generate_page({.elements = 2'000});
  Document copy = page;
  for (auto _ : state) benchmark::DoNotOptimize(copy == page);
  state.SetItemsProcessed(state.iterations() * 2'000);
}
BENCHMARK(BM_Equality2k)->Unit(benchmark::kMicrosecond);

void BM_DeepCopy2k(benchmark::State& state) {
  static const Document page = pelm::bench::generate_page({.elements = 2'000});
  for (auto _ : state) {
    // Unlike the 100,000-element version, nothing is paused here: the copy dies at the end of each
    // iteration, so the figure covers copy plus release.
    Document copy = page;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations() * 2'000);
}
BENCHMARK(BM_DeepCopy2k)->Unit(benchmark::kMicrosecond);

void BM_Walk100k(benchmark::State& state) {
  const Document& page = page_100k();
  for (auto _ : state) {
    uint64_t n = 0;
    page.walk([&](const pelm::doc::Element&) { ++n; });
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_Walk100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
