// The CPU renderer on pages built to reach its limits (targets beside each):
//   lattice_exclude/N  bool(exclude) of N 40 × 40 circles on a 24-column lattice of 480 places
//                      (place i % 480, so operands stack exactly): 2,000 in under 2 s
//   near_lattice/N     the same lattice with each repeat moved by 1e-9 (operands nearly, not
//                      exactly, stacked): 2,000 stop within about 2 s, drawn as the union
//   nested_blurs       59 nested 120 × 90 frames, each with eblur(50), at 1× under the default
//                      budget: the live planes stay under the budget (reported as peak_MiB)
#include <benchmark/benchmark.h>

#include <vector>

#include "render_soft/render/renderer.h"

namespace {

using namespace pelm;
using doc::Element;
using doc::Id;

doc::FillLayer solid(uint8_t r, uint8_t g, uint8_t b) {
  return doc::FillLayer{.paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{r, g, b, 255}}}};
}

struct Page {
  doc::Document doc;
  doc::layout::Layout layout;
  void place(const Element& e, double x, double y, double w, double h) {
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{x, y, w, h}, {x, y, w, h}, 0});
  }
};

Page lattice(uint64_t count, double nudge = 0) {
  Page pg;
  Element b(Id{1}, doc::ElementKind::Boolean{doc::BoolOp::Exclude});
  b.fills = {solid(0, 0, 0)};
  pg.place(b, 0, 0, 500, 440);
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t k = i % 480;
    Element c(Id{2 + i}, doc::ElementKind::Circle{});
    const double d = nudge * double(i / 480);
    pg.place(c, double(k % 24) * 20 + d, double(k / 24) * 20 + d, 40, 40);
    b.children.push_back(std::move(c));
  }
  pg.doc.roots = {std::move(b)};
  return pg;
}

void BM_lattice_exclude(benchmark::State& state) {
  const Page pg = lattice(static_cast<uint64_t>(state.range(0)));
  soft::Renderer r;
  for (auto _ : state) {
    auto out = r.render(pg.doc, pg.layout, Id{1}, 1.0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_lattice_exclude)->Arg(481)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_near_lattice(benchmark::State& state) {
  const Page pg = lattice(static_cast<uint64_t>(state.range(0)), 1e-9);
  soft::Renderer r;
  for (auto _ : state) {
    auto out = r.render(pg.doc, pg.layout, Id{1}, 1.0);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_near_lattice)->Arg(481)->Arg(600)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_nested_blurs(benchmark::State& state) {
  Page pg;
  std::vector<Element> chain;
  for (uint64_t i = 0; i < 60; ++i) {
    Element f(Id{1 + i}, doc::ElementKind::Frame{});
    f.fills = {solid(uint8_t(40 + 3 * i), 90, 160)};
    if (i > 0) f.effects = {doc::Effect(doc::Effect::ElementBlur{50})};
    pg.place(f, 0, 0, 120, 90);
    chain.push_back(std::move(f));
  }
  for (size_t i = chain.size() - 1; i > 0; --i) chain[i - 1].children.push_back(std::move(chain[i]));
  pg.doc.roots = {std::move(chain[0])};
  soft::Renderer r;
  for (auto _ : state) {
    auto out = r.render(pg.doc, pg.layout, Id{1}, 1.0);
    benchmark::DoNotOptimize(out);
  }
  state.counters["peak_MiB"] = double(r.last_peak) / (1 << 20);
  state.counters["budget_MiB"] = double(r.budget) / (1 << 20);
}
BENCHMARK(BM_nested_blurs)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
