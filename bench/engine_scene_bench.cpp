// The render scene: element paths of a 1,000-edge vector network and the heavy-network test of a
// 30,000-edge one; text looks against the bare layout; the scene store loading a 100,000-element
// page (against deep-copying it), transforms, moved-card upserts with one or 100,000 elements of
// that appearance alive, subtree deletion and Clear, a colour drag of a million steps, and images
// placed and deleted one after another.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "doc/delta/diff.h"
#include "doc/delta/payload.h"
#include "doc/layout/compute.h"
#include "engine/log/log.h"
#include "engine/paths/element_paths.h"
#include "engine/scene/scene.h"
#include "engine/text/text_look.h"
#include "fixtures/page_gen.h"
#include "text/layout/block.h"
#include "text/layout/element_spec.h"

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

#include "engine_scene_store_bench.inc"

}  // namespace

BENCHMARK_MAIN();
