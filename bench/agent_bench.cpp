// The tool catalogue: building it against nlohmann parsing the catalogue's own JSON text (the
// build must take at most half that time), writing it compactly (at most 60 us) and copying the
// list as a host's `tools()` does (at most 30 us).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/specs/catalogue.h"
#include "json/write.h"

namespace pelm::agent::specs {
namespace {

json::Value catalogue_json() {
  json::Value all = json::Value::array();
  for (const api::ToolSpec& spec : tool_specs()) all.push_back(api::to_json(spec));
  return all;
}

void BM_ToolSpecs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tool_specs());
}
BENCHMARK(BM_ToolSpecs);

// The peer: nlohmann reading the same catalogue from its compact text.
void BM_ParseCatalogueText(benchmark::State& state) {
  const std::string text = json::write(catalogue_json());
  for (auto _ : state) benchmark::DoNotOptimize(json::Value::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseCatalogueText);

void BM_WriteCatalogueCompact(benchmark::State& state) {
  const json::Value all = catalogue_json();
  for (auto _ : state) benchmark::DoNotOptimize(json::write(all));
}
BENCHMARK(BM_WriteCatalogueCompact);

void BM_CopyTools(benchmark::State& state) {
  const std::vector<api::ToolSpec> held = tool_specs();
  for (auto _ : state) {
    std::vector<api::ToolSpec> copy = held;
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_CopyTools);

}  // namespace
}  // namespace pelm::agent::specs

BENCHMARK_MAIN();
