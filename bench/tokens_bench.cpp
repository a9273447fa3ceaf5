// Design-system scopes: `scope_at` of a layer 100 levels deep (every level a frame with a
// design-system binding), and `flatten` of 10,000 layers under 110 bound frames (10 brands, each
// holding 10 frames of 100 rectangles, every frame choosing a mode), with a default design system
// whose `active` statement sets the canvas modes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "doc/layout/test_pages.h"
#include "editor/props/scope.h"

namespace {

using namespace pelm;
using editor::session::Session;

Session open(doc::Document page) {
  // A FakeMeasurer stands behind the session's measuring, and a plain Hooks object is passed for
  // the hooks.
  Session s = Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                            std::make_shared<editor::session::Hooks>());
  auto ds = editor::session::DesignSystems{}.with_files(
      {{"default", "active { modes: { theme: dark, density: compact } }\ncolor.a: #000000\n"},
       {"brand0", "color.a: #000001\n"}});
  // When the files are rejected the session keeps the design systems it opened with and the
  // benchmark still runs.
  if (ds) s.design_systems = std::move(*ds);
  return s;
}

// Every tenth i names a brand, the others leave the name empty; odd i picks a theme and even i a
// density. For example, 7 gives an empty name with theme light, and 20 gives brand2 with density
// comfortable.
doc::DsBinding binding(uint64_t i) {
  const bool brand = i % 10 == 0;
  return doc::DsBinding{brand ? "brand" + std::to_string(i % 3) : std::string(),
                        {{i % 2 ? "theme" : "density", i % 2 ? "light" : "comfortable"}}};
}

void BM_ScopeAt100Deep(benchmark::State& state) {
  doc::Document page;
  // Points at the innermost frame so far. Each roots or children list receives a single push, so
  // no later push can move the frame it points to.
  doc::Element* at = nullptr;
  for (uint64_t i = 0; i < 100; ++i) {
    doc::Element frame(doc::Id{i + 1}, doc::ElementKind::Frame{});
    frame.rare.mut().ds = binding(i);
    if (!at) {
      page.roots.push_back(std::move(frame));
      at = &page.roots.back();
    } else {
      at->children.push_back(std::move(frame));
      at = &at->children.back();
    }
  }
  Session s = open(std::move(page));
  // Ids run from 1 at the root to 100 at the innermost frame. The index turns the id into the node
  // position that scope_at takes.
  const uint64_t deepest = *s.index.get(doc::Id{100});
  for (auto _ : state) benchmark::DoNotOptimize(editor::props::scope_at(s, deepest));
}
BENCHMARK(BM_ScopeAt100Deep)->Unit(benchmark::kMicrosecond);

void BM_Flatten10k(benchmark::State& state) {
  doc::Document page;
  uint64_t id = 1;
  for (uint64_t b = 0; b < 10; ++b) {
    doc::Element brand(doc::Id{id++}, doc::ElementKind::Frame{});
    brand.rare.mut().ds = doc::DsBinding{"brand" + std::to_string(b), {}};
    for (uint64_t f = 0; f < 10; ++f) {
      doc::Element frame(doc::Id{id++}, doc::ElementKind::Frame{});
      // f + 1 runs from 1 to 10, so nine frames choose only a mode and the tenth, i = 10, also
      // switches to brand1.
      frame.rare.mut().ds = binding(f + 1);
      for (uint64_t r = 0; r < 100; ++r) frame.children.emplace_back(doc::Id{id++}, doc::ElementKind::Rect{});
      brand.children.push_back(std::move(frame));
    }
    page.roots.push_back(std::move(brand));
  }
  Session s = open(std::move(page));
  std::vector<uint64_t> nodes;
  // Keeps the rectangles and passes over the 110 frames, which leaves 10 × 10 × 100 = 10,000
  // nodes.
  for (uint64_t n = 0; n < s.index.nodes.size(); ++n)
    if (s.index.nodes[n].kind == editor::session::Kind::Rect) nodes.push_back(n);
  // Resolved once before the loop, so the timing covers flatten alone.
  const doc::ds::DsScope canvas = editor::props::canvas_scope(s);
  for (auto _ : state) {
    auto flat = editor::props::flatten(s, s.index, canvas, nodes);
    benchmark::DoNotOptimize(flat);
  }
  state.counters["layers"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_Flatten10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
