/*
 * Works out the list of deltas (delete, upsert, reparent, transform) that brings a receiver's copy
 * of the scene in line with the current document and layout. `deltas` compares two separate
 * indexes and tries the cheapest walk first: same shape, then ordered, then general.
 * `deltas_refreshed` and `deltas_reshaped` serve an index that was patched in place, and visit
 * just the nodes listed as changed. The walks hand surviving nodes to `Scenes::record`, which
 * picks the smallest sufficient delta, and new nodes to `Scenes::upsert`. Deltas must be applied
 * in the order given, since each index counts siblings as they stand at that moment. An empty
 * optional means no usable list could be built.
 */
#include "editor/structure/scene.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "doc/delta/appearance.h"
#include "doc/delta/payload.h"
#include "doc/delta/slots.h"
#include "editor/session/index_patch.h"

namespace pelm::editor::structure {

using doc::delta::Delta;
using doc::layout::Placement;
using session::Node;
using session::SceneIndex;

namespace {

// Stands for "no old node" in the tables that map new nodes to old ones.
constexpr uint64_t NONE = std::numeric_limits<uint64_t>::max();

// Compares representations, not values. A NaN equals the same NaN, so an unchanged one does not
// count as a change on each pass, while 0.0 and -0.0 differ.
bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool same_matrix(const session::Matrix& a, const session::Matrix& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}

bool same_rect(const doc::layout::Rect& a, const doc::layout::Rect& b) {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.w, b.w) && same_bits(a.h, b.h);
}

// Two missing placements are the same; a placement that appears or disappears is a change.
bool same_placement(const Placement* a, const Placement* b) {
  if (!a || !b) return !a && !b;
  return same_rect(a->world, b->world) && same_rect(a->local, b->local) &&
         same_bits(a->rotation, b->rotation);
}

// Gives the parent as an id, since node numbers mean nothing outside their own index. Empty for a
// top-level node.
std::optional<doc::Id> parent_id(const SceneIndex& index, uint64_t node) {
  const auto& p = index.nodes[node].parent;
  if (!p) return std::nullopt;
  return index.nodes[*p].id;
}

}  // namespace

// The overlay wins over the layout. An overlay entry without a value says that the element had no
// placement, and must not fall through to the layout; only an id missing from the overlay does.
const Placement* Placements::get(doc::Id id) const {
  if (overlay) {
    auto it = overlay->find(id);
    if (it != overlay->end()) return it->second ? &*it->second : nullptr;
  }
  return layout ? layout->get(id) : nullptr;
}

bool Shown::contains(doc::Id id) const {
  return before.contains(id) || (touched && touched->contains(id));
}

// `before` takes precedence when both maps hold the id. The result is null when neither holds it,
// and also when the entry found is itself null.
const doc::Element* Shown::prior(doc::Id id) const {
  if (auto it = before.find(id); it != before.end()) return it->second.get();
  if (touched)
    if (auto it = touched->find(id); it != touched->end()) return it->second.get();
  return nullptr;
}

// Sends the element whole, under its current parent. Returns false, adding nothing, when the index
// finds no element in the document for the node; most callers then drop their whole list.
bool Scenes::upsert(uint64_t new_node, uint32_t index, std::vector<Delta>& out) const {
  const doc::Element* el = new_index.element(document, new_node);
  if (!el) return false;
  const doc::Id id = new_index.nodes[new_node].id;
  out.push_back(
      Delta::Upsert{id, parent_id(new_index, new_node), index,
                    doc::Box<doc::delta::ElementPayload>(doc::delta::ElementPayload::build(
                        *el, layout.get(id), new_index.parent_matrix(new_node)))});
  return true;
}

