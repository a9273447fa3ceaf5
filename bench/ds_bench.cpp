// Design systems: reading a 2,000-token file into a catalog, resolving every token in four
// scopes, and one resolution that runs out of its evaluation budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "doc/ds/catalog.h"
#include "doc/ds/parse.h"

namespace {

using namespace pelm::doc::ds;

// A design-system file of `tokens` tokens (about 50 bytes each): colour and number scales,
// moded colours, references to roles and generated stops, typography and shadows.
std::string generate_file(int tokens) {
  std::string s = "ds:v1\nmodes { theme: [light, dark], contrast: [normal, high] }\n";
  s += "spacing: linear(base: 4)\nradius: linear(base: 4)\nfont.size: linear(base: 16)\n";
  s += "opacity: linear(base: 1)\nstroke.width: linear(base: 1)\n";
  int made = 5;
  const int palettes = 20, sizes = 10;
  for (int i = 0; i < palettes; ++i, ++made) {
    char hex[8];
    snprintf(hex, sizeof hex, "%06X", (i * 0x2A3B4C + 0x3366FF) & 0xFFFFFF);
    s += "palette.c" + std::to_string(i) + ": boldness(color(#" + hex + "))\n";
  }
  for (int i = 0; i < sizes; ++i, ++made)
    s += "size.s" + std::to_string(i) + ": tshirt(number(4, 12))\n";
  for (int i = 0; made < tokens; ++i, ++made) {
    const std::string n = std::to_string(i);
    const std::string pal = "palette.c" + std::to_string(i % palettes);
    switch (i % 8) {
      case 0:
        s += "color.surface." + n +
             " {\n  $default: #FFFFFF\n  dark: #111111\n  dark, contrast.high: #000000\n}\n";
        break;
      case 1:
        s += "color.text." + n + ": " + pal + ".strong\n";
        break;
      case 2:
        s += "color.fill." + n + ": " + pal + ".400\n";
        break;
      case 3:
        s += "spacing.gap." + n + ": size.s" + std::to_string(i % sizes) + ".md\n";
        break;
      case 4:
        s += "typography.t" + n +
             ": { fontFamily: \"Inter\", fontSize: font.size.lg, lineHeight: 1.5 }\n";
        break;
      case 5:
        s += "shadow.s" + n +
             ": [drop(y: 2, blur: 8, color: #00000033), inset(y: 1, color: color.text." +
             std::to_string(i - 4) + ")]\n";
        break;
      case 6:
        s += "color.alias." + n + ": color.text." + std::to_string(i - 5) + "\n";
        break;
      default:
        s += "radius.r" + n + " { $default: radius.md, compact: radius.sm }\n";
        break;
    }
  }
  return s;
}

const std::string& file() {
  static const std::string f = generate_file(2000);
  return f;
}

void BM_ParseLowerCatalog(benchmark::State& state) {
  const std::string& src = file();
  for (auto _ : state) {
    auto ds = parse(src);
    Catalog c = ds->catalog();
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
  state.counters["bytes"] = static_cast<double>(src.size());
}
BENCHMARK(BM_ParseLowerCatalog)->Unit(benchmark::kMillisecond);

const std::vector<DsScope>& scopes() {
  static const std::vector<DsScope> s{
      DsScope{},
      DsScope{{}, Modes{}.with("theme", "dark")},
      DsScope{{}, Modes{}.with("theme", "dark").with("contrast", "high")},
      DsScope{{}, Modes{}.with("density", "compact").with("accessibility", "high-contrast")},
  };
  return s;
}

// Every declared name in four scopes; the counter is the mean time of one resolution.
void BM_ResolveEveryToken(benchmark::State& state) {
  const DesignSystem ds = *parse(file());
  const Catalog c = ds.catalog();
  const std::vector<std::string> names = ds.names();
  const std::vector<DsScope>& scopes = ::scopes();
  int64_t resolved = 0;
  for (auto _ : state) {
    for (const DsScope& scope : scopes) {
      for (const std::string& name : names) {
        auto v = c.resolve(name, scope);
        resolved += v.has_value();
        benchmark::DoNotOptimize(v);
      }
    }
  }
  const double per_iteration = static_cast<double>(names.size() * scopes.size());
  state.counters["resolve_time"] = benchmark::Counter(
      per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["resolved_share"] =
      static_cast<double>(resolved) / (per_iteration * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ResolveEveryToken)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Each resolution of every declared name in four scopes timed on its own (clock reads included):
// the median and the 99th percentile of one resolution.
void BM_ResolveEachTimed(benchmark::State& state) {
  const DesignSystem ds = *parse(file());
  const Catalog c = ds.catalog();
  const std::vector<std::string> names = ds.names();
  std::vector<double> ns;
  ns.reserve(names.size() * scopes().size() * 16);
  for (auto _ : state) {
    for (const DsScope& scope : scopes()) {
      for (const std::string& name : names) {
        auto start = std::chrono::steady_clock::now();
        auto v = c.resolve(name, scope);
        benchmark::DoNotOptimize(v);
        auto end = std::chrono::steady_clock::now();
        ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
      }
    }
  }
  std::sort(ns.begin(), ns.end());
  state.counters["median_ns"] = ns[ns.size() / 2];
  state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
}
BENCHMARK(BM_ResolveEachTimed)->Unit(benchmark::kMillisecond)->Iterations(20);

// A chain of 60 typography tokens, each naming the next in all five fields: without the budget
// one resolution would evaluate 5^60 values.
void BM_ResolveExhaustsBudget(benchmark::State& state) {
  std::string src = "ds:v1\n";
  const int depth = 60;
  for (int i = 0; i < depth; ++i) {
    const std::string next = "typography.t" + std::to_string(i + 1);
    src += "typography.t" + std::to_string(i) + ": { fontSize: " + next + ", fontFamily: " + next +
           ", fontWeight: " + next + ", lineHeight: " + next + ", letterSpacing: " + next + " }\n";
  }
  src += "typography.t" + std::to_string(depth) + ": { fontSize: 1 }\n";
  const Catalog c = parse(src)->catalog();
  for (auto _ : state) {
    auto v = c.resolve("typography.t0", DsScope{});
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ResolveExhaustsBudget)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
