// Layout: full computation, incremental relayout, deep flow chains and measure-cache hits.
#include <cmath>

#include <benchmark/benchmark.h>

#include "doc/layout/compute.h"
#include "doc/layout/relayout.h"
#include "fixtures/heap_counter.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm::doc;
using namespace pelm::doc::layout;

// Text costs the same whatever it says: 7 units per byte, one 18-unit line per 300 units.
struct ConstantMeasurer : TextMeasurer {
  // The natural width is 7 units times the byte count, and text wraps only when a smaller positive
  // width is offered. "Card title" has 10 bytes, so it measures 70 by 18; offered 30 units it
  // gives 30 by 54, since 70 / 30 rounds up to 3 lines. Elements other than text measure 0 by 0.
  std::pair<double, double> measure(const Element& el, std::optional<double> width) override {
    auto* t = el.kind.get_if<ElementKind::Text>();
    if (!t) return {0, 0};
    const double natural = 7.0 * static_cast<double>(t->style->content.size());
    // A zero or negative width must not reach the division, so it is treated like no width and
    // gives one line.
    if (width && *width > 0 && natural > *width) return {*width, 18.0 * std::ceil(natural / *width)};
    return {natural, 18};
  }
  std::optional<double> token_number(const Bound<double>& v) override { return v.value; }
  std::optional<uint16_t> token_weight(std::string_view) override { return std::nullopt; }
  std::optional<double> auto_line_height(const Element&) override { return std::nullopt; }
};

void BM_ComputeResumable(benchmark::State& state) {
  const Document page = pelm::bench::generate_page({.elements = static_cast<uint64_t>(state.range(0))});
  ConstantMeasurer m;
  for (auto _ : state) {
    auto result = compute_resumable(page, m);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // One more run, counted: heap blocks per element and the peak of heap in use, result included.
  pelm::bench::HeapCount count;
  // This run is outside the loop, so it adds nothing to the timing, and the result is still alive
  // when the peak is read.
  auto result = compute_resumable(page, m);
  benchmark::DoNotOptimize(result);
  state.counters["allocs_per_element"] = static_cast<double>(count.calls()) / static_cast<double>(state.range(0));
  state.counters["peak_MiB"] = static_cast<double>(count.peak()) / (1 << 20);
}
BENCHMARK(BM_ComputeResumable)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// A page of `n` elements plus one fixed-size free card holding a text; each iteration edits the
// text and relays it out.
void BM_RelayoutTextInCard(benchmark::State& state) {
  Document page = pelm::bench::generate_page({.elements = static_cast<uint64_t>(state.range(0))});
  Element card(Id{0xC0FFEE}, ElementKind::Frame{});
  card.size = Size{.w = Dim::Fixed{320}, .h = Dim::Fixed{200}};
  card.children.push_back(Element(Id{0xC0FFEF}, ElementKind::Text{TextStyle{.content = "Card title"}}));
  page.roots.push_back(std::move(card));
  const uint64_t root = page.roots.size() - 1;
  ConstantMeasurer m;
  auto [layout, warnings] = compute_resumable(page, m);
  // The reference points into the page, so no root or child may be added or moved while the loop
  // runs.
  std::string& content = page.roots[root].children[0].kind.get_if<ElementKind::Text>()->style->content;
  for (auto _ : state) {
    content += "x";
    // The text grows a byte per iteration and is cut from 61 bytes back to 10, so its size stays
    // bounded however many iterations run. Its natural width moves between 70 and 420 units,
    // passing the card's 320 at 46 bytes (322).
    if (content.size() > 60) content.resize(10);
    // The path {root, 0} leads to the first child of the last root, which is the edited text.
    auto prev = relayout(page, m, layout, {{root, 0}}, {});
    benchmark::DoNotOptimize(prev);
  }
}
BENCHMARK(BM_RelayoutTextInCard)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// 128 nested flows, alternating a hugging and a filling child.
void BM_NestedFlowChain(benchmark::State& state) {
  Element leaf(Id{1000}, ElementKind::Text{TextStyle{.content = "Deep"}});
  // The chain is built from the inside out: flow 128 wraps the text and flow 1 ends up outermost.
  // Odd flows are horizontal and hug, even ones are vertical and fill. The ids stay distinct:
  // flows 1 to 128, the text 1000, the rectangles 2001 to 2128.
  for (uint64_t i = 128; i >= 1; --i) {
    Element flow(Id{i}, ElementKind::AutoLayout{AutoLayout{.direction = i % 2 ? Axis::Horizontal : Axis::Vertical}});
    flow.size = i % 2 ? Size{.w = Dim::Hug{}, .h = Dim::Hug{}} : Size{.w = Dim::Fill{}, .h = Dim::Fill{}};
    flow.children.push_back(std::move(leaf));
    flow.children.push_back(Element(Id{i + 2000}, ElementKind::Rect{}));
    flow.children.back().size = Size{.w = Dim::Fixed{10}, .h = Dim::Fixed{10}};
    leaf = std::move(flow);
  }
  Document page;
  page.roots.push_back(std::move(leaf));
  ConstantMeasurer m;
  for (auto _ : state) benchmark::DoNotOptimize(compute(page, m));
}
BENCHMARK(BM_NestedFlowChain)->Unit(benchmark::kMillisecond);

void BM_MeasureCacheHit(benchmark::State& state) {
  ConstantMeasurer inner;
  MeasureCache cache;
  CachedMeasurer m(inner, cache);
  Element t(Id{1}, ElementKind::Text{TextStyle{.content = "Continue with email",
                                               .family = Bound<std::string>{"Inter", std::nullopt},
                                               .size = Bound<double>{16, std::nullopt}}});
  t.spans.push_back(Span{.text = "email", .bold = true});
  // This first call fills the cache, so the loop, with the same element and width, times hits
  // only.
  m.measure(t, 320.0);
  for (auto _ : state) benchmark::DoNotOptimize(m.measure(t, 320.0));
}
BENCHMARK(BM_MeasureCacheHit);

}  // namespace

BENCHMARK_MAIN();