// Sends the least that brings one surviving node up to date. `settled` says that the receiver
// already has it under the right parent at the right place, so no Reparent is needed. For a
// settled node that only moved, with size and appearance unchanged, the result is a single
// Transform. Returning true without adding anything means there was nothing to send.
bool Scenes::record(uint64_t old_node, uint64_t new_node, uint32_t index, bool settled,
                    std::vector<Delta>& out) const {
  const Node& o = old_index.nodes[old_node];
  const Node& n = new_index.nodes[new_node];
  const Placement* was = before.get(o.id);
  const Placement* now = layout.get(n.id);
  const bool shown_id = shown.contains(n.id);
  // When nodes may have been reordered, an id that occurs twice may stand for another element than
  // before, so comparing old with new proves nothing. Such a node is sent whole unless it is in
  // the changed set.
  const bool reliable =
      !(reordered && !shown_id &&
        (old_index.duplicates.contains(n.id) || new_index.duplicates.contains(n.id)));
  // With a patched index the old and new node are the same entry and its matrix is already the new
  // one; `moved` then supplies the earlier matrix.
  const session::Matrix* world_before = &o.world;
  if (moved)
    if (auto it = moved->find(old_node); it != moved->end()) world_before = &it->second.world;
  const bool same_world = same_matrix(n.world, *world_before);
  // The common case of an untouched node ends here, before the element is looked up or any
  // appearance is compared.
  if (settled && reliable && same_placement(was, now) && same_world && !shown_id) return true;

  const doc::Element* el = new_index.element(document, new_node);
  if (!el) return false;
  if (reliable) {
    const doc::Element* prior = shown.prior(n.id);
    // An element without a recorded earlier state is compared with itself, so only its placement
    // and matrix can differ.
    if (!prior) prior = el;
    const doc::delta::Rect rw = doc::delta::placed_rect(was), rn = doc::delta::placed_rect(now);
    const bool same_size = same_bits(rw.w, rn.w) && same_bits(rw.h, rn.h);
    // A changed size or appearance needs the full payload. The upsert at the end also carries
    // parent and index, so no Reparent is sent for that case.
    if (same_size && doc::delta::same_element_appearance(*prior, *el)) {
      if (!settled) out.push_back(Delta::Reparent{n.id, parent_id(new_index, new_node), index});
      // A changed world matrix alone is enough to send a Transform. A node that changes parent
      // without moving sends just the Reparent.
      const bool still = same_bits(rw.x, rn.x) && same_bits(rw.y, rn.y) &&
                         same_bits(doc::delta::placed_rotation(*prior, was),
                                   doc::delta::placed_rotation(*el, now)) &&
                         doc::delta::flip_of(*prior) == doc::delta::flip_of(*el) && same_world;
      if (!still) out.push_back(Delta::Transform{n.id, n.world});
      return true;
    }
  }
  return upsert(new_node, index, out);
}

