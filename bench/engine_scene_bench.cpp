// The render scene's element paths: the path look of a vector network of 1,000 edges, and the
// heavy-network test of a 30,000-edge network (which must answer from its size alone).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "doc/delta/payload.h"
#include "engine/log/log.h"
#include "engine/paths/element_paths.h"

namespace {

namespace eng = pelm::engine;
namespace doc = pelm::doc;

// A closed ring of `n` straight edges around one filled region.
doc::VectorNetwork ring(uint32_t n) {
  doc::VectorNetwork net;
  doc::VRegion region;
  for (uint32_t i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n, r = i % 2 == 0 ? 100 : 90;
    net.nodes.push_back({i, 100 + r * std::cos(a), 100 + r * std::sin(a)});
    net.edges.push_back({i, i, (i + 1) % n});
    region.edges.push_back({i, true});
  }
  net.regions.push_back(region);
  return net;
}

void BM_ElementPathsNetwork1000(benchmark::State& st) {
  doc::delta::ElementPayload p{.kind = doc::ElementKindCases::Vector{ring(1000)}};
  p.rect = {0, 0, 200, 200};
  doc::FillLayer f;
  f.paint = doc::PaintCases::Solid{doc::ColorSpecCases::Hex{doc::Color{10, 20, 30, 255}},
                                   std::nullopt};
  p.fills = {f};
  doc::StrokeLayer s;
  s.paint = f.paint;
  p.strokes = {s};
  eng::Log log;
  for (auto _ : st) benchmark::DoNotOptimize(eng::element_paths(p, log));
}

void BM_HeavyNetwork30000(benchmark::State& st) {
  const doc::VectorNetwork net = ring(30000);
  for (auto _ : st) benchmark::DoNotOptimize(eng::heavy_network(net));
}

BENCHMARK(BM_ElementPathsNetwork1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeavyNetwork30000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
