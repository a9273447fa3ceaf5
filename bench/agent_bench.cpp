// The tool catalogue: building it against nlohmann parsing the catalogue's own JSON text (the
// build must take at most half that time), writing it compactly (at most 60 us) and copying the
// list as a host's `tools()` does (at most 30 us). The call queue: counting a 1 MiB argument
// object (at most 1 ms), and a call's trip through the queue alone, one at a time and 64 in a
// burst (the drain and dispatch come on top of these).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/queue/json_size.h"
#include "agent/queue/queue.h"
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

namespace pelm::agent {
namespace {

json::Value mebibyte_object() {
  json::Value v = json::Value::object();
  const json::Value entry = {{"name", "Caf\xC3\xA9 \"card\"\n"}, {"w", 128.5}, {"ids", {1, 2, 3}}};
  const size_t entry_bytes = json::write(entry).size();
  for (size_t i = 0, total = 2; total < (1u << 20) - 64; ++i) {
    const std::string key = "key" + std::to_string(i);
    total += key.size() + 4 + entry_bytes;  // quotes, colon, comma
    v[key] = entry;
  }
  return v;
}

void BM_JsonSizeMebibyte(benchmark::State& state) {
  const json::Value v = mebibyte_object();
  for (auto _ : state) benchmark::DoNotOptimize(queue::json_size(v));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json::write(v).size()));
}
BENCHMARK(BM_JsonSizeMebibyte)->Unit(benchmark::kMicrosecond);

void answer_all(queue::AgentQueue& q) {
  size_t handled = 0;
  while (auto job = q.next_waiting(handled)) {
    if (job->start()) std::move(*job).finish(api::ToolOutput::text("ok"));
  }
}

void BM_QueueRoundTrip(benchmark::State& state) {
  auto [handle, q] = queue::channel(specs::tool_specs(), queue::QueueLimits{});
  for (auto _ : state) {
    api::PendingCall pending = handle->submit({.name = "get_selection"});
    answer_all(q);
    benchmark::DoNotOptimize(pending.wait());
  }
}
BENCHMARK(BM_QueueRoundTrip);

void BM_QueueBurst64(benchmark::State& state) {
  auto [handle, q] = queue::channel(specs::tool_specs(), queue::QueueLimits{});
  std::vector<api::PendingCall> pending;
  pending.reserve(64);
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) pending.push_back(handle->submit({.name = "get_selection"}));
    answer_all(q);
    for (auto& p : pending) benchmark::DoNotOptimize(p.wait());
    pending.clear();
  }
}
BENCHMARK(BM_QueueBurst64)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pelm::agent

BENCHMARK_MAIN();