namespace scene {

// Sends one Delete for the topmost node of each removed subtree and marks everything below it as
// gone. That includes a descendant which still exists elsewhere in the new index: if frame A is
// removed and its child B was moved out, A's Delete takes B along, so B must later be sent as new.
// The single pass needs parents to come before their children in the index.
std::vector<uint8_t> deletes(const SceneIndex& old_index, const SceneIndex& new_index,
                             std::vector<Delta>& out) {
  std::vector<uint8_t> gone(old_index.nodes.size(), 0);
  for (uint64_t i = 0; i < old_index.nodes.size(); ++i) {
    const Node& n = old_index.nodes[i];
    if (n.parent && gone[*n.parent]) {
      gone[i] = 1;
    } else if (!new_index.by_id.contains(n.id)) {
      out.push_back(Delta::Delete{n.id});
      gone[i] = 1;
    }
  }
  return gone;
}

// For an index patched in place without a change of shape, so old and new node numbers are the
// same. Candidates are the changed ids that the index still has, plus the nodes the refresh
// visited. No Delete or Reparent is sent from here.
std::vector<Delta> deltas_refreshed(const session::Session& s, const SceneIndex& index,
                                    const session::Refreshed& refreshed,
                                    const Placements& before_placements,
                                    const doc::layout::Layout& layout,
                                    const session::StateMap& before,
                                    const session::StateMap* touched) {
  const Scenes sc{s.document,        index, Shown{before, touched}, index, layout, &refreshed.moved,
                  before_placements, false};
  std::vector<uint64_t> nodes;
  sc.shown.each([&](doc::Id id) {
    if (auto i = index.get(id)) nodes.push_back(*i);
  });
  nodes.insert(nodes.end(), refreshed.visited.begin(), refreshed.visited.end());
  // A node can be both changed and visited. Sorting and removing repeats sends it once, and in
  // index order.
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::vector<Delta> out;
  // A node without an element in the document is skipped here; unlike the other walks, the rest of
  // the list is kept.
  for (uint64_t i : nodes) (void)sc.record(i, i, index.nodes[i].order, true, out);
  return out;
}

namespace {

// True when node i has the same id, parent and slot in both indexes. Node numbers can then be used
// for both sides, which is why repeated ids do no harm in this case.
bool same_shape(const SceneIndex& a, const SceneIndex& b) {
  if (a.nodes.size() != b.nodes.size()) return false;
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const Node& x = a.nodes[i];
    const Node& y = b.nodes[i];
    if (x.id != y.id || x.parent != y.parent || x.slot != y.slot) return false;
  }
  return true;
}

// One node that cannot be recorded discards the whole list, since a partial one would leave the
// receiver out of step.
std::optional<std::vector<Delta>> same_shape_walk(const Scenes& sc) {
  std::vector<Delta> out;
  for (uint64_t i = 0; i < sc.new_index.nodes.size(); ++i)
    if (!sc.record(i, i, sc.new_index.nodes[i].order, true, out)) return std::nullopt;
  return out;
}

// The old node of each new node that the engine still holds (NONE for new ids).
std::vector<uint64_t> old_of(const Scenes& sc, const std::vector<uint8_t>& gone) {
  std::vector<uint64_t> out(sc.new_index.nodes.size(), NONE);
  for (uint64_t j = 0; j < out.size(); ++j)
    if (auto i = sc.old_index.get(sc.new_index.nodes[j].id); i && !gone[*i]) out[j] = *i;
  return out;
}

// Handles insertions and deletions among siblings that otherwise keep their parent and relative
// order. With old children A, B, C and new A, X, C, it deletes B, inserts X at 1 and leaves C
// alone. It gives up as soon as a survivor has another parent or comes after a sibling it used to
// precede; `deltas` then takes the general walk.
std::optional<std::vector<Delta>> ordered_walk(const Scenes& sc) {
  std::vector<Delta> out;
  const std::vector<uint8_t> gone = deletes(sc.old_index, sc.new_index, out);
  const std::vector<uint64_t> olds = old_of(sc, gone);
  // The highest old order seen so far under each parent. Entry 0 is for the top level and entry p
  // + 1 for node p; -1 lets an old order of 0 pass.
  std::vector<int64_t> last(sc.new_index.nodes.size() + 1, -1);
  for (uint64_t j = 0; j < sc.new_index.nodes.size(); ++j) {
    const Node& n = sc.new_index.nodes[j];
    const uint64_t i = olds[j];
    if (i == NONE) {
      // The final order serves as the index, because the siblings before this one are already in
      // place when it arrives.
      if (!sc.upsert(j, n.order, out)) return std::nullopt;
      continue;
    }
    const Node& o = sc.old_index.nodes[i];
    if (parent_id(sc.new_index, j) != parent_id(sc.old_index, i)) return std::nullopt;
    int64_t& seen = last[n.parent ? *n.parent + 1 : 0];
    if (static_cast<int64_t>(o.order) <= seen) return std::nullopt;
    seen = o.order;
    if (!sc.record(i, j, n.order, true, out)) return std::nullopt;
  }
  return out;
}

// Marks the members of the longest strictly increasing run of `values` (the first found among
// runs of equal length).
void longest_run(const std::vector<uint32_t>& values, std::vector<uint8_t>& member) {
  // `tails[l]` is the position of the smallest value that ends a run of length l + 1, and `prev`
  // links each position to the one before it in its run. For 2, 0, 1, 3 the run is 0, 1, 3 and the
  // marks are 0, 1, 1, 1.
  member.assign(values.size(), 0);
  std::vector<uint32_t> tails;
  std::vector<uint32_t> prev(values.size(), std::numeric_limits<uint32_t>::max());
  for (uint32_t i = 0; i < values.size(); ++i) {
    // Finds the first tail not below the value. An equal value therefore replaces a tail instead
    // of extending the run, which keeps the run strict.
    auto it = std::lower_bound(tails.begin(), tails.end(), values[i],
                               [&](uint32_t pos, uint32_t v) { return values[pos] < v; });
    if (it != tails.begin()) prev[i] = *(it - 1);
    if (it == tails.end())
      tails.push_back(i);
    else
      *it = i;
  }
  // Walks back from the end of the longest run. The maximum value marks both "no predecessor" and
  // an empty input.
  for (uint32_t i = tails.empty() ? std::numeric_limits<uint32_t>::max() : tails.back();
       i != std::numeric_limits<uint32_t>::max(); i = prev[i])
    member[i] = 1;
}

// The slot keys of one parent's children in new order. `stays[k]` is the old sibling index of a
// child that was already under this parent, else -1. Children in the longest increasing run of
// old indices keep their place with key (old index, 0); every other child is placed anew with key
// (the old index of the nearest kept child before it, or -1; 1, 2, ... since that child).
struct KeyPlan {
  // The input, one entry per child. `keys` and `kept` are the results in the same order and are
  // overwritten by the next `plan`, so one object can serve many parents in turn.
  std::vector<int64_t> stays;
  std::vector<doc::delta::SlotKey> keys;
  std::vector<uint8_t> kept;

