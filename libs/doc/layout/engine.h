// The layout engine's internals: one `Engine` per computation, holding the measurer, the resolve
// cache, the flex cache and the flex solver. Sizing (`resolve`), flow solving (`flex`, `linear`,
// `run`) and placement (`place`) are free functions over it. Entry points are in compute.h and
// relayout.h; most callers need nothing here.
//
//   Engine engine(measurer);
//   const NodeId node = engine.add_node();
//   Resolved r = resolve(engine, el, node, root_dims(el), Given{}, 1, lays_out_flow(el) ? 1 : 0);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/flat_map.h"
#include "doc/bl/kind.h"
#include "doc/layout/measure.h"
#include "doc/layout/results.h"
#include "doc/model/element.h"
#include "flex/solver.h"

namespace pelm::doc::layout {

inline constexpr uint64_t MAX_DEPTH = 1024;
inline constexpr uint64_t MAX_AL_DEPTH = 128;

// The size a parent offers a child on each axis.
struct Given {
  std::optional<double> w;
  std::optional<double> h;
};

// The result of sizing one element: hug offsets, size, and per axis whether the size was
// settled from outside (fixed, or a fill that was offered a size).
struct Resolved {
  double off_x = 0;
  double off_y = 0;
  double w = 0;
  double h = 0;
  bool w_definite = false;
  bool h_definite = false;
};

using Dims = std::pair<Dim, Dim>;

// An element's number in the computation's node table (see `Engine::nodes`).
using NodeId = uint32_t;

// One child of a flow container as the flow solvers see it.
struct FlowItem {
  Dim w;
  Dim h;
  const Element* el = nullptr;
  NodeId node = 0;
};

struct FlexOut {
  std::vector<Rect> rects;  // per item, relative to the container's top-left (paddings included)
  double content_w = 0;
  double content_h = 0;
};

namespace internal {

// FxHash over the key's words: rotate left 5, xor the word, multiply by the Fx constant.
struct FxHash {
  size_t operator()(const std::array<uint64_t, 7>& k) const {
    uint64_t h = 0;
    for (uint64_t w : k) h = ((h << 5) | (h >> 59)) ^ w, h *= 0x517cc1b727220a95ULL;
    return h;
  }
};

// Element identity, then what it was asked under. The resolve cache packs (node number, the five
// words of a `SizingKey`, 0); the flex cache (element address, known w, known h, flags, 0, 0).
using Key = std::array<uint64_t, 7>;

// The arguments a size was resolved under, less the element: the two sizing cases, the fixed
// sizes' bits (0 for other cases), the offered sizes' bits (all-ones when absent).
struct SizingKey {
  uint64_t cases = 0;
  uint64_t fixed_w = 0;
  uint64_t fixed_h = 0;
  uint64_t given_w = 0;
  uint64_t given_h = 0;
  bool operator==(const SizingKey&) const = default;
};

// One element's node: where its children's nodes start (they are numbered consecutively) and
// the first size resolved for it, if any.
inline constexpr uint32_t NO_MEMO = ~uint32_t{0};
// No block of children starts at node 0: that is always an element placed from outside.
inline constexpr NodeId UNNUMBERED = 0;
struct Node {
  NodeId first = UNNUMBERED;
  uint32_t memo = NO_MEMO;
};

struct Memo {
  SizingKey key;
  Resolved r;
};

// A flow solved while sizing its container, kept for placing it: the solution, and the flow
// items with the bits of the offered sizes they were gathered under.
struct SolvedFlow {
  FlexOut out;
  std::vector<FlowItem> items;
  uint64_t items_w = 0;
  uint64_t items_h = 0;
};

}  // namespace internal

class Engine {
 public:
  explicit Engine(TextMeasurer& m) : measurer(m) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  TextMeasurer& measurer;
  // The working record of the computation, in the order the elements are reached. Every element
  // laid out gets a node, and the children of one element get consecutive numbers, so that a
  // child's number is its parent's `first` plus its index. Sizes resolved for an element are remembered by number:
  // the first in `memos` (appended in the order they are found, so that the passes read them
  // nearly in order), any other in `resolve_cache`. A hash probe per element into a table
  // larger than the cache cost more than the rest of sizing on large pages.
  std::vector<internal::Node> nodes;
  std::vector<internal::Memo> memos;
  DenseMap<internal::Key, Resolved, internal::FxHash> resolve_cache;
  DenseMap<internal::Key, internal::SolvedFlow, internal::FxHash> flex_cache;
  // Emptied buffers of flow items and of flow rectangles, reused by the next flow so that solving
  // one costs no allocation once a few are in circulation. Taken and given back rather than held,
  // as flows nest: sizing an item may solve the flows below it.
  std::vector<std::vector<FlowItem>> spare_items;
  std::vector<std::vector<Rect>> spare_rects;
  // Auto layouts read from instances' embedded heads, parsed once per element.
  base::FlatMap<const Element*, std::optional<AutoLayout>, std::hash<const Element*>> instance_layouts;
  // Our solver is re-entrant (a measure callback may solve a nested flow on it), so one serves
  // the whole computation and keeps its scratch buffers between flows.
  flex::Solver solver;

