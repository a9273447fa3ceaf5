/*
 * Keeps a flat, pre-order copy of the page's element tree with the geometry and flags derived for
 * each node. A node's subtree fills the index range from itself up to `end`, and parents come
 * before their children, so one forward pass can hand down world matrices, visibility and locking.
 * `build` makes the index from nothing, `placed` renews geometry alone, `refresh` re-derives dirty
 * nodes in an unchanged tree, and `patch_shape` carries old nodes over into a changed tree. The id
 * table, the sorted node lists and the counters must be kept in step with the node array by each
 * of these.
 */
#include "editor/session/index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/flat_map.h"
#include "doc/bl/kind.h"
#include "editor/session/index_patch.h"
#include "editor/session/state.h"

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::delta::IDENTITY;

std::atomic<uint64_t> GENERATION{0};

// Compares representations, not values: a NaN equals the same NaN, so it does not look changed on
// every refresh, while 0.0 and -0.0 differ.
bool bits_equal(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool same_matrix(const Matrix& a, const Matrix& b) {
  for (size_t i = 0; i < 6; ++i)
    if (!bits_equal(a[i], b[i])) return false;
  return true;
}

bool same_box(const LocalBox& a, const LocalBox& b) {
  return bits_equal(a.x, b.x) && bits_equal(a.y, b.y) && bits_equal(a.w, b.w) &&
         bits_equal(a.h, b.h);
}

bool same_flags(const doc::Flags& a, const doc::Flags& b) {
  return doc::same(a, b);
}

// No inverse for a singular matrix, nor for one with a non-finite entry (a NaN offset leaves the
// determinant finite, but every inverted point would be NaN).
std::optional<Matrix> invert(const Matrix& m) {
  for (double v : m)
    if (!std::isfinite(v)) return std::nullopt;
  // Finite entries can still overflow here (1e200 × 1e200), hence the second finiteness test.
  // Scales of 1e-7 on both axes give 1e-14, which counts as singular.
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const auto [a, b, c, d, e, f] = m;
  // Points map as x' = ax + cy + e, y' = bx + dy + f. For {2, 0, 0, 2, 10, 0} the determinant is 4
  // and the inverse scales by 0.5 and shifts x by (0 - 2 × 10) / 4 = -5.
  return Matrix{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

// The node's geometry from its placement and its parent's world matrix.
void place(Node& n, const Element& el, const Matrix& parent_world,
           const doc::layout::Layout& layout) {
  const doc::layout::Placement* p = layout.get(el.id);
  n.world = doc::delta::multiply(parent_world, doc::delta::element_local_matrix(el, p));
  n.inverse = invert(n.world);
  if (p) {
    n.local_box = {p->local.x, p->local.y, p->local.w, p->local.h};
    n.rotation = p->rotation;
  } else {
    // Without a placement the box, and so the width and height, are zero, and the rotation is the
    // one the element itself states.
    n.local_box = {};
    n.rotation = el.rare->rotation.value_or(0.0);
  }
  n.width = n.local_box.w;
  n.height = n.local_box.h;
}

bool lays_out_flow(const Node& n) {
  return n.kind == Kind::AutoLayout || n.flows;
}

// Everything `build` derives for one element but its position in the tree.
void derive(Node& n, const Element& el, const Node* parent, const doc::layout::Layout& layout) {
  // The parent's node must be up to date already: its world matrix, hidden and locked states and
  // flow are read here.
  place(n, el, parent ? parent->world : IDENTITY, layout);
  n.flags = el.flags;
  n.hidden = (parent && parent->hidden) || el.flags.hidden;
  n.locked = (parent && parent->locked) || el.flags.locked;
  n.kind = kind_of(el);
  // A root has no parent and is never in flow. Absolute, hidden and directive children do not take
  // part in their parent's flow.
  n.in_flow = parent && lays_out_flow(*parent) && !el.flags.abs && !el.flags.hidden &&
              n.kind != Kind::Directive;
  n.flows = doc::bl::lays_out_flow(el);
  n.has_obb = el.rare->obb.has_value();
  n.pinned = is_pinned(el);
  n.comp = Comp::of(el);
}

bool counts_as_component(Comp c) {
  return c.has(Comp::MASTER) || c.has(Comp::INSTANCE);
}

// Keeps the list ascending and free of repeats, and does nothing if the membership is already
// right: adding 7 to {2, 5, 9} gives {2, 5, 7, 9}, adding it again changes nothing.
void set_member(std::vector<uint64_t>& sorted, uint64_t i, bool member) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), i);
  const bool present = it != sorted.end() && *it == i;
  if (member && !present) sorted.insert(it, i);
  if (!member && present) sorted.erase(it);
}

