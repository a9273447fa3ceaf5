// The icon library over the six embedded packs:
//   load_parallel   all six packs parsed at once, one "icon-pack-" thread each (wall time)
//   load_largest    the largest pack (Material Symbols) alone
//   library_new     Library::make with its search index, from parsed packs
//   search_*        one word ("arrow"), two words with a pack word ("lucide arrow"), the empty
//                   query; each reports its hits and the heap allocations one search makes
//                   (besides the result list and the joined queries, only brand logos allocate)
//   resolve         one IconRef to a Glyph
// After the runs the program prints each figure against its target.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "editor/icons/embedded.h"
#include "editor/icons/library.h"
#include "fixtures/heap_counter.h"
#include "fixtures/median_reporter.h"

namespace {

using namespace pelm::editor::icons;

const std::vector<Pack>& parsed_packs() {
  static const std::vector<Pack> packs = load_packs(embedded_packs()).packs;
  return packs;
}

const Library& library() {
  static const Library lib = Library::make(parsed_packs());
  return lib;
}

void BM_load_parallel(benchmark::State& state) {
  for (auto _ : state) {
    LoadedPacks loaded = load_packs(embedded_packs());
    if (loaded.packs.size() != embedded_packs().size()) state.SkipWithError("a pack failed");
    benchmark::DoNotOptimize(loaded.packs.data());
  }
}

void BM_load_largest(benchmark::State& state) {
  const auto packs = embedded_packs();
  const EmbeddedPack* largest = &packs[0];
  for (const EmbeddedPack& p : packs)
    if (p.bytes.size() > largest->bytes.size()) largest = &p;
  for (auto _ : state) {
    auto pack = Pack::from_bytes(largest->bytes);
    if (!pack) state.SkipWithError(pack.error().c_str());
    benchmark::DoNotOptimize(pack->text.data());
  }
  state.SetLabel(std::string(largest->name));
}

void BM_library_new(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Pack> packs = parsed_packs();
    state.ResumeTiming();
    Library lib = Library::make(std::move(packs));
    benchmark::DoNotOptimize(lib.packs.data());
    state.PauseTiming();
    { Library gone = std::move(lib); }
    state.ResumeTiming();
  }
}

void run_search(benchmark::State& state, std::string_view query) {
  const Library& lib = library();
  size_t hits = 0;
  for (auto _ : state) {
    auto found = lib.search(query, {});
    hits = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  int64_t allocations = 0;
  {
    pelm::bench::HeapCount count;
    auto found = lib.search(query, {});
    allocations = count.calls();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["allocations"] = static_cast<double>(allocations);
}

void BM_search_one_word(benchmark::State& state) {
  run_search(state, "arrow");
}
void BM_search_pack_word(benchmark::State& state) {
  run_search(state, "lucide arrow");
}
void BM_search_empty(benchmark::State& state) {
  run_search(state, "");
}

void BM_resolve(benchmark::State& state) {
  const Library& lib = library();
  const IconRef refs[] = {
      IconRef::make("tabler", "filled", "heart"), IconRef::make("phosphor", "bold", "house"),
      IconRef::make("material", "", "arrow-back"), IconRef::make("lucide", "regular", "home")};
  size_t i = 0;
  for (auto _ : state) {
    auto g = lib.resolve(refs[i++ & 3]);
    benchmark::DoNotOptimize(g);
  }
}

BENCHMARK(BM_load_parallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_load_largest)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each iteration copies the parsed packs first (untimed), so the count is fixed.
BENCHMARK(BM_library_new)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_search_one_word)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_search_pack_word)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_search_empty)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_resolve);

// Prints the usual table, then each figure against its target.
class TargetReporter : public pelm::bench::MedianReporter {
 public:
  TargetReporter() : MedianReporter(Clock::Real) {}
  void Finalize() override {
    MedianReporter::Finalize();
    target("BM_load_parallel", 120e6, "six packs in parallel");
    target("BM_load_largest", 70e6, "largest pack alone");
    target("BM_library_new", 10e6, "Library::new with its index");
    target("BM_search_one_word", 1e6, "search \"arrow\"");
    target("BM_search_pack_word", 1e6, "search \"lucide arrow\"");
    target("BM_search_empty", 2e6, "search of the empty query");
    target("BM_resolve", 200, "resolve");
  }

 private:
  // `time` is in the benchmark's own unit; the target is in nanoseconds.
  void target(const char* name, double limit_ns, const char* what) {
    const auto t = time(name);
    if (!t) return;
    const std::string_view n = name;
    const double scale = n.starts_with("BM_search") || n == "BM_library_new" ? 1e3
                         : n == "BM_resolve"                                 ? 1
                                                                             : 1e6;
    const double ns = *t * scale;
    const bool met = ns <= limit_ns;
    if (limit_ns < 1e4) {
      std::printf("%s: %.1f ns (target %.0f ns) %s\n", what, ns, limit_ns, met ? "met" : "MISSED");
    } else {
      std::printf("%s: %.3f ms (target %.3f ms) %s\n", what, ns / 1e6, limit_ns / 1e6,
                  met ? "met" : "MISSED");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TargetReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