  // A new node for an element placed from outside (a top-level element, or where a relayout
  // starts).
  NodeId add_node() {
    nodes.emplace_back();
    return static_cast<NodeId>(nodes.size() - 1);
  }
  // The number of `child`, one of the children of `parent` whose number is `node`. The children
  // are numbered, as one block, when first asked for.
  NodeId child_node(NodeId node, const Element& parent, const Element& child) {
    if (nodes[node].first == internal::UNNUMBERED) {
      const NodeId first = static_cast<NodeId>(nodes.size());
      nodes.resize(nodes.size() + parent.children.size());
      nodes[node].first = first;
    }
    return nodes[node].first + static_cast<NodeId>(&child - parent.children.data());
  }
  std::vector<FlowItem> take_items() { return take(spare_items); }
  std::vector<Rect> take_rects() { return take(spare_rects); }
  void give(std::vector<FlowItem>&& v) {
    if (v.capacity() != 0) spare_items.push_back(std::move(v));
  }
  void give(std::vector<Rect>&& v) {
    if (v.capacity() != 0) spare_rects.push_back(std::move(v));
  }
  void give(internal::SolvedFlow&& f) {
    give(std::move(f.items));
    give(std::move(f.out.rects));
  }

  // The size remembered for `node` under `key`, or null.
  const Resolved* find_resolved(NodeId node, const internal::SizingKey& key) const;
  void store_resolved(NodeId node, const internal::SizingKey& key, const Resolved& r);

