// Geometry on a generated 100,000-element page (1,000 frames of 99 rectangles, no components,
// pins or repeated ids): a moving-preview step of 1,000 elements, MoveBy of 1,000 elements
// through execute_at, the resize of a frame with 1,000 children pinned to both sides with its
// settle, hit tests, a marquee over 10,000 top-level elements, a vector hit on 10,000 edges and
// the move targets of 100,000 ids.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "doc/layout/test_pages.h"
#include "editor/command/execute.h"
#include "editor/structure/settle.h"
#include "editor/tool/hit.h"
#include "editor/tool/moving.h"

namespace {

using namespace pelm;
using doc::Element;
using doc::ElementKind;
using doc::Id;
using editor::command::Command;
using editor::session::Session;
namespace lt = doc::layout::testing;

// With PER_FRAME this makes 1,000 x (1 + 99) = 100,000 elements. thousand() takes one child from
// each frame, so fewer than 1,000 frames would shrink the selection that the move benchmarks are
// named for.
constexpr uint64_t FRAMES = 1000;
constexpr uint64_t PER_FRAME = 99;

// Ids run from 1 in document order with no gaps: frame f gets 100f + 1 and its children the 99 ids
// after it, so the highest id is 100,000.
doc::Document frames_page() {
  doc::Document page;
  uint64_t next = 1;
  for (uint64_t f = 0; f < FRAMES; ++f) {
    // The division is on integers, so it gives the row: frame 41 lands at (500, 500). A step of
    // 500 for frames of 400 keeps neighbours from overlapping.
    Element frame = lt::make(next++, ElementKind::Frame{}, lt::fixed(400, 400),
                             std::pair{double(f % 40) * 500, double(f / 40) * 500});
    for (uint64_t c = 0; c < PER_FRAME; ++c)
      frame.children.push_back(
          lt::rect(next++, 30, 30, std::pair{double(c % 10) * 40, double(c / 10) * 40}));
    page.roots.push_back(std::move(frame));
  }
  return page;
}

// The hooks are built inside out: the command hooks wrap an empty set and settling wraps those, so
// the edits timed here go through both.
std::shared_ptr<const editor::session::Hooks> real_hooks() {
  return editor::structure::with_settling(editor::command::with_commands({}));
}

Session open(doc::Document page) {
  return Session::open(std::move(page), std::make_shared<lt::FakeMeasurer>(), real_hooks());
}

// Built on the first call, which the benchmarks make before their timed loop. They share this one
// session, so a change that one of them leaves behind is seen by those that run after it.
Session& plain() {
  static Session s = open(frames_page());
  return s;
}

// 1,000 frames' first children: the selection of the move benchmarks.
std::vector<Id> thousand(const Session& s) {
  std::vector<Id> ids;
  // Roots and children are positions in index.nodes, not ids, hence the two lookups. front() needs
  // a child to exist, which frames_page gives to each of its frames.
  for (uint64_t r : s.index.roots) {
    ids.push_back(s.index.nodes[s.index.nodes[r].children.front()].id);
    if (ids.size() == 1000) break;
  }
  return ids;
}

void BM_MovingPreviewStep1000(benchmark::State& state) {
  Session& s = plain();
  const std::vector<Id> ids = thousand(s);
  (void)s.begin("Move");
  (void)s.preview(editor::command::wrap(Command{editor::command::MoveBy{ids, 1, 1}}));
  // The first preview, with an offset of 1, runs before the loop, so work done just once per
  // gesture stays out of the timing. The offset then alternates between 2 and 3, so no step
  // repeats the one before it.
  double d = 2;
  for (auto _ : state) {
    auto u = s.preview(editor::command::wrap(Command{editor::command::MoveBy{ids, d, d}}));
    benchmark::DoNotOptimize(u);
    d = d == 2 ? 3 : 2;
  }
  (void)s.cancel();
}
BENCHMARK(BM_MovingPreviewStep1000)->Unit(benchmark::kMicrosecond);

void BM_MoveBy1000ExecuteAt(benchmark::State& state) {
  Session& s = plain();
  const std::vector<Id> ids = thousand(s);
  double d = 1;
  for (auto _ : state) {
    auto u = s.execute(editor::command::wrap(Command{editor::command::MoveBy{ids, d, 0}}));
    benchmark::DoNotOptimize(u);
    // Flipping the sign moves the elements out by 1 and back again, so they don't drift however
    // many iterations run.
    d = -d;
  }
}
BENCHMARK(BM_MoveBy1000ExecuteAt)->Unit(benchmark::kMicrosecond);

// Far above the 100,000 ids of frames_page, so neither this frame nor its children, which take the
// next 1,000 ids, can repeat one of them.
constexpr uint64_t PINNED_FRAME = 0xAB0000000000;

void BM_ResizePinnedFrame1000(benchmark::State& state) {
  // A session of its own, because the extra frame would change the page that the other benchmarks
  // measure. Being static, it is built once even when the library calls the function again with
  // more iterations.
  static Session s = [] {
    doc::Document page = frames_page();
    Element frame = lt::make(PINNED_FRAME, ElementKind::Frame{}, lt::fixed(1000, 1000),
                             std::pair{0.0, -2000.0});
    for (uint64_t c = 0; c < 1000; ++c) {
      Element child = lt::rect(PINNED_FRAME + 1 + c, 20, 20, std::pair{double(c % 40) * 25, double(c / 40) * 25});
      child.pin = std::pair{doc::Pin::Both, doc::Pin::Leading};
      frame.children.push_back(std::move(child));
    }
    page.roots.push_back(std::move(frame));
    return open(std::move(page));
  }();
  // The width goes 1000, 1010, 1000 and so on, so each iteration has a real change to settle and
  // the frame keeps its size over a long run.
  double d = 10;
  for (auto _ : state) {
    auto u = s.execute(editor::command::wrap(Command{editor::command::ResizeBy{
        {Id{PINNED_FRAME}}, d, 0, false, false, editor::transform::Handle::Right}}));
    benchmark::DoNotOptimize(u);
    d = -d;
  }
}
BENCHMARK(BM_ResizePinnedFrame1000)->Unit(benchmark::kMicrosecond);

void BM_LeafAtFrontMost(benchmark::State& state) {
  Session& s = plain();
  const auto q = s.index.nodes.back().quad();
  // The quad is a flat list of x, y pairs, so 0, 1 and 4, 5 are opposite corners and their mean is
  // the centre of the last node in the index.
  const double x = (q[0] + q[4]) / 2, y = (q[1] + q[5]) / 2;
  for (auto _ : state) benchmark::DoNotOptimize(editor::hit::leaf_at(s.index, s.document, x, y, 1));
}
BENCHMARK(BM_LeafAtFrontMost);

// The point is far outside the page, whose frames start at 0, so the search can't end early on a
// match.
void BM_LeafAtMiss(benchmark::State& state) {
  Session& s = plain();
  for (auto _ : state)
    benchmark::DoNotOptimize(editor::hit::leaf_at(s.index, s.document, -1e6, -1e6, 1));
}
BENCHMARK(BM_LeafAtMiss)->Unit(benchmark::kMicrosecond);

void BM_Marquee10000TopLevel(benchmark::State& state) {
  static const Session s = [] {
    doc::Document page;
    for (uint64_t i = 0; i < 10'000; ++i)
      page.roots.push_back(lt::rect(i + 1, 30, 30, std::pair{double(i % 100) * 40, double(i / 100) * 40}));
    return open(std::move(page));
  }();
  // The page reaches 99 * 40 + 30 = 3990 on both axes. The marquee spans all 100 rows but about
  // half of the columns, so it has elements to take and elements to reject.
  for (auto _ : state)
    benchmark::DoNotOptimize(editor::hit::marquee(s.index, {-10, -10, 2000, 4000}));
}
BENCHMARK(BM_Marquee10000TopLevel)->Unit(benchmark::kMicrosecond);

const Element& ring_vector() {
  static const Element v = [] {
    doc::VectorNetwork net;
    constexpr uint32_t EDGES = 10'000;
    for (uint32_t i = 0; i < EDGES; ++i) {
      // Node 0 lies at (1000, 500), the very point that both vector benchmarks query, so the query
      // falls on the ring.
      const double a = 2 * M_PI * i / EDGES;
      net.nodes.push_back({i, 500 + 500 * std::cos(a), 500 + 500 * std::sin(a), std::nullopt, std::nullopt});
      // The modulo closes the ring: edge 9,999 runs from node 9,999 back to node 0.
      net.edges.push_back({i, i, (i + 1) % EDGES, {0, 0}, {0, 0}, false, {false, false}});
    }
    return Element(Id{1}, ElementKind::Vector{net});
  }();
  return v;
}

// Repeated queries (hover, clicks) on an unchanged network: the geometry comes from the cache,
// after a check that the network still equals the one it was made from.
void BM_VectorHit10000Edges(benchmark::State& state) {
  const Element& v = ring_vector();
  const doc::VectorNetwork& net = *v.kind.get_if<ElementKind::Vector>()->network;
  // The cache starts empty on each call of the function, so the first iteration pays for making
  // the geometry and the later ones for the lookup and its check.
  editor::hit::VectorCache cache;
  for (auto _ : state)
    benchmark::DoNotOptimize(editor::hit::vector_hit(v, cache.shape(v.id, net, false), 1000, 500, 1));
}
BENCHMARK(BM_VectorHit10000Edges)->Unit(benchmark::kMicrosecond);

// The first query after the network changed: the geometry is made afresh.
void BM_VectorHit10000EdgesUncached(benchmark::State& state) {
  const Element& v = ring_vector();
  const doc::VectorNetwork& net = *v.kind.get_if<ElementKind::Vector>()->network;
  for (auto _ : state) benchmark::DoNotOptimize(editor::hit::vector_hit(v, net, 1000, 500, 1));
}
BENCHMARK(BM_VectorHit10000EdgesUncached)->Unit(benchmark::kMicrosecond);

void BM_TransformTargets100000(benchmark::State& state) {
  Session& s = plain();
  std::vector<Id> ids;
  // The list holds the frames as well as their children, so 99,000 of the ids have their parent in
  // the list too.
  for (const auto& n : s.index.nodes) ids.push_back(n.id);
  for (auto _ : state) benchmark::DoNotOptimize(editor::moving::transform_targets_of(s.index, ids));
}
BENCHMARK(BM_TransformTargets100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
