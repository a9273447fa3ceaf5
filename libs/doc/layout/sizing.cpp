// Sizing: the size of every element from its sizing rules, its limits and its content.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "doc/layout/engine.h"
#include "doc/layout/numbers.h"

namespace pelm::doc::layout {
namespace {

// All bits set is the pattern of a NaN, so no finite size shares a key with an absent value.
constexpr uint64_t ABSENT = ~uint64_t{0};
constexpr double INF = std::numeric_limits<double>::infinity();

uint64_t bits(std::optional<double> v) { return v ? std::bit_cast<uint64_t>(*v) : ABSENT; }

bool is_fill(const Dim& d) { return d.is<Dim::Fill>(); }
const Dim HUG = Dim::Hug{};

// A limit is usable when present, finite and not negative; it is capped at 1e9.
std::optional<double> usable(std::optional<double> v) {
  if (!v || !std::isfinite(*v) || *v < 0) return std::nullopt;
  return *v > LIMIT ? LIMIT : *v;
}

struct Limits {
  std::optional<double> min_w, min_h, max_w, max_h;

  explicit Limits(const Element& el) {
    if (el.rare->min) min_w = usable(el.rare->min->first), min_h = usable(el.rare->min->second);
    if (el.rare->max) max_w = usable(el.rare->max->first), max_h = usable(el.rare->max->second);
  }
  // The maximum first, then the minimum, so that the minimum wins when they disagree.
  static double apply(double v, std::optional<double> lo, std::optional<double> hi) {
    // With a maximum of 100 and a minimum of 120, a value of 110 becomes 100 and then 120.
    if (hi) v = min_nan(v, *hi);
    if (lo) v = max_nan(v, *lo);
    return v;
  }
  double w(double v) const { return apply(v, min_w, max_w); }
  double h(double v) const { return apply(v, min_h, max_h); }
};

struct Content {
  double w = 0, h = 0, off_x = 0, off_y = 0;
};

bool hugs_both(const Element& el) {
  return !el.size || (el.size->w.is<Dim::Hug>() && el.size->h.is<Dim::Hug>());
}

// Only these kinds shift their box to where their children begin, and only while both axes hug; a
// Frame without a size keeps offset 0.
bool is_hug_container(const Element& el) {
  return (el.kind.is<ElementKind::Group>() || el.kind.is<ElementKind::Mask>() || el.kind.is<ElementKind::Boolean>()) &&
         hugs_both(el);
}

// The bounding extent of the children in the flow, with hug offsets for a hug group.
Content children_extent(Engine& engine, const Element& el, NodeId node, bool w_definite, bool h_definite,
                        Given offered, uint64_t depth, uint64_t al_depth) {
  // `right` and `bottom` start at 0, the parent's origin, while an infinite `left` or `top` marks
  // that no child with a coordinate has been seen.
  double right = 0, bottom = 0, left = INF, top = INF;
  bool center_x = false, center_y = false;
  prefetch_outside_children(el);
  for (const Element& child : el.children) {
    if (!in_flow(child)) continue;
    Dims pair = own_dims(child);
    // A child cannot fill an axis whose size is still being worked out, so it hugs there.
    // `warm_free_descendants` makes the same change; if the two differed, its cached results would
    // be missed.
    if (!w_definite && is_fill(pair.first)) pair.first = HUG;
    if (!h_definite && is_fill(pair.second)) pair.second = HUG;
    const Resolved r = resolve(engine, child, engine.child_node(node, el, child), pair, offered, depth + 1,
                               al_depth + (lays_out_flow(child) ? 1 : 0));
    const Pos pos = position_of(child);
    if (pos.first.is<Coord::Center>()) {
      // A centred child has no edge of its own to measure from: it only needs room for its width,
      // and it forces the offset on this axis to 0.
      right = max_nan(right, r.w);
      center_x = true;
    } else {
      const double x = pos.first.get_if<Coord::Value>()->value;
      right = max_nan(right, x + r.off_x + r.w);
      left = min_nan(left, x + r.off_x);
    }
    if (pos.second.is<Coord::Center>()) {
      bottom = max_nan(bottom, r.h);
      center_y = true;
    } else {
      const double y = pos.second.get_if<Coord::Value>()->value;
      bottom = max_nan(bottom, y + r.off_y + r.h);
      top = min_nan(top, y + r.off_y);
    }
  }
  Content c;
  // Children at x 10 (20 wide) and x 40 (30 wide) give left 10 and right 70: a hug group is 60
  // wide with offset 10, a Frame 70 wide with offset 0.
  if (is_hug_container(el)) {
    c.off_x = center_x || !std::isfinite(left) ? 0 : left;
    c.off_y = center_y || !std::isfinite(top) ? 0 : top;
  }
  c.w = right - c.off_x;
  c.h = bottom - c.off_y;
  return c;
}

// Takes the first case that applies: a flow, a text, the extent of free children, and last the
// remembered size, so an element with nothing in the flow keeps the size held in the document. The
// element's own limits are left to the caller.
Content content_of(Engine& engine, const Element& el, NodeId node, Given known, bool w_definite, bool h_definite,
                   Given offered, uint64_t depth, uint64_t al_depth) {
  if (const AutoLayout* al = flow_layout(engine, el)) {
    auto [w, h] = content_size_al(engine, el, node, *al, known, w_definite, h_definite, offered, depth, al_depth);
    return {w, h, 0, 0};
  }
  if (el.kind.is<ElementKind::Text>()) {
    auto [w, h] = engine.measurer.measure(el, known.w);
    return {size_clamp(w), size_clamp(h), 0, 0};
  }
  for (const Element& child : el.children)
    if (in_flow(child)) return children_extent(engine, el, node, w_definite, h_definite, offered, depth, al_depth);
  return {remembered(el, true), remembered(el, false), 0, 0};
}

// A container placed freely whose size comes from its children's extent.
bool is_free_container(Engine& engine, const Element& el) {
  if (el.kind.is<ElementKind::Text>() || flow_layout(engine, el)) return false;
  for (const Element& c : el.children)
    if (in_flow(c)) return true;
  return false;
}

// The two sizing cases share one word, the width's in the low half. An axis that is not Fixed
// contributes 0, which cannot be confused with Fixed 0 because the cases differ.
internal::SizingKey key_of(const Dims& dims, Given given) {
  auto fixed_bits = [](const Dim& d) -> uint64_t {
    auto* f = d.get_if<Dim::Fixed>();
    return f ? std::bit_cast<uint64_t>(f->value) : 0;
  };
  return {dims.first.index() | (uint64_t{dims.second.index()} << 32), fixed_bits(dims.first),
          fixed_bits(dims.second), bits(given.w), bits(given.h)};
}

// Sizes the free containers below `root` bottom-up into the resolve cache, with the arguments the
// children's extent will ask for, so that sizing `root` finds them there. A work list rather than
// recursion: free containers nest as deep as pages do, and each level would otherwise cost
// several stack frames.
void warm_free_descendants(Engine& engine, const Element& root, NodeId root_node, const Dims& root_dims_,
                           Given root_given, uint64_t root_depth, uint64_t root_al_depth) {
  struct Frame {
    const Element* el;
    NodeId node;
    Dims dims;
    Given given;  // already limited to the Fill axes
    uint64_t depth, al_depth;
    Given known;
    bool w_def, h_def;
    size_t next = 0;
  };
  // Settles the axes by the same rules as `resolve_uncached`, limits included. The two must stay
  // alike, since `known` becomes part of the children's keys.
  auto make = [](const Element& el, NodeId node, Dims dims, Given given, uint64_t depth, uint64_t al_depth) {
    const Limits lim(el);
    std::optional<double> w, h;
    if (auto* f = dims.first.get_if<Dim::Fixed>()) w = lim.w(size_clamp(f->value));
    else if (is_fill(dims.first) && given.w) w = lim.w(*given.w);
    if (auto* f = dims.second.get_if<Dim::Fixed>()) h = lim.h(size_clamp(f->value));
    else if (is_fill(dims.second) && given.h) h = lim.h(*given.h);
    const bool both = w && h;
    Frame f{&el, node, std::move(dims), given, depth, al_depth, Given{w, h}, w.has_value(), h.has_value()};
    if (both) f.next = el.children.size();  // sized from outside: its children are not asked
    return f;
  };
  std::vector<Frame> frames;
  frames.push_back(make(root, root_node, root_dims_, root_given, root_depth, root_al_depth));
  // The last frame is the one at work. It either pushes its next unsized child or, with none left,
  // is sized and stored, so a container's result is ready before its parent asks for it.
  while (!frames.empty()) {
    Frame& f = frames.back();
    const Element& el = *f.el;
    bool descended = false;
    while (f.next < el.children.size()) {
      const Element& child = el.children[f.next++];
      if (!in_flow(child)) continue;
      const uint64_t depth = f.depth + 1, al_depth = f.al_depth + (lays_out_flow(child) ? 1 : 0);
      // Past the depth limits `resolve` answers without the cache, and children of other kinds are
      // sized when asked for, so neither gets a frame.
      if (depth > MAX_DEPTH || al_depth > MAX_AL_DEPTH || !is_free_container(engine, child)) continue;
      Dims pair = own_dims(child);
      if (!f.w_def && is_fill(pair.first)) pair.first = HUG;
      if (!f.h_def && is_fill(pair.second)) pair.second = HUG;
      // Repeats what `resolve_as` does to `given`, so that the keys match. A parent known to be
      // 300 wide offers 300 to a Fill child and nothing to a Fixed one.
      Given given = f.known;
      if (!is_fill(pair.first)) given.w.reset();
      if (!is_fill(pair.second)) given.h.reset();
      const NodeId child_node = engine.child_node(f.node, el, child);
      if (engine.find_resolved(child_node, key_of(pair, given))) continue;
      Frame next = make(child, child_node, std::move(pair), given, depth, al_depth);
      frames.push_back(std::move(next));  // `f` is not used past this point
      descended = true;
      break;
    }
    if (descended) continue;
    // The root is popped unsized: the caller sizes it and decides whether to store the result.
    if (frames.size() > 1) {
      const Frame done = std::move(frames.back());
      const Resolved r =
          resolve_uncached(engine, *done.el, done.node, done.dims, done.given, done.depth, done.al_depth);
      engine.store_resolved(done.node, key_of(done.dims, done.given), r);
    }
    frames.pop_back();
  }
}

}  // namespace

// Looks in the node's memo slot first and then in the shared map. A later store may move the
// result, so callers copy it before sizing anything else.
const Resolved* Engine::find_resolved(NodeId node, const internal::SizingKey& key) const {
  const uint32_t m = nodes[node].memo;
  if (m == internal::NO_MEMO) return nullptr;
  if (memos[m].key == key) return &memos[m].r;
  if (resolve_cache.empty()) return nullptr;
  auto it = resolve_cache.find({node, key.cases, key.fixed_w, key.fixed_h, key.given_w, key.given_h, 0});
  return it == resolve_cache.end() ? nullptr : &it->second;
}

// The first key a node is sized with takes its memo slot, and other keys go to the shared map.
// Storing a key again replaces its result where it already sits.
void Engine::store_resolved(NodeId node, const internal::SizingKey& key, const Resolved& r) {
  uint32_t& m = nodes[node].memo;
  if (m == internal::NO_MEMO) {
    m = static_cast<uint32_t>(memos.size());
    memos.push_back({key, r});
  } else if (memos[m].key == key) {
    memos[m].r = r;
  } else {
    resolve_cache.insert_or_assign({node, key.cases, key.fixed_w, key.fixed_h, key.given_w, key.given_h, 0}, r);
  }
}

const AutoLayout* flow_layout(Engine& engine, const Element& el) {
  if (auto* a = el.kind.get_if<ElementKind::AutoLayout>()) return &*a->layout;
  auto* i = el.kind.get_if<ElementKind::Instance>();
  if (!i || !lays_out_flow(el)) return nullptr;
  // An instance without a layout keeps an empty entry, so it is not derived again. The key is the
  // element's address, so elements must not move during a computation.
  auto [it, inserted] = engine.instance_layouts.try_emplace(&el);
  if (inserted) it->second = bl::instance_auto_layout(*i->instance);
  return it->second ? &*it->second : nullptr;
}

// Decides which children count, in free containers as well as in flows. Sizes and hug offsets both
// rely on it; if they used different tests, a box and its offset would describe different
// children.
bool in_flow(const Element& child) {
  return !child.flags.abs && !child.flags.hidden && !child.kind.is<ElementKind::Directive>();
}

// Fixed values are clamped here, so sizes that clamp to the same number also share a cache key.
Dims own_dims(const Element& el) {
  if (!el.size) return {HUG, HUG};
  Dims d{el.size->w, el.size->h};
  if (auto* f = d.first.get_if<Dim::Fixed>()) f->value = size_clamp(f->value);
  if (auto* f = d.second.get_if<Dim::Fixed>()) f->value = size_clamp(f->value);
  return d;
}

// A top-level element has no parent to fill, so Fill becomes Fixed from `ext`, or Hug without one;
// the result never holds Fill. Fill with an `ext` of 300 by 200 is sized as Fixed 300 by 200.
Dims root_dims(const Element& el) {
  if (!el.size) return {HUG, HUG};
  auto axis = [&](const Dim& d, bool horizontal) -> Dim {
    if (auto* f = d.get_if<Dim::Fixed>()) return Dim::Fixed{size_clamp(f->value)};
    if (d.is<Dim::Hug>()) return d;
    if (el.size->ext) return Dim::Fixed{size_clamp(horizontal ? el.size->ext->first : el.size->ext->second)};
    return HUG;
  };
  return {axis(el.size->w, true), axis(el.size->h, false)};
}

namespace {

// Checks the depth, normalises the offer, looks in the cache and sizes the element on a miss. Both
// callers read the cache; `remember` decides whether the element's own new result is stored.
Resolved resolve_as(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given, uint64_t depth,
                    uint64_t al_depth, bool remember) {
  // Nothing below this depth is visited, which bounds the recursion. The remembered size is used,
  // with both axes marked as not definite.
  if (depth > MAX_DEPTH || al_depth > MAX_AL_DEPTH)
    return {0, 0, remembered(el, true), remembered(el, false), false, false};
  // Only a Fill axis reads its offer. Dropping the others lets a Fixed 100 element offered 300 and
  // later 400 hit the same entry.
  if (!is_fill(dims.first)) given.w.reset();
  if (!is_fill(dims.second)) given.h.reset();
  if (el.children.empty() && !el.kind.is<ElementKind::Text>())
    return resolve_uncached(engine, el, node, dims, given, depth, al_depth);

  const internal::SizingKey key = key_of(dims, given);
  if (const Resolved* known = engine.find_resolved(node, key)) return *known;
  // Sized from outside on both axes, an element's size reads none of its children: they are
  // left alone until it is placed.
  const bool settled = (dims.first.is<Dim::Fixed>() || (is_fill(dims.first) && given.w)) &&
                       (dims.second.is<Dim::Fixed>() || (is_fill(dims.second) && given.h));
  if (!settled || !remember) prefetch_children(el);
  // Must run before the sizing below, which then finds nested free containers in the cache instead
  // of recursing into them.
  if (!settled && is_free_container(engine, el)) warm_free_descendants(engine, el, node, dims, given, depth, al_depth);
  const Resolved r = resolve_uncached(engine, el, node, dims, given, depth, al_depth);
  if (remember) engine.store_resolved(node, key, r);
  return r;
}

}  // namespace

Resolved resolve(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given, uint64_t depth,
                 uint64_t al_depth) {
  return resolve_as(engine, el, node, dims, given, depth, al_depth, true);
}

Resolved resolve_to_place(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given,
                          uint64_t depth, uint64_t al_depth) {
  return resolve_as(engine, el, node, dims, given, depth, al_depth, false);
}

// An axis is definite when it is Fixed, or Fill with an offered size, and limits still apply: Fill
// offered 500 with a maximum of 300 gives 300. Any other axis takes its size from the content,
// limited afterwards.
Resolved resolve_uncached(Engine& engine, const Element& el, NodeId node, const Dims& dims, Given given,
                          uint64_t depth, uint64_t al_depth) {
  const Limits lim(el);
  std::optional<double> w, h;
  if (auto* f = dims.first.get_if<Dim::Fixed>()) w = lim.w(size_clamp(f->value));
  else if (is_fill(dims.first) && given.w) w = lim.w(*given.w);
  if (auto* f = dims.second.get_if<Dim::Fixed>()) h = lim.h(size_clamp(f->value));
  else if (is_fill(dims.second) && given.h) h = lim.h(*given.h);

  const bool w_def = w.has_value(), h_def = h.has_value();
  if (w_def && h_def) return {0, 0, *w, *h, true, true};

  const Given known{w, h};
  const Content c = content_of(engine, el, node, known, w_def, h_def, known, depth, al_depth);
  Resolved r{c.off_x, c.off_y, w_def ? *w : lim.w(c.w), h_def ? *h : lim.h(c.h), w_def, h_def};
  // With one axis definite, the content was already measured against it, and a limit on the other
  // axis cannot change it, so one measure is enough.
  if (w_def || h_def) return r;

  // Neither axis was settled: when a limit cut one axis, measure again with it fixed so that the
  // other axis follows (a text whose width hits its maximum wraps and grows taller).
  if (r.w != c.w) {
    // A text 400 wide with a maximum of 200 is measured again at 200, and its height comes from
    // that measure. The axes still count as not definite, so Fill children of a free container go
    // on hugging.
    const Content again =
        content_of(engine, el, node, Given{r.w, std::nullopt}, false, false, Given{}, depth, al_depth);
    r.h = lim.h(again.h);
  } else if (r.h != c.h) {
    // Reached only when the width was not cut. When limits cut both axes, the width is kept and
    // only the height is measured again.
    const Content again =
        content_of(engine, el, node, Given{std::nullopt, r.h}, false, false, Given{}, depth, al_depth);
    r.w = lim.w(again.w);
  }
  return r;
}

// Lists the children in the flow with the sizing the solver should use. `items` is a reused buffer
// that points at the children, so they must stay in place while it is in use.
void flow_items(Engine& engine, const Element& el, NodeId node, bool horizontal, Given offered,
                std::vector<FlowItem>& items) {
  const std::vector<Element>& children = el.children;
  const std::optional<double>& main_offered = horizontal ? offered.w : offered.h;
  bool some_not_filling = false;
  // One child that does not fill the main axis is enough to let the others stay Fill there. A
  // child without a size hugs, so it counts as such.
  if (!main_offered) {
    for (const Element& c : children) {
      if (!in_flow(c)) continue;
      if (!c.size || !is_fill(horizontal ? c.size->w : c.size->h)) {
        some_not_filling = true;
        break;
      }
    }
  }
  items.clear();
  items.reserve(children.size());
  for (const Element& c : children) {
    if (!in_flow(c)) continue;
    Dims d = own_dims(c);
    // In a row with no width offered, Fixed 100 beside Fill leaves the Fill alone, while two Fills
    // both become Hug. On the cross axis, Fill without an offer becomes Hug whatever the siblings
    // do.
    if (is_fill(d.first) && !offered.w && !(horizontal && some_not_filling)) d.first = HUG;
    if (is_fill(d.second) && !offered.h && !(!horizontal && some_not_filling)) d.second = HUG;
    items.push_back(FlowItem{std::move(d.first), std::move(d.second), &c, engine.child_node(node, el, c)});
    prefetch_outside(c);  // solving the flow soon measures the texts and tests the instances
  }
}

std::pair<double, double> content_size_al(Engine& engine, const Element& el, NodeId node, const AutoLayout& al,
                                          Given known, bool w_definite, bool h_definite, Given offered,
                                          uint64_t depth, uint64_t al_depth) {
  std::vector<FlowItem> items = engine.take_items();
  flow_items(engine, el, node, al.direction == Axis::Horizontal, offered, items);
  // An empty flow keeps its remembered size but is not smaller than its padding: 50 remembered,
  // with 30 left and 40 right, gives 70. No solution is stored for it.
  if (items.empty()) {
    engine.give(std::move(items));
    double pt = 0, pr = 0, pb = 0, pl = 0;
    if (al.padding) {
      pt = size_clamp(al.padding->top.value), pr = size_clamp(al.padding->right.value);
      pb = size_clamp(al.padding->bottom.value), pl = size_clamp(al.padding->left.value);
    }
    return {std::max(remembered(el, true), pl + pr), std::max(remembered(el, false), pt + pb)};
  }
  FlexOut out = flex(engine, al, known, items, depth, al_depth);
  const std::pair<double, double> content{out.content_w, out.content_h};
  const internal::Key key{reinterpret_cast<uintptr_t>(&el), bits(known.w), bits(known.h), w_definite, h_definite,
                          0, 0};
  auto [it, inserted] = engine.flex_cache.try_emplace(key);
  // The old entry is about to be overwritten, so its item buffer goes back to the engine first.
  // The offer is stored beside the solution and is not part of the key, so solving again under
  // another offer replaces this entry.
  if (!inserted) engine.give(std::move(it->second));
  it->second = internal::SolvedFlow{std::move(out), std::move(items), bits(offered.w), bits(offered.h)};
  return content;
}

std::pair<double, double> hug_offset(const Element& el) { return hug_offset_at(el, 1); }

// Finds the offset without sizing anything, by the same rule as `children_extent`: the smallest
// child position plus that child's own offset. A child at 10 and a hug group at 5 with offset 3
// give min(10, 8) = 8.
std::pair<double, double> hug_offset_at(const Element& el, uint64_t depth) {
  if (depth > MAX_DEPTH || !is_hug_container(el)) return {0, 0};
  double left = INF, top = INF;
  bool center_x = false, center_y = false;
  for (const Element& child : el.children) {
    if (!in_flow(child)) continue;
    const Pos pos = position_of(child);
    auto [cx, cy] = hug_offset_at(child, depth + 1);
    if (pos.first.is<Coord::Center>()) center_x = true;
    else left = min_nan(left, pos.first.get_if<Coord::Value>()->value + cx);
    if (pos.second.is<Coord::Center>()) center_y = true;
    else top = min_nan(top, pos.second.get_if<Coord::Value>()->value + cy);
  }
  return {center_x || !std::isfinite(left) ? 0 : left, center_y || !std::isfinite(top) ? 0 : top};
}

// Follows the rules of `hug_offset` but takes the offsets that `known` supplies and walks only the
// remaining containers.
HugOffset hug_offset_known(const Element& el, const KnownHugs& known) {
  if (!is_hug_container(el)) return {};
  // One frame per container being walked, as `hug_offset_at` would recurse.
  struct Frame {
    const Element* el;
    uint64_t depth;
    size_t next = 0;
    double left = INF, top = INF;
    bool center_x = false, center_y = false;
    uint64_t reach = 0;

    void add(const Element& child, const HugOffset& off) {
      const Pos pos = position_of(child);
      if (pos.first.is<Coord::Center>()) center_x = true;
      else left = min_nan(left, pos.first.get_if<Coord::Value>()->value + off.x);
      if (pos.second.is<Coord::Center>()) center_y = true;
      else top = min_nan(top, pos.second.get_if<Coord::Value>()->value + off.y);
      reach = std::max(reach, off.reach);
    }
  };
  // The first frame lives here; deeper ones (children whose offset is not known) on the heap.
  Frame first{&el, 1};
  std::vector<Frame> deeper;
  for (;;) {
    Frame& f = deeper.empty() ? first : deeper.back();
    const Element* down = nullptr;
    while (!down && f.next < f.el->children.size()) {
      const Element& child = f.el->children[f.next++];
      if (!in_flow(child)) continue;
      if (f.depth + 1 > MAX_DEPTH || !is_hug_container(child)) {
        f.add(child, {});
      } else if (const HugOffset* k = known(child); k && f.depth + k->reach <= MAX_DEPTH) {
        // A known offset is used only if its levels fit under the depth limit from here: a `reach`
        // of 3 below a container at depth 1 ends at depth 4. Otherwise the child is walked, so
        // that the cut falls at the right depth.
        f.add(child, *k);
      } else {
        down = &child;
      }
    }
    if (down) {
      // Read before the push, which can move the frames and leave `f` dangling.
      const uint64_t depth = f.depth + 1;
      deeper.push_back({down, depth});
      continue;
    }
    // `reach` counts this container too, so one without nested hug containers has a reach of 1.
    const HugOffset done{f.center_x || !std::isfinite(f.left) ? 0 : f.left,
                         f.center_y || !std::isfinite(f.top) ? 0 : f.top, f.reach + 1};
    if (deeper.empty()) return done;
    deeper.pop_back();
    Frame& up = deeper.empty() ? first : deeper.back();
    // `next` already moved past the child when the walk went down into it, so that child is at
    // `next - 1`.
    up.add(up.el->children[up.next - 1], done);
  }
}

// A missing position counts as 0, 0. Callers rule out Center and then dereference Value unchecked,
// so they depend on a coordinate being one of the two.
Pos position_of(const Element& el) {
  if (!el.position) return {Coord::Value{0}, Coord::Value{0}};
  auto clamp = [](const Coord& c) -> Coord {
    if (auto* v = c.get_if<Coord::Value>()) return Coord::Value{value_clamp(v->value)};
    return c;
  };
  return {clamp(el.position->x), clamp(el.position->y)};
}

}  // namespace pelm::doc::layout