// An element waiting to be visited by `build`. The parent is an index, and `slot` is the place in
// the document's own child list.
struct Visit {
  std::optional<uint64_t> parent;
  const Element* element;
  uint64_t slot;
  uint64_t depth;
};

// Clamps instead of wrapping, so a huge count cannot turn into a small one.
uint32_t saturate32(size_t v) {
  return static_cast<uint32_t>(std::min<size_t>(v, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

// Returns the counter's value before the increment. Relaxed order suffices because the number only
// has to be distinct.
uint64_t next_generation() {
  return GENERATION.fetch_add(1, std::memory_order_relaxed);
}

// Corners in the order (0, 0), (width, 0), (width, height), (0, height). A 30 × 40 node moved by
// (10, 20) gives 10, 20, 40, 20, 40, 60, 10, 60.
std::array<double, 8> Node::quad() const {
  const auto& m = world;
  auto at = [&](double u, double v) {
    return std::pair{m[0] * u + m[2] * v + m[4], m[1] * u + m[3] * v + m[5]};
  };
  auto [x0, y0] = at(0, 0);
  auto [x1, y1] = at(width, 0);
  auto [x2, y2] = at(width, height);
  auto [x3, y3] = at(0, height);
  return {x0, y0, x1, y1, x2, y2, x3, y3};
}

bool operator==(const Node& a, const Node& b) {
  // Once presence is known to match, the next line may read both inverses after testing one.
  if (a.inverse.has_value() != b.inverse.has_value()) return false;
  if (a.inverse && !same_matrix(*a.inverse, *b.inverse)) return false;
  return a.parent == b.parent && a.children == b.children && a.id == b.id && a.depth == b.depth &&
         a.end == b.end && same_matrix(a.world, b.world) && bits_equal(a.width, b.width) &&
         bits_equal(a.height, b.height) && same_box(a.local_box, b.local_box) &&
         bits_equal(a.rotation, b.rotation) && a.slot == b.slot && a.order == b.order &&
         same_flags(a.flags, b.flags) && a.hidden == b.hidden && a.locked == b.locked &&
         a.in_flow == b.in_flow && a.flows == b.flows && a.has_obb == b.has_obb &&
         a.pinned == b.pinned && a.kind == b.kind && a.comp == b.comp;
}

// The first `INLINE` values sit in the object and later ones in `heap_`, so value number `INLINE`
// is `heap_[0]`; `size_` counts both.
void SlotPath::push_back(uint64_t v) {
  if (size_ < INLINE) {
    inline_[size_] = v;
  } else {
    heap_.push_back(v);
  }
  ++size_;
}

void Refreshed::merge(const Refreshed& later) {
  visited.insert(visited.end(), later.visited.begin(), later.visited.end());
  // The earlier entry wins, so the merged record tells where a node was before the first refresh:
  // for widths 10, 20, then 30 it keeps 10.
  for (const auto& [i, m] : later.moved) moved.try_emplace(i, m);
  changed = changed || later.changed;
}

SceneIndex SceneIndex::build(const doc::Document& doc, const doc::layout::Layout& layout) {
  SceneIndex x;
  x.generation = next_generation();
  // Sized once, so that the id table never rehashes while the page is walked.
  const uint64_t count = doc.element_count();
  x.nodes.reserve(count);
  x.by_id.reserve(count);
  std::vector<Visit> stack;
  // Pushed in reverse so that the first root is popped first; children are pushed the same way,
  // which gives pre-order.
  for (size_t i = doc.roots.size(); i-- > 0;) stack.push_back({std::nullopt, &doc.roots[i], i, 0});
  while (!stack.empty()) {
    const Visit v = stack.back();
    stack.pop_back();
    const Element& el = *v.element;
    const uint64_t me = x.nodes.size();
    // The first element in pre-order keeps the id. A later one is noted as a duplicate and left
    // out with its whole subtree, since its children are never pushed.
    if (!x.by_id.try_emplace(el.id, me).second) {
      x.duplicates.insert(el.id);
      continue;
    }
    Node n;
    const Node* parent = v.parent ? &x.nodes[*v.parent] : nullptr;
    derive(n, el, parent, layout);
    n.parent = v.parent;
    n.id = el.id;
    n.depth = v.depth;
    n.end = me + 1;
    n.slot = v.slot;
    std::vector<uint64_t>& siblings = v.parent ? x.nodes[*v.parent].children : x.roots;
    // Counts siblings already kept, so it can fall behind `slot`: if the child at slot 1 is a
    // dropped duplicate, the child at slot 2 gets order 1.
    n.order = saturate32(siblings.size());
    siblings.push_back(me);
    if (counts_as_component(n.comp)) ++x.component_count;
    if (n.pinned) {
      ++x.pinned_count;
      x.pinned_nodes.push_back(me);
    }
    if (n.comp.has(Comp::INSTANCE)) x.instances.push_back(me);
    if (n.has_obb) x.obb_nodes.push_back(me);
    // Appended after the last use of `parent` and `siblings`, which refer into this same vector.
    x.nodes.push_back(std::move(n));
    for (size_t i = el.children.size(); i-- > 0;)
      stack.push_back({me, &el.children[i], i, v.depth + 1});
  }
  // Runs backwards so that a child's `end` is final before its parent reads it. If node 0 has
  // children 1 and 2, and 2 has child 3, node 2 ends at 4 and then so does node 0.
  for (size_t i = x.nodes.size(); i-- > 0;) {
    Node& n = x.nodes[i];
    if (!n.children.empty()) n.end = x.nodes[n.children.back()].end;
  }
  return x;
}

SceneIndex SceneIndex::shape_of(const doc::Document& doc) {
  return build(doc, doc::layout::Layout{});
}

// Recomputes world matrices, inverses, boxes and rotations only; flags, kinds, lists and counters
// stay as they were in the given index. The document must have the tree the index was built from.
SceneIndex SceneIndex::placed(SceneIndex index, const doc::Document& doc,
                              const doc::layout::Layout& layout) {
  std::vector<const Element*> stack;
  for (size_t i = doc.roots.size(); i-- > 0;) stack.push_back(&doc.roots[i]);
  for (size_t i = 0; i < index.nodes.size(); ++i) {
    // Elements on the stack whose id is not the expected one are passed over with their subtrees,
    // which steps past the duplicates that `build` left out.
    Node& n = index.nodes[i];
    while (!stack.empty() && stack.back()->id != n.id) stack.pop_back();
    // The document ran out of matching elements; the remaining nodes keep their earlier geometry.
    if (stack.empty()) break;
    const Element& el = *stack.back();
    stack.pop_back();
    place(n, el, n.parent ? index.nodes[*n.parent].world : IDENTITY, layout);
    for (size_t c = el.children.size(); c-- > 0;) stack.push_back(&el.children[c]);
  }
  index.generation = next_generation();
  return index;
}

// Sorts `dirty` in place, then sweeps the nodes forward. A dirty node is derived anew, and its
// subtree is swept as well if something its children inherit has changed.
Refreshed SceneIndex::refresh(const doc::Document& doc, const doc::layout::Layout& layout,
                              std::vector<uint64_t>& dirty) {
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  Refreshed out;
  // `next` is the first index not yet passed and `reach` the end of the range that must be swept
  // without gaps. With dirty {2, 10} and node 2 ending at 6, a moved node 2 leads to visits of 2,
  // 3, 4, 5, 10; an unmoved one to 2 and 10.
  uint64_t next = 0, reach = 0;
  auto pending = dirty.begin();
  for (;;) {
    uint64_t j;
    if (next < reach) {
      j = next;
    } else {
      // Skips dirty entries that the sweep of a subtree has already covered. The list is sorted,
      // so the first index past the nodes ends the loop.
      pending = std::lower_bound(pending, dirty.end(), next);
      if (pending == dirty.end() || *pending >= nodes.size()) break;
      j = *pending;
    }
    next = j + 1;
    const Element* el = element(doc, j);
    // The document no longer has this node's element at its recorded place, so the node is left as
    // it is.
    if (!el) continue;
    Node& old = nodes[j];
    Node fresh;
    // A parent has a lower index than its child, so if it needed refreshing in this sweep, that is
    // already done.
    derive(fresh, *el, old.parent ? &nodes[*old.parent] : nullptr, layout);
    out.visited.push_back(j);
    const bool world_changed = !same_matrix(fresh.world, old.world);
    // These are the values `derive` reads from a parent; a change in one of them makes the
    // children's values stale.
    const bool redo = world_changed || fresh.hidden != old.hidden || fresh.locked != old.locked ||
                      lays_out_flow(fresh) != lays_out_flow(old);
    if (!redo && fresh.kind == old.kind && same_box(fresh.local_box, old.local_box) &&
        bits_equal(fresh.rotation, old.rotation) && same_flags(fresh.flags, old.flags) &&
        fresh.in_flow == old.in_flow && fresh.comp == old.comp && fresh.has_obb == old.has_obb &&
        fresh.pinned == old.pinned)
      continue;
    out.changed = true;
    // Kept because `old.comp` is overwritten before the variant test at the end of the loop.
    const Comp before = old.comp;
    // Saves the old geometry, so it has to come before the assignments below.
    if (world_changed || !bits_equal(fresh.width, old.width) ||
        !bits_equal(fresh.height, old.height))
      out.moved.try_emplace(j, Moved{old.world, old.width, old.height});
    if (counts_as_component(fresh.comp) != counts_as_component(old.comp))
      component_count += counts_as_component(fresh.comp) ? 1 : -1;
    if (fresh.pinned != old.pinned) {
      pinned_count += fresh.pinned ? 1 : -1;
      set_member(pinned_nodes, j, fresh.pinned);
    }
    set_member(instances, j, fresh.comp.has(Comp::INSTANCE));
    if (fresh.has_obb != old.has_obb) set_member(obb_nodes, j, fresh.has_obb);
    // Copied field by field because `fresh` has no tree position: assigning it whole would wipe
    // the parent, children, id, depth, end, slot and order.
    old.inverse = fresh.inverse;
    old.world = fresh.world;
    old.width = fresh.width;
    old.height = fresh.height;
    old.local_box = fresh.local_box;
    old.rotation = fresh.rotation;
    old.flags = fresh.flags;
    old.hidden = fresh.hidden;
    old.locked = fresh.locked;
    old.in_flow = fresh.in_flow;
    old.flows = fresh.flows;
    old.has_obb = fresh.has_obb;
    old.pinned = fresh.pinned;
    old.kind = fresh.kind;
    old.comp = fresh.comp;
    // A nested subtree may end before the range already being swept, so the reach never shrinks.
    if (redo) reach = std::max(reach, old.end);
    // The parent has been passed by the sweep already, so its component state is corrected
    // directly.
    if (fresh.comp.has(Comp::VARIANT) != before.has(Comp::VARIANT) && old.parent)
      reflect_variant_change(doc, *old.parent);
  }
  // Visiting nodes without finding a difference keeps the generation, so whatever was built
  // against it still matches.
  if (out.changed) generation = next_generation();
  return out;
}

void SceneIndex::reflect_variant_change(const doc::Document& doc, uint64_t parent) {
  const Element* el = element(doc, parent);
  if (!el) return;
  Node& p = nodes[parent];
  const Comp comp = Comp::of(*el);
  // The counter below needs the old value, so `p.comp` is replaced last.
  if (comp == p.comp) return;
  if (counts_as_component(comp) != counts_as_component(p.comp))
    component_count += counts_as_component(comp) ? 1 : -1;
  set_member(instances, parent, comp.has(Comp::INSTANCE));
  p.comp = comp;
}

std::optional<uint64_t> SceneIndex::get(doc::Id id) const {
  auto it = by_id.find(id);
  if (it == by_id.end()) return std::nullopt;
  return it->second;
}

// The pointer refers into `nodes` and lasts only until that vector is changed.
const Node* SceneIndex::node_of(doc::Id id) const {
  auto i = get(id);
  return i ? &nodes[*i] : nullptr;
}

// Slots from the node up to its root: the child at slot 2 of the root at slot 1 gives 2, 1.
// `element` therefore reads the path from its back.
SlotPath SceneIndex::path(uint64_t i) const {
  SlotPath p;
  for (std::optional<uint64_t> at = i; at; at = nodes[*at].parent) p.push_back(nodes[*at].slot);
  return p;
}

std::vector<uint64_t> SceneIndex::slot_path(uint64_t i) const {
  std::vector<uint64_t> out;
  for (std::optional<uint64_t> at = i; at; at = nodes[*at].parent) out.push_back(nodes[*at].slot);
  return out;
}

// Nearest parent first, without the node itself; empty for a root.
std::vector<uint64_t> SceneIndex::ancestors(uint64_t i) const {
  std::vector<uint64_t> out;
  for (std::optional<uint64_t> at = nodes[i].parent; at; at = nodes[*at].parent) out.push_back(*at);
  return out;
}

const Element* SceneIndex::element(const doc::Document& doc, uint64_t i) const {
  const SlotPath p = path(i);
  const std::vector<Element>* list = &doc.roots;
  const Element* at = nullptr;
  for (size_t k = p.size(); k-- > 0;) {
    if (p[k] >= list->size()) return nullptr;
    at = &(*list)[p[k]];
    list = &at->children;
  }
  // Only the last id is compared, so a page whose slots have shifted gives null unless the same id
  // still stands at the end of the path.
  return at && at->id == nodes[i].id ? at : nullptr;
}

Element* SceneIndex::element_mut(doc::Document& doc, uint64_t i) const {
  // The constness was added here to share the lookup; the caller's document is mutable, so casting
  // it away is valid.
  return const_cast<Element*>(element(std::as_const(doc), i));
}

// The elements from the root down to the node itself. Unlike `element`, this checks the id at each
// level and gives none at the first mismatch.
std::optional<std::vector<const Element*>> SceneIndex::element_chain(const doc::Document& doc,
                                                                     uint64_t i) const {
  std::vector<uint64_t> chain{i};
  for (uint64_t a : ancestors(i)) chain.push_back(a);
  std::vector<const Element*> out;
  const std::vector<Element>* list = &doc.roots;
  for (size_t k = chain.size(); k-- > 0;) {
    const Node& n = nodes[chain[k]];
    if (n.slot >= list->size() || (*list)[n.slot].id != n.id) return std::nullopt;
    out.push_back(&(*list)[n.slot]);
    list = &out.back()->children;
  }
  return out;
}

Matrix SceneIndex::parent_matrix(uint64_t i) const {
  return nodes[i].parent ? nodes[*nodes[i].parent].world : IDENTITY;
}

// Looks at ancestors only; a mask or boolean node does not count as being inside itself.
bool SceneIndex::in_mask_or_boolean(uint64_t i) const {
  for (std::optional<uint64_t> at = nodes[i].parent; at; at = nodes[*at].parent)
    if (nodes[*at].kind == Kind::Mask || nodes[*at].kind == Kind::Boolean) return true;
  return false;
}

// The generation is left out, so two indexes made at different times can be equal.
bool SceneIndex::same_nodes(const SceneIndex& o) const {
  if (!(nodes == o.nodes && roots == o.roots && obb_nodes == o.obb_nodes &&
        instances == o.instances && pinned_nodes == o.pinned_nodes && duplicates == o.duplicates &&
        component_count == o.component_count && pinned_count == o.pinned_count &&
        by_id.size() == o.by_id.size()))
    return false;
  // With equal sizes, finding each entry of one table in the other proves both equal, whatever
  // their internal order.
  for (const auto& [id, i] : by_id)
    if (o.get(id) != i) return false;
  return true;
}

namespace {

// Stands for "no old node", and in `patch_shape` also serves as the key of the root list.
constexpr uint64_t NO_NODE = std::numeric_limits<uint64_t>::max();
constexpr uint32_t NO_PARENT = std::numeric_limits<uint32_t>::max();

// The page compared with an index built from an earlier state of it: which old nodes some element
// still stands for, and whose child lists changed. Parents with unchanged child lists are paired
// with their children by position, without looking ids up.
struct Claims {
  std::vector<uint8_t> claimed;   // per old node
  std::vector<uint64_t> changed;  // old nodes whose child list changed, ascending
  bool roots_changed = false;
};

uint64_t old_node_of(const SceneIndex& x, doc::Id id) {
  auto it = x.by_id.find(id);
  return it == x.by_id.end() ? NO_NODE : it->second;
}

// Order counts: the same ids in another sequence are a changed list.
bool same_children(const SceneIndex& x, const std::vector<Element>& els,
                   const std::vector<uint64_t>& nodes) {
  if (els.size() != nodes.size()) return false;
  for (size_t k = 0; k < els.size(); ++k)
    if (els[k].id != x.nodes[nodes[k]].id) return false;
  return true;
}

// None when an id occurs twice on the page.
std::optional<Claims> claim(const SceneIndex& x, const doc::Document& doc) {
  Claims c;
  c.claimed.assign(x.nodes.size(), 0);
  // Ids the index does not know. Old nodes are checked through `claimed`, so together the two
  // catch any id seen twice.
  std::unordered_set<doc::Id, base::IdHash> fresh;
  // One frame per child list being walked; `was` holds the old nodes of an unchanged list.
  struct Frame {
    const std::vector<Element>* els;
    const std::vector<uint64_t>* was;
    size_t next;
  };
  std::vector<Frame> stack;
  const auto enter = [&](const std::vector<Element>& els, const std::vector<uint64_t>* was) {
    if (!els.empty()) stack.push_back({&els, was, 0});
  };
  c.roots_changed = !same_children(x, doc.roots, x.roots);
  enter(doc.roots, c.roots_changed ? nullptr : &x.roots);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.els->size()) {
      stack.pop_back();
      continue;
    }
    // The frame is advanced before `enter`, whose push may move the stack and leave `f` dangling.
    const size_t k = f.next++;
    const Element& el = (*f.els)[k];
    // In an unchanged list the k-th element stands for the k-th old child, which saves the id
    // lookup.
    const uint64_t old = f.was ? (*f.was)[k] : old_node_of(x, el.id);
    if (old == NO_NODE) {
      if (!fresh.insert(el.id).second) return std::nullopt;
      enter(el.children, nullptr);
      continue;
    }
    if (c.claimed[old]) return std::nullopt;
    c.claimed[old] = 1;
    const std::vector<uint64_t>& was = x.nodes[old].children;
    if (same_children(x, el.children, was)) {
      enter(el.children, &was);
    } else {
      c.changed.push_back(old);
      enter(el.children, nullptr);
    }
  }
  // Nodes were added in the new page's order; the binary searches in `patch_shape` need them
  // ascending.
  std::ranges::sort(c.changed);
  return c;
}

// One piece of the patched node list, in new tree order: an unchanged subtree moved as a whole
// (`run`), or one node, old or new.
struct Block {
  // `at` is the first index in the new node list and `old` the first in the previous one; `len`
  // exceeds 1 only for a run.
  uint64_t at = 0;
  uint64_t old = NO_NODE;
  uint64_t len = 1;
  bool run = false;
  const Element* el = nullptr;
  std::optional<uint64_t> parent;
  uint64_t slot = 0;
  uint64_t depth = 0;
  uint64_t old_depth = 0;
  uint32_t order = 0;
  // New indexes of the children, filled as their own blocks are made. A run leaves this empty
  // because its nodes keep their own child lists.
  std::vector<uint64_t> kids;
};

}  // namespace

// Works in three stages: match the page with the old nodes, lay the new tree out as blocks, then
// move the nodes and mend their indexes. Old nodes keep their derived values; those that may be
// stale are named in `dirty`, in the new numbering.
std::optional<Reshape> patch_shape(SceneIndex& x, const doc::Document& doc,
                                   const doc::layout::Layout& layout) {
  std::optional<Claims> claims = claim(x, doc);
  // Nothing in the index has been altered at this point, so a page with a repeated id leaves it as
  // it was.
  if (!claims) return std::nullopt;
  const std::vector<uint8_t>& claimed = claims->claimed;
  Reshape r;

  // What left the page: every old node no element stands for, and below each topmost one the
  // whole old subtree, which the receiver loses with it.
  std::vector<uint64_t> unclaimed;
  // Old index ranges, end excluded, ascending and disjoint. If node 3 ends at 6 and nodes 3 and 4
  // are both unclaimed, `removed` gets both ids but `deleted` only that of 3, with one range from
  // 3 to 6.
  std::vector<std::pair<uint64_t, uint64_t>> gone;
  for (uint64_t k = 0; k < x.nodes.size(); ++k) {
    if (claimed[k]) continue;
    unclaimed.push_back(k);
    r.removed.push_back(x.nodes[k].id);
    if (gone.empty() || k >= gone.back().second) {
      r.deleted.push_back(x.nodes[k].id);
      gone.emplace_back(k, x.nodes[k].end);
    }
  }
  // Finds the last range starting at or before k. This also holds for a claimed node that was
  // moved out of a removed subtree; it is then treated as newly arrived.
  const auto is_gone = [&](uint64_t k) {
    auto it = std::ranges::upper_bound(gone, k, {}, &std::pair<uint64_t, uint64_t>::first);
    return it != gone.begin() && k < std::prev(it)->second;
  };
  const auto changed = [&](uint64_t k) { return std::ranges::binary_search(claims->changed, k); };
  // No changed child list from k to its end means the subtree has the same elements in the same
  // order, so it can move in one piece.
  const auto clean = [&](uint64_t k) {
    auto it = std::ranges::lower_bound(claims->changed, k);
    return (it == claims->changed.end() || *it >= x.nodes[k].end) && !is_gone(k);
  };
  // The old positions of the children that are still somewhere on the page, even under another
  // parent.
  const auto held_children = [&](const std::vector<uint64_t>& kids) {
    std::vector<uint32_t> held;
    for (uint64_t c : kids)
      if (claimed[c]) held.push_back(x.nodes[c].order);
    return held;
  };
  const auto id_of_parent = [&](uint64_t k) -> std::optional<doc::Id> {
    const auto& p = x.nodes[k].parent;
    return p ? std::optional<doc::Id>(x.nodes[*p].id) : std::nullopt;
  };

  // The new tree in pre-order, as blocks. A parent whose child list changed, that is new, or whose
  // old node left with a removed ancestor gets an entry in `parents`; its children are listed.
  struct Item {
    const Element* el;
    uint64_t old;
    // An index, because `blocks` grows while items wait.
    std::optional<size_t> parent_block;
    uint64_t slot;
    uint64_t depth;
    uint32_t listed;  // the parent's entry in `parents`, or NO_PARENT
  };
  std::vector<Block> blocks;
  std::vector<uint64_t> roots;
  // Runs parallel to `r.children`; a former root and a child that is not held both have `NO_NODE`
  // here.
  std::vector<uint64_t> old_parent_of_child;  // per listed child: its old parent (old node)
  base::FlatMap<uint64_t, uint32_t, base::IdHash> listed_old;  // old node -> entry in `parents`
  std::vector<Item> items;
  const auto push_children = [&](const std::vector<Element>& els, const std::vector<uint64_t>* was,
                                 std::optional<size_t> parent_block, uint64_t depth,
                                 uint32_t listed) {
    for (size_t k = els.size(); k-- > 0;)
      items.push_back({&els[k], was ? (*was)[k] : old_node_of(x, els[k].id), parent_block, k,
                       depth, listed});
  };
  if (claims->roots_changed) {
    r.parents.push_back({std::nullopt, held_children(x.roots)});
    // The root list is entered first and so is number 0. Former roots find it through `NO_NODE`.
    listed_old.try_emplace(NO_NODE, 0);
  }
  push_children(doc.roots, claims->roots_changed ? nullptr : &x.roots, std::nullopt, 0,
                claims->roots_changed ? 0 : NO_PARENT);
  uint64_t at = 0;
  while (!items.empty()) {
    const Item it = items.back();
    items.pop_back();
    const uint64_t me = at;
    // Refers into `blocks`, so it is used up before the new block is pushed.
    std::vector<uint64_t>& siblings = it.parent_block ? blocks[*it.parent_block].kids : roots;
    const uint32_t order = saturate32(siblings.size());
    siblings.push_back(me);
    const std::optional<uint64_t> parent_node =
        it.parent_block ? std::optional<uint64_t>(blocks[*it.parent_block].at) : std::nullopt;
    const bool held = it.old != NO_NODE && !is_gone(it.old);
    if (it.listed != NO_PARENT) {
      r.children.push_back({me, it.listed, held, 0, held ? x.nodes[it.old].order : 0});
      old_parent_of_child.push_back(held && x.nodes[it.old].parent ? *x.nodes[it.old].parent
                                                                   : NO_NODE);
      if (it.old == NO_NODE) {
        // A new child affects its parent's layout; a new root has no parent and names itself.
        r.relayout.push_back(parent_node.value_or(me));
      } else {
        const std::optional<doc::Id> now =
            it.parent_block ? std::optional<doc::Id>(blocks[*it.parent_block].el->id)
                            : std::nullopt;
        // A child that stayed under its parent derives what it did; one that moved may not.
        if (now != id_of_parent(it.old)) {
          r.relayout.push_back(me);
          r.dirty.push_back(me);
        }
      }
    }
    Block b;
    b.at = me;
    b.old = it.old;
    b.el = it.el;
    b.parent = parent_node;
    b.slot = it.slot;
    b.depth = it.depth;
    b.order = order;
    if (it.old != NO_NODE) b.old_depth = x.nodes[it.old].depth;
    // The children of a run are not walked. A subtree that was 4 to 6 and now starts at 10 has
    // length 3, and the next block starts at 13.
    if (held && clean(it.old)) {
      b.run = true;
      b.len = x.nodes[it.old].end - it.old;
      at += b.len;
      blocks.push_back(std::move(b));
      continue;
    }
    at += 1;
    if (it.old == NO_NODE) r.fresh.push_back(me);
    r.dirty.push_back(me);
    blocks.push_back(std::move(b));
    const size_t self = blocks.size() - 1;
    const Element& el = *it.el;
    // The node's own child list is intact and the change lies deeper, so its children are paired
    // by position and not listed.
    if (held && !changed(it.old)) {
      push_children(el.children, &x.nodes[it.old].children, self, it.depth + 1, NO_PARENT);
      continue;
    }
    const uint32_t listed = saturate32(r.parents.size());
    r.parents.push_back({me, held ? held_children(x.nodes[it.old].children)
                                  : std::vector<uint32_t>{}});
    if (held) {
      listed_old.try_emplace(it.old, listed);
      if (changed(it.old)) r.relayout.push_back(me);
    }
    push_children(el.children, nullptr, self, it.depth + 1, listed);
  }
  // Every old parent a held child left is listed: its child list changed.
  for (size_t k = 0; k < r.children.size(); ++k) {
    Reshape::Child& c = r.children[k];
    if (!c.held) continue;
    auto found = listed_old.find(old_parent_of_child[k]);
    if (found == listed_old.end()) {
      c.held = false;
    } else {
      c.old_parent = found->second;
    }
  }

  // Aggregates of what leaves, and the new place of every old node that stays.
  for (uint64_t k : unclaimed) {
    const Node& n = x.nodes[k];
    if (counts_as_component(n.comp)) --x.component_count;
    if (n.pinned) --x.pinned_count;
    x.by_id.erase(n.id);
  }
  // Pointers into `blocks` are valid from here on, as no more blocks are added.
  std::vector<const Block*> by_old;
  for (const Block& b : blocks)
    if (b.old != NO_NODE) by_old.push_back(&b);
  std::ranges::sort(by_old, {}, &Block::old);
  // Finds the block that covers an old index and shifts the index with it: with a run from 4,
  // length 3, now at 10, old 6 becomes 12. Indexes no block covers have left the page and are
  // dropped.
  const auto remap = [&](std::vector<uint64_t>& list) {
    std::vector<uint64_t> out;
    out.reserve(list.size());
    for (uint64_t k : list) {
      auto it = std::ranges::upper_bound(by_old, k, {}, &Block::old);
      if (it == by_old.begin()) continue;
      const Block& b = **std::prev(it);
      if (k < b.old + b.len) out.push_back(b.at + (k - b.old));
    }
    list = std::move(out);
  };
  remap(x.obb_nodes);
  remap(x.instances);
  remap(x.pinned_nodes);

  // Nodes before the first block that moves stay where they are; the rest are moved once.
  size_t first = 0;
  while (first < blocks.size() && blocks[first].run && blocks[first].old == blocks[first].at)
    ++first;
  // All blocks before this index are runs already in place, so an edit near the end of the page
  // moves few nodes.
  const uint64_t kept = first < blocks.size() ? blocks[first].at : at;
  {
    // Gathered apart because old and new ranges can overlap. A new node gets an empty place here
    // and is filled in the next loop.
    std::vector<Node> tail;
    tail.reserve(at - kept);
    for (size_t i = first; i < blocks.size(); ++i) {
      const Block& b = blocks[i];
      if (b.old == NO_NODE) {
        tail.emplace_back();
        continue;
      }
      for (uint64_t k = b.old; k < b.old + b.len; ++k) tail.push_back(std::move(x.nodes[k]));
    }
    x.nodes.resize(kept);
    x.nodes.insert(x.nodes.end(), std::make_move_iterator(tail.begin()),
                   std::make_move_iterator(tail.end()));
  }
  // Blocks are in pre-order, so a new parent is derived before its new children read it.
  for (Block& b : blocks) {
    Node& n = x.nodes[b.at];
    if (b.old == NO_NODE) {
      derive(n, *b.el, b.parent ? &x.nodes[*b.parent] : nullptr, layout);
      n.id = b.el->id;
      if (counts_as_component(n.comp)) ++x.component_count;
      if (n.pinned) {
        ++x.pinned_count;
        x.pinned_nodes.push_back(b.at);
      }
      if (n.comp.has(Comp::INSTANCE)) x.instances.push_back(b.at);
      if (n.has_obb) x.obb_nodes.push_back(b.at);
    } else if (b.run) {
      // Signed, as a block can move towards the front or up the tree.
      const int64_t shift = static_cast<int64_t>(b.at) - static_cast<int64_t>(b.old);
      const int64_t deeper = static_cast<int64_t>(b.depth) - static_cast<int64_t>(b.old_depth);
      if (shift != 0 || deeper != 0)
        for (uint64_t k = b.at; k < b.at + b.len; ++k) {
          Node& m = x.nodes[k];
          if (shift != 0) {
            // The run's top node has its parent outside the run, where this shift does not apply;
            // it is set from the block below. Inside, a run moved from 4 to 10 turns parent 4 into
            // 10.
            if (k != b.at) m.parent = *m.parent + shift;
            for (uint64_t& c : m.children) c += shift;
            m.end += shift;
            x.by_id[m.id] = k;
          }
          m.depth += deeper;
        }
    }
    n.parent = b.parent;
    n.slot = b.slot;
    n.order = b.order;
    n.depth = b.depth;
    // A run's children and id entries were shifted above, if it moved at all; other blocks take
    // the child list gathered during the walk.
    if (!b.run) {
      n.children = std::move(b.kids);
      x.by_id[n.id] = b.at;
    }
  }
  // Backwards again, so that the last child's `end` is settled before its parent takes it over.
  for (size_t i = blocks.size(); i-- > 0;) {
    const Block& b = blocks[i];
    Node& n = x.nodes[b.at];
    if (b.run)
      n.end = b.at + b.len;
    else
      n.end = n.children.empty() ? b.at + 1 : x.nodes[n.children.back()].end;
  }
  x.roots = std::move(roots);
  // Moved blocks and appended new nodes leave these lists out of order, and `set_member` searches
  // them by bisection.
  std::ranges::sort(x.obb_nodes);
  std::ranges::sort(x.instances);
  std::ranges::sort(x.pinned_nodes);
  std::ranges::sort(r.dirty);
  // A moved child that is not a run was added twice, once for its new parent and once as a single
  // node.
  r.dirty.erase(std::unique(r.dirty.begin(), r.dirty.end()), r.dirty.end());
  x.generation = next_generation();
  return r;
}

}  // namespace pelm::editor::session
