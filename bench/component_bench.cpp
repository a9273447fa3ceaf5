// Components and instances: restructuring an instance of a large master after its children were
// reordered, syncing the fields of many small instances in full and for one changed master
// layer, and the resolver on a page of 100,000 elements with 1,000 masters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <string>

#include "doc/layout/results.h"
#include "editor/component/resolver.h"
#include "editor/component/structure.h"
#include "editor/component/sync.h"
#include "editor/component/test_support.h"
#include "editor/session/index.h"
#include "editor/session/tree.h"

namespace {

using namespace pelm;
using namespace pelm::editor::component;
namespace session = pelm::editor::session;
using doc::Element;
using doc::Id;

Element rect(uint64_t id) { return Element(Id{id}, doc::ElementKind::Rect{}); }

Element embedded(uint64_t id, const Element& m) {
  const session::SceneIndex none = session::SceneIndex::shape_of(doc::Document{});
  IdSet used;
  Element inst = testing::by_id(id, m.id.value);
  for (const MirrorChild& c : source_children(m)) inst.children.push_back(new_mirror(*c.child, inst.id, none, used));
  return inst;
}

// M(10) with `n` rectangles, a copy of it with its children reordered, and an embedded instance
// I(5) of the first. Restructuring against the two in turn reorders the instance each time
// without touching the masters.
struct Flat {
  doc::Document page;
  session::SceneIndex index;
  Element reordered;
  bool back = false;
  Flat(size_t n, const std::function<void(std::vector<Element>&)>& reorder) {
    Element m = testing::master(10, "M");
    for (size_t i = 0; i < n; ++i) m.children.push_back(rect(100 + i));
    reordered = m;
    reorder(reordered.children);
    Element inst = embedded(5, m);
    page = testing::page({std::move(m), std::move(inst)});
    index = session::SceneIndex::shape_of(page);
  }

  size_t restructure_items(std::vector<session::Step>& steps) {
    IdSet used;
    Restructured done;
    steps.clear();
    restructure(page.roots[1], back ? page.roots[0] : reordered, index, used, steps, true, done, {});
    back = !back;
    size_t items = 0;
    for (const session::Step& s : steps) {
      if (const auto* t = std::get_if<session::Step::Take>(&s.v)) items += t->items.size();
      if (const auto* p = std::get_if<session::Step::Put>(&s.v)) items += p->items.size();
    }
    return items;
  }
};

// The instance of a 10,000-layer master whose children were reversed.
void BM_RestructureReversed(benchmark::State& state) {
  Flat f(10'000, [](std::vector<Element>& c) { std::ranges::reverse(c); });
  std::vector<session::Step> steps;
  for (auto _ : state) benchmark::DoNotOptimize(f.restructure_items(steps));
}
BENCHMARK(BM_RestructureReversed)->Unit(benchmark::kMicrosecond);

// One of the 10,000 children moved from near the front to near the back (and back again).
void BM_RestructureOneMoved(benchmark::State& state) {
  Flat f(10'000, [](std::vector<Element>& c) { std::rotate(c.begin() + 10, c.begin() + 11, c.end() - 10); });
  std::vector<session::Step> steps;
  size_t items = 0;
  for (auto _ : state) items = f.restructure_items(steps);
  state.counters["items"] = static_cast<double>(items);  // one Take item and one Put item
}
BENCHMARK(BM_RestructureOneMoved)->Unit(benchmark::kMicrosecond);

// 1,000 instances of a master with 10 layers, already in step.
struct Many {
  Element master = testing::master(10, "M");
  std::vector<Element> instances;
  Many() {
    master.size = doc::Size{doc::Dim::Fixed{100}, doc::Dim::Fixed{100}, {}};
    for (uint64_t i = 0; i < 9; ++i) {
      Element r = rect(20 + i);
      r.position = doc::Position{doc::Coord::Value{double(i)}, doc::Coord::Value{0}};
      r.size = doc::Size{doc::Dim::Fixed{10}, doc::Dim::Fixed{10}, {}};
      r.pin = std::pair{doc::Pin::Trailing, doc::Pin::Leading};
      master.children.push_back(std::move(r));
    }
    for (uint64_t i = 0; i < 1000; ++i) {
      instances.push_back(embedded(1000 + i, master));
      FieldCx cx;
      sync_fields(instances.back(), master, false, cx, {});
    }
  }
};

void BM_SyncFieldsAll(benchmark::State& state) {
  Many m;
  for (auto _ : state) {
    FieldCx cx;
    for (Element& i : m.instances) sync_fields(i, m.master, false, cx, {});
    benchmark::DoNotOptimize(cx.synced.size());
  }
}
BENCHMARK(BM_SyncFieldsAll)->Unit(benchmark::kMicrosecond);

void BM_SyncFieldsOneKey(benchmark::State& state) {
  Many m;
  for (auto _ : state) {
    FieldCx cx;
    cx.dirty_keys = IdSet{Id{24}};
    for (Element& i : m.instances) sync_fields(i, m.master, false, cx, {});
    benchmark::DoNotOptimize(cx.synced.size());
  }
}
BENCHMARK(BM_SyncFieldsOneKey)->Unit(benchmark::kMicrosecond);

// 1,000 masters of 50 layers and 1,000 embedded instances of them: 100,000 elements.
struct Big {
  doc::Document page;
  session::SceneIndex index;
  doc::layout::Layout layout;
  Big() {
    uint64_t next = 1'000'000;
    std::vector<Element> masters;
    for (uint64_t k = 0; k < 1000; ++k) {
      Element m = testing::master(10 + k, "Master " + std::to_string(k));
      for (int g = 0; g < 7; ++g) {
        Element group = testing::frame(next++);
        for (int r = 0; r < 6; ++r) group.children.push_back(rect(next++));
        m.children.push_back(std::move(group));
      }
      masters.push_back(std::move(m));
    }
    std::vector<Element> roots;
    for (uint64_t k = 0; k < 1000; ++k) roots.push_back(embedded(5'000'000 + k, masters[(k * 7) % 1000]));
    for (Element& m : masters) roots.push_back(std::move(m));
    page = testing::page(std::move(roots));
    index = session::SceneIndex::shape_of(page);
  }
};

const Big& big() {
  static const Big b;
  return b;
}

void BM_ResolverNew(benchmark::State& state) {
  const Big& b = big();
  state.counters["elements"] = static_cast<double>(b.index.nodes.size());
  for (auto _ : state) {
    Resolver r(b.page, b.index, b.layout);
    benchmark::DoNotOptimize(&r);
  }
}
BENCHMARK(BM_ResolverNew)->Unit(benchmark::kMicrosecond);

void BM_ResolverTarget(benchmark::State& state) {
  const Big& b = big();
  const Resolver r(b.page, b.index, b.layout);
  std::vector<doc::Target> targets;
  for (uint64_t k = 0; k < 1000; k += 7) {
    targets.push_back(doc::Target::Id{Id{10 + k}});
    targets.push_back(doc::Target::Name{"Master " + std::to_string(k)});
  }
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.target(targets[i]));
    if (++i == targets.size()) i = 0;
  }
}
BENCHMARK(BM_ResolverTarget)->Unit(benchmark::kNanosecond);

void BM_FreeInstancesWithMasters(benchmark::State& state) {
  const Big& b = big();
  const Resolver r(b.page, b.index, b.layout);
  for (auto _ : state) benchmark::DoNotOptimize(r.free_instances_with_masters());
}
BENCHMARK(BM_FreeInstancesWithMasters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