  // Say A, B, C, D had old indices 0 to 3 and the new order is D, A, X, B, C with X new: `stays`
  // is 3, 0, -1, 1, 2. The longest run is A, B, C, which keep (0,0), (1,0) and (2,0). D gets
  // (-1,1), before all of them, and X gets (0,1), between A and B. Keeping the longest run moves
  // as few children as possible.
  void plan() {
    stayer_old.clear();
    for (int64_t o : stays)
      if (o >= 0) stayer_old.push_back(static_cast<uint32_t>(o));
    longest_run(stayer_old, anchored);
    keys.assign(stays.size(), {0, 0});
    kept.assign(stays.size(), 0);
    int64_t anchor = -1;
    uint32_t ordinal = 0;
    // Counts only the children that were already here, because `anchored` has no entry for the
    // others.
    size_t k = 0;
    for (size_t c = 0; c < stays.size(); ++c) {
      const bool is_stayer = stays[c] >= 0;
      if (is_stayer && anchored[k]) {
        anchor = stays[c];
        ordinal = 0;
        keys[c] = {anchor, 0};
        kept[c] = 1;
      } else {
        keys[c] = {anchor, ++ordinal};
      }
      if (is_stayer) ++k;
    }
  }

 private:
  std::vector<uint32_t> stayer_old;
  std::vector<uint8_t> anchored;
};

// The general walk. Each new parent's slots hold the engine's children as (old position, 0) while
// they have not moved away, and the planned keys of children placed anew; an index is the count
// of held children at lower keys, as the receiver sees them at that moment.
std::optional<std::vector<Delta>> general_walk(const Scenes& sc) {
  using doc::delta::SlotKey;
  const SceneIndex& oi = sc.old_index;
  const SceneIndex& ni = sc.new_index;
  std::vector<Delta> out;
  const std::vector<uint8_t> gone = deletes(oi, ni, out);
  const std::vector<uint64_t> olds = old_of(sc, gone);
  // Slot 0 is the top level and slot p + 1 belongs to new node p.
  const auto slot_of = [](const Node& n) -> uint32_t {
    return n.parent ? static_cast<uint32_t>(*n.parent + 1) : 0;
  };
  // The new parent slot each surviving old node sits in before it moves.
  std::vector<uint32_t> old_slot(oi.nodes.size(), std::numeric_limits<uint32_t>::max());
  // Collects the keys the walk will use, both the old places and the planned ones, because the
  // table is built from the full list before any child is counted.
  std::vector<std::pair<uint32_t, SlotKey>> keys;
  for (uint64_t i = 0; i < oi.nodes.size(); ++i) {
    if (gone[i]) continue;
    const Node& o = oi.nodes[i];
    if (o.parent) {
      // Slots are numbered by new nodes, so the old parent is translated through its id.
      const auto p = ni.get(oi.nodes[*o.parent].id);
      if (!p) return std::nullopt;
      old_slot[i] = static_cast<uint32_t>(*p + 1);
    } else {
      old_slot[i] = 0;
    }
    keys.emplace_back(old_slot[i], SlotKey{o.order, 0});
  }
  std::vector<SlotKey> key(ni.nodes.size(), SlotKey{0, 0});
  KeyPlan planner;
  const auto plan = [&](uint32_t s, const std::vector<uint64_t>& children) {
    planner.stays.clear();
    for (uint64_t j : children) {
      const uint64_t i = olds[j];
      // A child that comes from another parent counts as new to this one, even though the receiver
      // already has it.
      planner.stays.push_back(i != NONE && old_slot[i] == s ? int64_t{oi.nodes[i].order} : -1);
    }
    planner.plan();
    for (size_t k = 0; k < children.size(); ++k) {
      key[children[k]] = planner.keys[k];
      // The key of a kept child is already in the list from the loop over the old nodes.
      if (!planner.kept[k]) keys.emplace_back(s, planner.keys[k]);
    }
  };
  plan(0, ni.roots);
  for (uint64_t p = 0; p < ni.nodes.size(); ++p)
    if (!ni.nodes[p].children.empty()) plan(static_cast<uint32_t>(p + 1), ni.nodes[p].children);

  doc::delta::SlotTable slots(ni.nodes.size() + 1, keys);
  // The table starts as the receiver stands once the Deletes are applied: survivors at their old
  // places, nothing at the planned ones.
  for (uint64_t i = 0; i < oi.nodes.size(); ++i)
    if (!gone[i]) slots.add(old_slot[i], SlotKey{oi.nodes[i].order, 0}, 1);

  // Each step makes the same change to the table as its delta makes at the receiver. In the
  // example at `plan`, D leaves (3,0) and goes in at index 0; X then finds D and A at lower keys
  // and goes in at index 2. Visiting in index order also sends a parent before its children.
  for (uint64_t j = 0; j < ni.nodes.size(); ++j) {
    const uint32_t s = slot_of(ni.nodes[j]);
    const uint64_t i = olds[j];
    if (i == NONE) {
      const uint32_t index = slots.rank_before(s, key[j]);
      slots.add(s, key[j], 1);
      if (!sc.upsert(j, index, out)) return std::nullopt;
      continue;
    }
    const SlotKey old_key{oi.nodes[i].order, 0};
    const bool kept = old_slot[i] == s && key[j] == old_key;
    uint32_t index;
    if (kept) {
      index = slots.rank_before(s, old_key);
    } else {
      // The node leaves its old slot before its rank is taken. Otherwise a child moving towards
      // the end of the same parent would count itself and land one place too far.
      slots.add(old_slot[i], old_key, -1);
      index = slots.rank_before(s, key[j]);
      slots.add(s, key[j], 1);
    }
    // Passing `kept` as `settled` makes a moved child send its Reparent even when its parent is
    // the same.
    if (!sc.record(i, j, index, kept, out)) return std::nullopt;
  }
  return out;
}

// The walks of `deltas` over a patched index: only the listed children, the changed set and the
// refreshed nodes can send anything, and only the listed parents need slots.
std::optional<std::vector<Delta>> reshaped_walk(const Scenes& sc, const session::Reshape& shape,
                                                std::vector<uint64_t>& nodes, Strategy* used) {
  using doc::delta::SlotKey;
  const SceneIndex& ni = sc.new_index;
  std::vector<Delta> out;
  // The patch already lists what was deleted, so the old nodes need not be searched. As in the
  // other walks, deletions come first.
  for (doc::Id id : shape.deleted) out.push_back(Delta::Delete{id});
  const auto& children = shape.children;
  bool ordered = true;
  {
    // The test of `ordered_walk`, limited to the listed children: those the receiver holds must
    // still be under the same parent and in rising old order. Parents are numbered here by their
    // position in `shape.parents`, not by node.
    std::vector<int64_t> last(shape.parents.size(), -1);
    for (const session::Reshape::Child& c : children) {
      if (!c.held) continue;
      if (c.old_parent != c.parent || int64_t{c.old_order} <= last[c.parent]) {
        ordered = false;
        break;
      }
      last[c.parent] = c.old_order;
    }
  }
  if (used)
    *used = shape.parents.empty() ? Strategy::SameShape
            : ordered             ? Strategy::Ordered
                                  : Strategy::General;
  // Filled only when children were reordered or moved between parents; the ordered case needs no
  // ranks.
  std::vector<SlotKey> key;
  doc::delta::SlotTable slots;
  if (!ordered) {
    // Groups the children by parent and keeps their listed order, which `KeyPlan` takes as the new
    // order.
    std::vector<std::vector<size_t>> kids(shape.parents.size());
    for (size_t k = 0; k < children.size(); ++k) kids[children[k].parent].push_back(k);
    std::vector<std::pair<uint32_t, SlotKey>> keys;
    // `held` gives the old orders of the children the receiver has under this parent. They are
    // listed as keys here and counted as present once the table exists.
    for (uint32_t p = 0; p < shape.parents.size(); ++p)
      for (uint32_t o : shape.parents[p].held) keys.emplace_back(p, SlotKey{o, 0});
    key.assign(children.size(), SlotKey{0, 0});
    KeyPlan planner;
    for (uint32_t p = 0; p < kids.size(); ++p) {
      planner.stays.clear();
      for (size_t k : kids[p]) {
        const session::Reshape::Child& c = children[k];
        // Only a child held under this same parent can keep its place.
        planner.stays.push_back(c.held && c.old_parent == p ? int64_t{c.old_order} : -1);
      }
      planner.plan();
      for (size_t k = 0; k < kids[p].size(); ++k) {
        key[kids[p][k]] = planner.keys[k];
        if (!planner.kept[k]) keys.emplace_back(p, planner.keys[k]);
      }
    }
    slots = doc::delta::SlotTable(shape.parents.size(), keys);
    for (uint32_t p = 0; p < shape.parents.size(); ++p)
      for (uint32_t o : shape.parents[p].held) slots.add(p, SlotKey{o, 0}, 1);
  }
  // A child that keeps its place sends nothing unless it changed or was refreshed (then it is
  // in `nodes` already), and its slot stays held: only the others are visited.
  for (size_t k = 0; k < children.size(); ++k) {
    const session::Reshape::Child& c = children[k];
    const bool kept = c.held && (ordered || (c.old_parent == c.parent &&
                                             key[k] == SlotKey{c.old_order, 0}));
    if (!kept) nodes.push_back(c.node);
  }
  // Children that were also refreshed or changed are in the list twice by now. The sorted order is
  // needed by the parallel pass below as well.
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  // Advances through `children` alongside `nodes`. This finds each match in a single pass, but
  // only if `children` is in ascending node order.
  size_t next = 0;
  for (uint64_t j : nodes) {
    while (next < children.size() && children[next].node < j) ++next;
    const uint32_t order = ni.nodes[j].order;
    // Not a listed child, so its place among its siblings has not changed and only its content or
    // position may need sending.
    if (next == children.size() || children[next].node != j) {
      if (!sc.record(j, j, order, true, out)) return std::nullopt;
      continue;
    }
    const session::Reshape::Child& c = children[next];
    // Earlier siblings are in place by now, so the final order is the right index, as in
    // `ordered_walk`.
    if (ordered) {
      if (!(c.held ? sc.record(j, j, order, true, out) : sc.upsert(j, order, out)))
        return std::nullopt;
      continue;
    }
    // From here on the steps are those of `general_walk`, with the table changing along with each
    // delta sent.
    const SlotKey& k = key[next];
    if (!c.held) {
      const uint32_t index = slots.rank_before(c.parent, k);
      slots.add(c.parent, k, 1);
      if (!sc.upsert(j, index, out)) return std::nullopt;
      continue;
    }
    const SlotKey old_key{c.old_order, 0};
    const bool kept = c.old_parent == c.parent && k == old_key;
    uint32_t index;
    if (kept) {
      index = slots.rank_before(c.parent, old_key);
    } else {
      // Taken out of the old parent's slot first, so that a move within one parent does not count
      // the child itself.
      slots.add(c.old_parent, old_key, -1);
      index = slots.rank_before(c.parent, k);
      slots.add(c.parent, k, 1);
    }
    if (!sc.record(j, j, index, kept, out)) return std::nullopt;
  }
  return out;
}

}  // namespace