 private:
  template <class T>
  static std::vector<T> take(std::vector<std::vector<T>>& spare) {
    if (spare.empty()) return {};
    std::vector<T> v = std::move(spare.back());
    spare.pop_back();
    v.clear();
    return v;
  }
};

// Asks the memory system for the records of `el`'s children (the first few dozen) at once. A
// container's children are read one after another by sizing and placement, each read waiting on
// a cache miss when the page is larger than the cache; fetched together, the misses overlap.
inline void prefetch_children(const Element& el) {
  constexpr size_t MOST = 32;
  const size_t n = el.children.size() < MOST ? el.children.size() : MOST;
  const char* p = reinterpret_cast<const char*>(el.children.data());
  const char* end = reinterpret_cast<const char*>(el.children.data() + n);
  for (; p < end; p += 64) __builtin_prefetch(p);
}

// Asks for what layout reads of `el` outside its record: a text's style (its measure) or an
// instance's record (whether it lays out a flow). Reading those one child after another, each
// waits on its own miss; asked for up front, the misses overlap.
inline void prefetch_outside(const Element& el) {
  if (auto* t = el.kind.get_if<ElementKind::Text>()) __builtin_prefetch(t->style.operator->());
  else if (auto* i = el.kind.get_if<ElementKind::Instance>()) __builtin_prefetch(i->instance.operator->());
}
inline void prefetch_outside_children(const Element& el) {
  for (const Element& c : el.children) prefetch_outside(c);
}

// ---- Flow kinds (what reads an element as a flow container) ----------------------------------

// True for an auto-layout element, and for an instance whose embedded head is an auto layout.
using bl::lays_out_flow;
// The auto layout of an element that lays out a flow: its own, or its instance's embedded one
// (parsed once per computation); null for any other element.
const AutoLayout* flow_layout(Engine& engine, const Element& el);

// ---- Sizing -----------------------------------------------------------------------------------

Resolved resolve(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given, uint64_t depth,
                 uint64_t al_depth);
// `resolve` for the element's own placement, the last time its size is asked for in a
// computation (its parent, which sizes it first if anyone does, is placed already): a size found
// here is not remembered. Elements first sized here (top-level ones, the children of fixed-size
// frames) would otherwise each write a memo that nothing reads.
Resolved resolve_to_place(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given,
                          uint64_t depth, uint64_t al_depth);
Resolved resolve_uncached(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given,
                          uint64_t depth, uint64_t al_depth);
std::pair<double, double> content_size_al(Engine& engine, const Element& el, NodeId node, const AutoLayout& al,
                                          Given known, bool w_definite, bool h_definite, Given offered,
                                          uint64_t depth, uint64_t al_depth);
// The flow items among the children of `el`, whose number is `node`, into `items` (emptied first).
void flow_items(Engine& engine, const Element& el, NodeId node, bool horizontal, Given offered,
                std::vector<FlowItem>& items);
std::pair<double, double> hug_offset(const Element& el);
std::pair<double, double> hug_offset_at(const Element& el, uint64_t depth);
// A hug container's offset and the depth its walk reached (1 for a container of plain children,
// 0 for an element that is no hug container). An offset worked out on its own stays valid one
// level further down only while level + reach - 1 <= MAX_DEPTH.
struct HugOffset {
  double x = 0;
  double y = 0;
  uint64_t reach = 0;
};
// `hug_offset` using the offsets of hugging children already known (`known` answers one or
// null); the others are walked with a work list. Equal to `hug_offset`.
using KnownHugs = std::function<const HugOffset*(const Element&)>;
HugOffset hug_offset_known(const Element& el, const KnownHugs& known);
Dims root_dims(const Element& el);
// An element's own sizing pair: no size is Hug on both axes; Fixed takes the size clamp.
Dims own_dims(const Element& el);
// Not abs, not hidden, and not a directive row.
bool in_flow(const Element& child);

// ---- Flow solving -----------------------------------------------------------------------------

FlexOut flex(Engine& engine, const AutoLayout& al, Given known, std::span<const FlowItem> items, uint64_t depth,
             uint64_t al_depth);
FlexOut flex_once(Engine& engine, const AutoLayout& al, Given known, std::span<const FlowItem> items, uint64_t depth,
                  uint64_t al_depth);

// Both solvers measure item `index` under the given known sizes through `measure`, which answers
// (0, 0) past the last item. The rectangles are written into `rects` (emptied first), which lets
// a caller hand in a buffer to reuse.
FlexOut linear(const AutoLayout& al, Given known, std::span<const FlowItem> items, const flex::MeasureFn& measure,
               std::vector<Rect> rects = {});
FlexOut run(flex::Solver& solver, const AutoLayout& al, Given known, std::span<const FlowItem> items,
            const flex::MeasureFn& measure, std::vector<Rect> rects = {});

// A solver number (f32) as a stored number: non-finite gives 0, whole numbers convert exactly,
// others go through their shortest decimal text so that 0.1f becomes 0.1.
double widen(float v);

// ---- Placement --------------------------------------------------------------------------------

// What a child needs of its parent: its size (absent for the page), page origin, hug offsets.
struct Parent {
  std::optional<std::pair<double, double>> size;
  double x = 0;
  double y = 0;
  double hug_x = 0;
  double hug_y = 0;
  bool skip_hug = false;
  std::optional<Id> id;  // the parent element; absent for the page
};

using Pos = std::pair<Coord, Coord>;
// An element's position for placement: absent is Value 0 on both axes; values take the clamp.
Pos position_of(const Element& el);

// Places `el` and its subtree; `node` is its number (from `Engine::add_node`).
void place(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given, const Parent& parent,
           const Pos& pos, uint64_t depth, uint64_t al_depth, Out& out);

}  // namespace pelm::doc::layout
