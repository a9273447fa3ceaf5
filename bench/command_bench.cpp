// Edit commands on a generated 100,000-element page, run through the command set's `mutate`
// (and `run_selection`) with settling left out, plus the canvas geometry tests they share.
#include <benchmark/benchmark.h>

#include <memory>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/structure/structure.h"
#include "editor/tool/create.h"
#include "editor/tool/space.h"
#include "fixtures/page_gen.h"

namespace {

using namespace pelm;
using editor::command::Command;
using editor::session::Session;

constexpr uint64_t FRAME = 0xF00000000001;     // a frame with 10,000 rectangles
// Child i has the id SIBLING0 + i, so the last one is 0xF0000000370F and none meets FRAME. The
// generated page must not use ids in this range.
constexpr uint64_t SIBLING0 = 0xF00000001000;  // its children's ids start here

// The generated page plus one top-level frame holding 10,000 rectangles.
Session& session() {
  // One session serves all the benchmarks that need a page. Those that add or remove elements put
  // the page back themselves after each run, because they call `mutate` directly and do not go
  // through the session's undo.
  static Session s = [] {
    doc::Document page = bench::generate_page({.elements = 100'000});
    doc::Element frame(doc::Id{FRAME}, doc::ElementKind::Frame{});
    for (uint64_t i = 0; i < 10'000; ++i)
      frame.children.emplace_back(doc::Id{SIBLING0 + i}, doc::ElementKind::Rect{});
    // Added before the session is opened, so the index covers the frame and its children. Moving
    // it avoids copying 10,000 elements.
    page.roots.push_back(std::move(frame));
    return Session::open(std::move(page), std::make_shared<doc::layout::testing::FakeMeasurer>(),
                         editor::command::with_commands({}));
  }();
  return s;
}

// One leaf element of the generated page.
doc::Id leaf(const Session& s) {
  // Takes the first childless rectangle in index order. The last node is the fallback, whatever
  // its kind; on the shared page the frame's own rectangles already guarantee a match.
  for (const auto& n : s.index.nodes)
    if (n.children.empty() && n.kind == editor::session::Kind::Rect) return n.id;
  return s.index.nodes.back().id;
}

// Sets one element's opacity to 0.75 and 0.25 in turn, starting with 0.75. The alternation makes
// each run a real change, where a repeated value could leave nothing to do.
void run_opacity(benchmark::State& state, doc::Id id) {
  Session& s = session();
  const Command a{editor::command::SetField{
      {id}, {editor::command::FieldValue::Number{0.25}}, editor::command::ElementField::Opacity}};
  const Command b{editor::command::SetField{
      {id}, {editor::command::FieldValue::Number{0.75}}, editor::command::ElementField::Opacity}};
  bool flip = false;
  for (auto _ : state) {
    // Fresh for every run, so records of earlier edits do not pile up. Creating and releasing them
    // is part of the time.
    editor::session::StateMap before;
    std::vector<editor::session::Step> steps;
    auto r = editor::command::mutate(s, flip ? a : b, before, steps);
    benchmark::DoNotOptimize(r);
    flip = !flip;
  }
}

void BM_SetOpacityLeaf(benchmark::State& state) {
  run_opacity(state, leaf(session()));
}
BENCHMARK(BM_SetOpacityLeaf);

void BM_SetOpacityFrameOf10kChildren(benchmark::State& state) {
  // The same edit as on the leaf, but on an element with 10,000 children: a gap between the two
  // times shows what the children cost.
  run_opacity(state, doc::Id{FRAME});
}
BENCHMARK(BM_SetOpacityFrameOf10kChildren);

void BM_CreateWithName(benchmark::State& state) {
  Session& s = session();
  editor::command::Create c;
  c.name = "Card";
  c.shape = editor::create::Shape{editor::create::Shape::Rectangle{}};
  c.width = 100;
  c.height = 50;
  const Command cmd{c};
  for (auto _ : state) {
    editor::session::StateMap before;
    std::vector<editor::session::Step> steps;
    auto r = editor::command::mutate(s, cmd, before, steps);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    // Relies on the create having put its element last among the roots, as no parent is set in the
    // command. Without this the page would grow with each run.
    s.document.roots.pop_back();  // take the new element out again
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateWithName)->Unit(benchmark::kMicrosecond);

void BM_NextName(benchmark::State& state) {
  Session& s = session();
  for (auto _ : state) benchmark::DoNotOptimize(editor::create::next_name(s.document, "Frame"));
}
BENCHMARK(BM_NextName)->Unit(benchmark::kMillisecond);

// Deletes every tenth of the frame's 10,000 children and puts them back (not timed).
void BM_Delete1000Of10kSiblings(benchmark::State& state) {
  Session& s = session();
  editor::command::Ids ids;
  // Takes children 0, 10, 20 and so on to 9,990, which makes 1,000 ids spread over the whole
  // sibling list instead of one block.
  for (uint64_t i = 0; i < 10'000; i += 10) ids.push_back(doc::Id{SIBLING0 + i});
  const Command cmd{editor::command::Delete{ids}};
  for (auto _ : state) {
    editor::session::StateMap before;
    std::vector<editor::session::Step> steps;
    auto r = editor::command::mutate(s, cmd, before, steps);
    benchmark::DoNotOptimize(r);
    state.PauseTiming();
    // The delete's first step holds the elements it took out, and `put` returns them to the
    // document so the next run finds the same ids. The reference points into `steps`, so it has to
    // be used before this iteration ends. `std::get` throws if the first step is of another kind.
    const auto& taken = std::get<editor::session::Step::Take>(steps.front().v).items;
    editor::session::put(s.document, taken);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Delete1000Of10kSiblings)->Unit(benchmark::kMillisecond);

// Returns up to n ids in scattered order by stepping 7,919 places at a time and wrapping round.
// With 110,001 nodes, i = 13 gives node 102,947 and i = 14 wraps to node 865. As 7,919 is prime,
// no id repeats unless the node count is a multiple of it.
std::vector<doc::Id> all_ids(const Session& s, size_t n) {
  std::vector<doc::Id> ids;
  for (size_t i = 0; i < n && i < s.index.nodes.size(); ++i)
    ids.push_back(s.index.nodes[(i * 7919) % s.index.nodes.size()].id);
  return ids;
}

void BM_Outermost100k(benchmark::State& state) {
  Session& s = session();
  // Gathered before the loop, so the scattered walk over the index is not timed.
  const std::vector<doc::Id> ids = all_ids(s, 100'000);
  for (auto _ : state) benchmark::DoNotOptimize(editor::structure::outermost(s.index, ids));
}
BENCHMARK(BM_Outermost100k)->Unit(benchmark::kMillisecond);

void BM_Select100k(benchmark::State& state) {
  Session& s = session();
  const Command a{editor::command::Select{all_ids(s, 100'000)}};
  const Command b{editor::command::Select{{s.index.nodes.front().id}}};
  bool flip = false;
  for (auto _ : state) {
    // The single-element selection is an untimed reset, so every timed run goes from a small
    // selection to the large one and does not select what is already selected.
    if (flip) {
      state.PauseTiming();
      benchmark::DoNotOptimize(editor::command::run_selection(s, b));
      state.ResumeTiming();
    } else {
      benchmark::DoNotOptimize(editor::command::run_selection(s, a));
    }
    flip = !flip;
  }
}
BENCHMARK(BM_Select100k)->Unit(benchmark::kMillisecond);

void BM_QuadIntersectsRect(benchmark::State& state) {
  const auto q = editor::space::quad(
      editor::space::local_matrix({10, 20, 100, 50}, false, false, 30), 100, 50);
  editor::space::Rect r{60, 40, 30, 30};
  for (auto _ : state) {
    benchmark::DoNotOptimize(editor::space::quad_intersects_rect(q, r));
    // The input changes a little on every run, so the result cannot be computed once and reused.
    // The drift is tiny: a million runs move the rectangle by 0.001.
    r.x += 1e-9;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_QuadIntersectsRect);

void BM_ClipConvexQuadByQuad(benchmark::State& state) {
  const auto a = editor::space::quad(
      editor::space::local_matrix({0, 0, 100, 100}, false, false, 20), 100, 100);
  // The second square is shifted by 30 on both axes and gets a different last matrix argument, so
  // the two overlap only in part and the clip has real cutting to do.
  const auto b = editor::space::quad(
      editor::space::local_matrix({30, 30, 100, 100}, false, false, 0), 100, 100);
  for (auto _ : state) benchmark::DoNotOptimize(editor::space::clip_convex(a, b));
}
BENCHMARK(BM_ClipConvexQuadByQuad);

}  // namespace

BENCHMARK_MAIN();
