// Settling on a generated 100,000-element page with the real command set and the real settle,
// without a delta self-check: one opacity edit through `execute_at`, the width of a child deep in
// an auto-layout card, deleting one element, reversing 10,000 siblings, undoing the opacity edit,
// the full road (a repeated id on the page) and fitting after dragging a child of a group nested
// 100 deep. Counters give the deltas sent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/session/state.h"
#include "editor/structure/fit.h"
#include "editor/structure/settle.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using doc::delta::Delta;
using editor::session::Session;
using editor::session::StateMap;
namespace lt = doc::layout::testing;

constexpr uint64_t CARD = 0xC0000000;        // an auto-layout card, six flows deep
constexpr uint64_t DEEP_CHILD = 0xC0000100;  // a child of the innermost flow
constexpr uint64_t ROW = 0xD0000000;         // a frame with 10,000 rectangles
constexpr uint64_t ROW0 = 0xD0001000;
constexpr uint64_t NEST = 0xE0000000;  // groups nested 100 deep
constexpr uint64_t NEST_LEAF = 0xE0001000;

doc::Document page(bool repeated_id) {
  doc::Document p = bench::generate_page({.elements = 100'000});
  // The card: six nested vertical flows, each with three fixed children and the next flow.
  doc::Element inner = lt::flow(CARD + 6, doc::AutoLayout{}, std::nullopt, {});
  for (uint64_t k = 0; k < 5; ++k) inner.children.push_back(lt::rect(DEEP_CHILD + k, 40, 20));
  for (uint64_t level = 6; level-- > 0;) {
    doc::Element outer = lt::flow(CARD + level, doc::AutoLayout{}, std::nullopt, {});
    for (uint64_t k = 0; k < 3; ++k)
      outer.children.push_back(lt::rect(CARD + 0x10 * (level + 1) + k, 30, 10));
    outer.children.push_back(std::move(inner));
    inner = std::move(outer);
  }
  inner.id = doc::Id{CARD};
  inner.position = doc::Position{doc::Coord::Value{5000.0}, doc::Coord::Value{0.0}};
  p.roots.push_back(std::move(inner));
  doc::Element row =
      lt::make(ROW, doc::ElementKind::Frame{}, lt::fixed(4000, 400), std::pair{0.0, 9000.0});
  for (uint64_t i = 0; i < 10'000; ++i)
    row.children.push_back(lt::rect(ROW0 + i, 10, 10, std::pair{double(i % 400), double(i / 400)}));
  p.roots.push_back(std::move(row));
  doc::Element nest =
      lt::make(NEST, doc::ElementKind::Group{}, std::nullopt, std::pair{0.0, 12000.0});
  doc::Element* at = &nest;
  for (uint64_t i = 1; i < 100; ++i) {
    at->children.push_back(
        lt::make(NEST + i, doc::ElementKind::Group{}, std::nullopt, std::pair{1.0, 1.0}));
    at = &at->children.back();
  }
  at->children.push_back(lt::rect(NEST_LEAF, 10, 10, std::pair{0.0, 0.0}));
  at->children.push_back(lt::rect(NEST_LEAF + 1, 10, 10, std::pair{20.0, 20.0}));
  p.roots.push_back(std::move(nest));
  if (repeated_id) p.roots.push_back(lt::rect(ROW0, 10, 10));
  return p;
}

// Which settling roads and delta walks ran, for the counters of the structural benchmarks.
std::shared_ptr<editor::structure::SettleCounts> roads() {
  static auto counts = std::make_shared<editor::structure::SettleCounts>();
  return counts;
}

Session open(bool repeated_id) {
  return Session::open(page(repeated_id), std::make_shared<lt::FakeMeasurer>(),
                       editor::structure::with_settling(editor::command::with_commands({}), roads()));
}

// Counters of the roads taken since `was`.
void count_roads(benchmark::State& state, const editor::structure::SettleCounts& was) {
  const auto& now = *roads();
  state.counters["full"] = static_cast<double>(now.full - was.full);
  state.counters["reshaped"] = static_cast<double>(now.reshaped - was.reshaped);
  state.counters["in_place"] = static_cast<double>(now.in_place - was.in_place);
}

doc::Id leaf(const Session& s) {
  for (const auto& n : s.index.nodes)
    if (n.children.empty() && n.kind == editor::session::Kind::Rect) return n.id;
  return s.index.nodes.back().id;
}

editor::session::Command opacity(doc::Id id, double v) {
  return editor::command::wrap(editor::command::SetField{
      {id}, {editor::command::FieldValue::Number{v}}, editor::command::ElementField::Opacity});
}

// The shared page, after one command: the first command fits the generated page's hugging groups,
// which every benchmark would otherwise pay for (and undo) when run alone.
Session& session() {
  static Session s = [] {
    Session opened = open(false);
    (void)opened.execute(opacity(leaf(opened), 0.5));
    return opened;
  }();
  return s;
}

void BM_ExecuteOpacity(benchmark::State& state) {
  Session& s = session();
  const doc::Id id = leaf(s);
  bool flip = false;
  size_t deltas = 0;
  for (auto _ : state) {
    auto u = s.execute(opacity(id, flip ? 0.25 : 0.75));
    deltas = u ? u->deltas.size() : 0;
    flip = !flip;
  }
  state.counters["deltas"] = static_cast<double>(deltas);
}
BENCHMARK(BM_ExecuteOpacity)->Unit(benchmark::kMicrosecond);

void BM_DeepCardChildWidth(benchmark::State& state) {
  Session& s = session();
  bool flip = false;
  size_t deltas = 0;
  for (auto _ : state) {
    doc::Element* el = s.live(doc::Id{DEEP_CHILD + 2});
    StateMap before;
    before.emplace(el->id, editor::session::boxed(*el));
    el->edit([&](doc::Element& e) { e.size = lt::fixed(flip ? 40 : 60, 20); });
    StateMap touched;
    deltas = editor::structure::settle_with(s, before, &touched, 1, true).size();
    flip = !flip;
  }
  state.counters["deltas"] = static_cast<double>(deltas);
}
BENCHMARK(BM_DeepCardChildWidth)->Unit(benchmark::kMicrosecond);

void BM_DeleteOne(benchmark::State& state) {
  Session& s = session();
  const editor::structure::SettleCounts was = *roads();
  size_t deltas = 0;
  for (auto _ : state) {
    auto u = s.execute(editor::command::wrap(editor::command::Delete{{doc::Id{ROW0 + 5000}}}));
    deltas = u ? u->deltas.size() : 0;
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
  state.counters["deltas"] = static_cast<double>(deltas);
  count_roads(state, was);
}
BENCHMARK(BM_DeleteOne)->Unit(benchmark::kMillisecond);

void BM_Reverse10kSiblings(benchmark::State& state) {
  Session& s = session();
  size_t reparents = 0;
  for (auto _ : state) {
    std::ranges::reverse(s.live(doc::Id{ROW})->children);
    const std::vector<Delta> d = editor::structure::settle_with(s, {}, nullptr, 0, false);
    reparents = static_cast<size_t>(
        std::ranges::count_if(d, [](const Delta& x) { return x.get_if<Delta::Reparent>(); }));
  }
  state.counters["reparents"] = static_cast<double>(reparents);
}
BENCHMARK(BM_Reverse10kSiblings)->Unit(benchmark::kMillisecond);

void BM_UndoOpacity(benchmark::State& state) {
  Session& s = session();
  const doc::Id id = leaf(s);
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    (void)s.execute(opacity(id, flip ? 0.3 : 0.6));
    flip = !flip;
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.undo());
  }
}
BENCHMARK(BM_UndoOpacity)->Unit(benchmark::kMillisecond);

void BM_FullPathRepeatedId(benchmark::State& state) {
  static Session s = open(true);
  const doc::Id id = leaf(s);
  bool flip = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.execute(opacity(id, flip ? 0.25 : 0.75)));
    flip = !flip;
  }
}
BENCHMARK(BM_FullPathRepeatedId)->Unit(benchmark::kMillisecond);

void BM_FitTouchedDeepGroup(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) {
    state.PauseTiming();
    doc::Element* el = s.live(doc::Id{NEST_LEAF});
    StateMap touched;
    touched.emplace(el->id, editor::session::boxed(*el));
    el->edit([](doc::Element& e) {
      e.position = doc::Position{doc::Coord::Value{-10.0}, doc::Coord::Value{-5.0}};
    });
    std::vector<editor::session::Step> steps;
    state.ResumeTiming();
    editor::structure::fit_touched(s, touched, steps);
    state.PauseTiming();
    for (auto& [id, prior] : touched)
      if (doc::Element* x = s.live(id)) editor::session::write(*x, *prior);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FitTouchedDeepGroup)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