// Chooses the walk and reports it through `used`, which may be null. An empty result means the
// caller cannot update the receiver step by step.
std::optional<std::vector<Delta>> deltas(const session::Session& s, const SceneIndex& old_index,
                                         const Placements& before_placements,
                                         const session::StateMap& before,
                                         const session::StateMap* touched,
                                         const SceneIndex& new_index,
                                         const doc::layout::Layout& layout, Strategy* used) {
  // No map of moved nodes is passed, because the separate old index still has its own matrices.
  Scenes sc{s.document, old_index, Shown{before, touched}, new_index,
            layout,     nullptr,   before_placements,      false};
  // Comes before the check for repeated ids, since with an unchanged shape the nodes are matched
  // by number and not by id.
  if (same_shape(old_index, new_index)) {
    if (used) *used = Strategy::SameShape;
    return same_shape_walk(sc);
  }
  // With an id twice on the page, which element stands for the id may change with the order,
  // and the engine's copy cannot be told apart: the whole scene is sent again.
  if (!old_index.duplicates.empty() || !new_index.duplicates.empty()) return std::nullopt;
  sc.reordered = true;
  // A failed attempt leaves nothing behind, as its list is local to the walk; the general walk
  // starts again from the deletions.
  if (auto d = ordered_walk(sc)) {
    if (used) *used = Strategy::Ordered;
    return d;
  }
  if (used) *used = Strategy::General;
  return general_walk(sc);
}

