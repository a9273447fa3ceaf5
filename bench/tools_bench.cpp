// The canvas tools on a generated 100,000-element page (990 frames of 100 rectangles and 1,000
// rectangles on the top level): a Move drag step of 1,000 selected elements with and without
// the drop scan beside the bare moving preview, a Resize step of 1,000 elements, a creation drag
// step, hover, a press on an element, a frame lookup that misses everything, and the flow slot
// among 10,000 children; snapping among 10,000 siblings, the overlay of 1,000 selected elements
// on 1,000 boards, the board title under the pointer among 10,000 boards and the corner handles.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/id_hash.h"
#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/structure/settle.h"
#include "editor/tool/boards.h"
#include "editor/tool/create_drag.h"
#include "editor/tool/gesture.h"
#include "editor/tool/radius.h"
#include "editor/tool/snap.h"
#include "editor/tool/tools.h"
#include "fixtures/median_reporter.h"

namespace {

using namespace pelm;
using doc::Element;
using doc::ElementKind;
using doc::Id;
using editor::session::Session;
using editor::tool::Pointer;
namespace lt = doc::layout::testing;
namespace tool = editor::tool;

constexpr uint64_t FRAMES = 990;
constexpr uint64_t PER_FRAME = 100;
constexpr uint64_t LOOSE = 1000;

// Frames on a grid from (0, 0); the loose rectangles in a row below them, from y = 20,000.
doc::Document page() {
  doc::Document p;
  uint64_t next = 1;
  for (uint64_t f = 0; f < FRAMES; ++f) {
    Element frame = lt::make(next++, ElementKind::Frame{}, lt::fixed(400, 400),
                             std::pair{double(f % 40) * 500, double(f / 40) * 500});
    for (uint64_t c = 0; c + 1 < PER_FRAME; ++c)
      frame.children.push_back(
          lt::rect(next++, 30, 30, std::pair{double(c % 10) * 40, double(c / 10) * 40}));
    p.roots.push_back(std::move(frame));
  }
  for (uint64_t i = 0; i < LOOSE; ++i)
    p.roots.push_back(lt::rect(next++, 10, 40, std::pair{double(i) * 20, 20'000.0}));
  return p;
}

std::shared_ptr<editor::session::Hooks> hooks() {
  return tool::with_tools(editor::structure::with_settling(editor::command::with_commands({})));
}

Session open(doc::Document p, std::shared_ptr<editor::session::Hooks> h = hooks()) {
  return Session::open(std::move(p), std::make_shared<lt::FakeMeasurer>(), std::move(h));
}

Session& shared() {
  static Session s = open(page());
  return s;
}

std::vector<Id> loose(const Session& s) {
  std::vector<Id> ids;
  for (uint64_t i = s.index.roots.size() - LOOSE; i < s.index.roots.size(); ++i)
    ids.push_back(s.index.nodes[s.index.roots[i]].id);
  return ids;
}

// A Move drag of the 1,000 loose rectangles (10 × 40, 20 apart) over empty canvas: each step runs the drop scan over
// every node and previews the move.
void drag_loose(benchmark::State& state, Session& s) {
  s.selection.set(loose(s));
  (void)tool::pointer_down(s, {10'005, 20'020, 1}, 1);
  (void)tool::pointer_move(s, {10'005, 20'120, 1});
  double d = 200;
  for (auto _ : state) {
    auto u = tool::pointer_move(s, {10'005, 20'020 + d, 1});
    benchmark::DoNotOptimize(u);
    d = d == 200 ? 300 : 200;
  }
  (void)tool::escape(s);
}

void BM_MoveDragStep1000(benchmark::State& state) { drag_loose(state, shared()); }
BENCHMARK(BM_MoveDragStep1000)->Unit(benchmark::kMicrosecond);

// The same drag where the moved elements count as instance content, so no drop is looked for.
void BM_MoveDragStepNoScan1000(benchmark::State& state) {
  static Session s = [] {
    auto h = hooks();
    auto ids = std::make_shared<std::unordered_set<Id, base::IdHash>>();
    Session out = open(page(), h);
    for (Id id : loose(out)) ids->insert(id);
    h->place_of = [ids](const editor::session::SceneIndex& index, uint64_t node) {
      return ids->contains(index.nodes[node].id) ? editor::session::Place::InInstance
                                                 : editor::session::Place::Free;
    };
    return out;
  }();
  drag_loose(state, s);
}
BENCHMARK(BM_MoveDragStepNoScan1000)->Unit(benchmark::kMicrosecond);

void BM_BareMovingPreview1000(benchmark::State& state) {
  Session& s = shared();
  const std::vector<Id> ids = loose(s);
  (void)s.begin("Move");
  (void)s.preview(editor::command::wrap(editor::command::MoveBy{ids, 0, 100}));
  double d = 200;
  for (auto _ : state) {
    auto u = s.preview(editor::command::wrap(editor::command::MoveBy{ids, 0, d}));
    benchmark::DoNotOptimize(u);
    d = d == 200 ? 300 : 200;
  }

  (void)s.cancel();
}
BENCHMARK(BM_BareMovingPreview1000)->Unit(benchmark::kMicrosecond);

void BM_ResizeStep1000(benchmark::State& state) {
  Session& s = shared();
  s.selection.set(loose(s));
  const auto f = s.frame();
  const auto& b = *f.bounds;
  const double x = b.aabb.x + b.aabb.w, y = b.aabb.y + b.aabb.h;  // the bottom-right handle
  (void)tool::pointer_down(s, {x, y, 1}, 1);
  (void)tool::pointer_move(s, {x + 50, y + 50, 1});
  double d = 100;
  for (auto _ : state) {
    auto u = tool::pointer_move(s, {x + d, y + d, 1});
    benchmark::DoNotOptimize(u);
    d = d == 100 ? 150 : 100;
  }
  (void)tool::escape(s);
}
BENCHMARK(BM_ResizeStep1000)->Unit(benchmark::kMicrosecond);

void BM_CreationStep(benchmark::State& state) {
  Session& s = shared();
  (void)tool::set_tool(s, 3);
  (void)tool::pointer_down(s, {100, 100, 1}, 1);
  (void)tool::pointer_move(s, {150, 150, 1});
  double d = 200;
  for (auto _ : state) {
    auto u = tool::pointer_move(s, {d, d, 1});
    benchmark::DoNotOptimize(u);
    d = d == 200 ? 250 : 200;
  }
  (void)tool::escape(s);
  (void)tool::set_tool(s, 0);
}
BENCHMARK(BM_CreationStep)->Unit(benchmark::kMicrosecond);

void BM_HoverAt(benchmark::State& state) {
  Session& s = shared();
  s.selection.set(std::vector<Id>{});
  double x = 15;
  for (auto _ : state) {
    auto u = tool::hover_at(s, {x, 15, 1});
    benchmark::DoNotOptimize(u);
    x = x == 15 ? 55 : 15;
  }
}
BENCHMARK(BM_HoverAt)->Unit(benchmark::kMicrosecond);

void BM_PointerDownOnElement(benchmark::State& state) {
  Session& s = shared();
  s.selection.set(std::vector<Id>{});
  for (auto _ : state) {
    auto u = tool::pointer_down(s, {15, 15, 1}, 1);
    benchmark::DoNotOptimize(u);
    s.reset_gesture();
  }
}
BENCHMARK(BM_PointerDownOnElement)->Unit(benchmark::kMicrosecond);

void BM_FrameAtMiss(benchmark::State& state) {
  Session& s = shared();
  for (auto _ : state) benchmark::DoNotOptimize(tool::frame_at(s, -5000, -5000));
}
BENCHMARK(BM_FrameAtMiss)->Unit(benchmark::kMicrosecond);

void BM_FlowSlot10000(benchmark::State& state) {
  static Session s = [] {
    doc::AutoLayout al;
    al.direction = doc::Axis::Horizontal;
    al.wrap = true;
    al.gap = lt::num(2);
    std::vector<Element> kids;
    for (uint64_t i = 0; i < 10'000; ++i) kids.push_back(lt::rect(10 + i, 20, 20));
    Element flow = lt::flow(1, al, lt::fixed(2000, 5000), std::move(kids));
    return open(lt::page_of({std::move(flow)}));
  }();
  const uint64_t node = *s.index.get(Id{1});
  for (auto _ : state)
    benchmark::DoNotOptimize(tool::flow_slot(s.index, s.document, node, 1000, 2500));
}
BENCHMARK(BM_FlowSlot10000)->Unit(benchmark::kMicrosecond);

// Snapping among 10,000 siblings: building the index, and one move step's snapping and guides
// (both axes, the moved boxes marked moving).
std::vector<tool::Rect> sibling_boxes(int layout) {
  std::vector<tool::Rect> rects;
  uint64_t seed = 71;
  const auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return double(seed >> 11) / double(1ull << 53);
  };
  for (size_t i = 0; i < 10'000; ++i) {
    if (layout == 0)
      rects.push_back({next() * 20'000, next() * 20'000, 10 + next() * 200, 10 + next() * 200});
    else if (layout == 1)
      rects.push_back({0, 60.0 * double(i), 100, 50});
    else
      rects.push_back({30.0 * double(i % 100), 60.0 * double(i / 100), 20, 50});
  }
  return rects;
}

tool::Snapper snapper_of(const std::vector<tool::Rect>& rects) {
  std::vector<uint64_t> owners(rects.size());
  for (size_t i = 0; i < owners.size(); ++i) owners[i] = i;
  return tool::Snapper::make(rects, std::move(owners), tool::Rect{-100, -100, 40'000, 40'000}, {});
}

// Layouts: 0 scattered over 20,000 × 20,000 (few boxes share a band, so neighbour scans run
// long), 1 aligned on one edge, 2 rows of 100 equal gaps.
void BM_SnapperNew10000(benchmark::State& state) {
  const std::vector<tool::Rect> rects = sibling_boxes(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(snapper_of(rects));
}
BENCHMARK(BM_SnapperNew10000)->Arg(0)->Arg(1)->Arg(2)->ArgName("layout")->Unit(benchmark::kMillisecond);

// Layouts: 0 scattered, 1 aligned on one edge with one box moving, 2 aligned on one edge with the
// first 1,000 boxes moving, so that 1,000 moving boxes stand on the line the box comes near.
void BM_SnapStep10000(benchmark::State& state) {
  const int layout = int(state.range(0));
  const std::vector<tool::Rect> rects = sibling_boxes(layout == 0 ? 0 : 1);
  tool::Snapper sn = snapper_of(rects);
  std::vector<uint64_t> moving;
  if (layout == 2)
    for (uint64_t i = 0; i < 1000; ++i) moving.push_back(i);
  else
    moving.push_back(5000);
  const tool::Rect start = rects[layout == 2 ? 500 : 5000];
  double d = 1.5;
  for (auto _ : state) {
    sn.set_moving(moving, true);
    tool::Rect box{start.x + d, start.y + d, start.w, start.h};
    const auto all = tool::Edges::all();
    if (auto dx = sn.snap_axis(tool::Axis::X, box, all, true, 4)) box.x += *dx;
    if (auto dy = sn.snap_axis(tool::Axis::Y, box, all, true, 4)) box.y += *dy;
    benchmark::DoNotOptimize(sn.guides(box, all, all, true));
    d = d == 1.5 ? 2.5 : 1.5;
  }
}
BENCHMARK(BM_SnapStep10000)->Arg(0)->Arg(1)->Arg(2)->ArgName("layout")->Unit(benchmark::kMicrosecond);

// A page of 1,000 top-level boards, each holding one rectangle, with every rectangle selected.
Session& board_session(uint64_t boards) {
  static std::map<uint64_t, Session> pages;
  auto it = pages.find(boards);
  if (it != pages.end()) return it->second;
  doc::Document p;
  for (uint64_t b = 0; b < boards; ++b) {
    Element board = lt::make(1 + 2 * b, ElementKind::Frame{}, lt::fixed(300, 200),
                             std::pair{double(b % 100) * 400, double(b / 100) * 300});
    board.name = "Board number " + std::to_string(b);
    board.children.push_back(lt::rect(2 + 2 * b, 50, 50, std::pair{10.0, 10.0}));
    p.roots.push_back(std::move(board));
  }
  Session s = open(std::move(p));
  std::vector<Id> kids;
  for (uint64_t b = 0; b < std::min<uint64_t>(boards, 1000); ++b) kids.push_back(Id{2 + 2 * b});
  s.selection.set(kids);
  return pages.emplace(boards, std::move(s)).first->second;
}

void BM_Overlay1000(benchmark::State& state) {
  Session& s = board_session(1000);
  const bool cached = state.range(0) != 0;
  (void)s.overlay(1);
  for (auto _ : state) {
    if (!cached) s.title_cache.reset();
    benchmark::DoNotOptimize(s.overlay(1));
  }
}
BENCHMARK(BM_Overlay1000)->Arg(0)->Arg(1)->ArgName("titles_cached")->Unit(benchmark::kMicrosecond);

void BM_TitleAt10000(benchmark::State& state) {
  Session& s = board_session(10'000);
  (void)editor::boards::at_session(s, 4010, -5, 1);
  double x = 4010;
  for (auto _ : state) {
    benchmark::DoNotOptimize(editor::boards::at_session(s, x, -5, 1));
    x = x == 4010 ? 4020 : 4010;
  }
}
BENCHMARK(BM_TitleAt10000)->Unit(benchmark::kMicrosecond);

void BM_CornerHandles(benchmark::State& state) {
  Session& s = board_session(1000);
  const std::vector<Id> before = s.selection.ids;
  s.selection.set(Id{1});
  (void)s.frame();
  for (auto _ : state) benchmark::DoNotOptimize(editor::radius::of_session(s, 1));
  s.selection.set(before);
}
BENCHMARK(BM_CornerHandles)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  pelm::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (auto scan = reporter.time("BM_MoveDragStepNoScan1000"),
      bare = reporter.time("BM_BareMovingPreview1000");
      scan && bare)
    std::printf("move step without the drop scan / bare moving preview: %.3f\n", *scan / *bare);
  benchmark::Shutdown();
  return 0;
}