// The counterpart of `deltas` for an index patched in place. Old and new index are the same
// object, so what the patch overwrote has to come from elsewhere: earlier matrices from
// `refreshed.moved`, and deletions and old sibling places from `shape`.
std::optional<std::vector<Delta>> deltas_reshaped(
    const session::Session& s, const SceneIndex& index, const session::Reshape& shape,
    const session::Refreshed& refreshed, const Placements& before_placements,
    const doc::layout::Layout& layout, const session::StateMap& before,
    const session::StateMap* touched, Strategy* used) {
  // The last value turns on the distrust of repeated ids in `record`, but only when some parent's
  // list of children changed.
  const Scenes sc{s.document,        index, Shown{before, touched}, index, layout, &refreshed.moved,
                  before_placements, !shape.parents.empty()};
  // The starting set is the same as in `deltas_refreshed`; `reshaped_walk` adds the new and moved
  // children, then sorts it and removes repeats.
  std::vector<uint64_t> nodes;
  sc.shown.each([&](doc::Id id) {
    if (auto i = index.get(id)) nodes.push_back(*i);
  });
  nodes.insert(nodes.end(), refreshed.visited.begin(), refreshed.visited.end());
  return reshaped_walk(sc, shape, nodes, used);
}

}  // namespace scene

}  // namespace pelm::editor::structure
