#include "doc/delta/diff.h"

#include <algorithm>
#include <limits>

#include "base/flat_map.h"
#include "base/id_hash.h"
#include "doc/delta/appearance.h"
#include "doc/delta/slots.h"

namespace pelm::doc::delta {

namespace {

constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();

// One element of a page state in pre-order, with what its payload would be built from. Payloads
// are built only for elements that are sent.
struct Node {
  const Element* el;
  const layout::Placement* placed;
  uint32_t parent;  // node index of the parent, NONE at the top level
  uint32_t index;   // position among the parent's nodes
  Matrix world;
};

struct Scene {
  std::vector<Node> nodes;
  std::vector<std::pair<uint64_t, uint32_t>> by_id;  // (id, node index), sorted, ids distinct

  const Matrix& parent_world(const Node& n) const {
    return n.parent == NONE ? IDENTITY : nodes[n.parent].world;
  }
  std::optional<Id> parent_id(const Node& n) const {
    if (n.parent == NONE) return std::nullopt;
    return nodes[n.parent].el->id;
  }
  ElementPayload payload(const Node& n) const {
    return ElementPayload::build(*n.el, n.placed, parent_world(n));
  }
};

// Walks the page in pre-order. With `dedupe`, an id seen before drops its element and subtree.
Scene walk(const Document& doc, const layout::Layout& layout, bool dedupe) {
  Scene s;
  base::FlatMap<Id, uint32_t, base::IdHash> seen;
  std::vector<uint32_t> kids;  // children emitted so far, per node
  uint32_t top = 0;
  std::vector<std::pair<const Element*, uint32_t>> stack;
  for (size_t i = doc.roots.size(); i-- > 0;) stack.emplace_back(&doc.roots[i], NONE);
  while (!stack.empty()) {
    const auto [el, parent] = stack.back();
    stack.pop_back();
    const auto at = static_cast<uint32_t>(s.nodes.size());
    if (dedupe && !seen.try_emplace(el->id, at).second) continue;
    uint32_t& counter = parent == NONE ? top : kids[parent];
    const uint32_t index = counter;
    if (counter != NONE) ++counter;
    const layout::Placement* placed = layout.get(el->id);
    const Matrix& pw = parent == NONE ? IDENTITY : s.nodes[parent].world;
    const Matrix world = multiply(pw, element_local_matrix(*el, placed));
    s.nodes.push_back(Node{el, placed, parent, index, world});
    s.by_id.emplace_back(el->id.value, at);
    kids.push_back(0);
    for (size_t i = el->children.size(); i-- > 0;) stack.emplace_back(&el->children[i], at);
  }
  std::sort(s.by_id.begin(), s.by_id.end());
  return s;
}

bool has_repeats(const Scene& s) {
  return std::adjacent_find(s.by_id.begin(), s.by_id.end(), [](const auto& a, const auto& b) {
           return a.first == b.first;
         }) != s.by_id.end();
}

// The page's elements in pre-order, the first element with an id winning. Ids are checked by
// sorting, so the common page without repeated ids needs no hash lookups; a page with repeats is
// walked again, dropping them.
Scene walk_scene(const Document& doc, const layout::Layout& layout) {
  Scene s = walk(doc, layout, /*dedupe=*/false);
  if (has_repeats(s)) s = walk(doc, layout, /*dedupe=*/true);
  return s;
}

// For every old node, the new node with its id, or NONE: a merge of the two sorted id lists.
std::vector<uint32_t> match_ids(const Scene& old_scene, const Scene& new_scene) {
  std::vector<uint32_t> out(old_scene.nodes.size(), NONE);
  auto n = new_scene.by_id.begin();
  for (const auto& [id, node] : old_scene.by_id) {
    while (n != new_scene.by_id.end() && n->first < id) ++n;
    if (n != new_scene.by_id.end() && n->first == id) out[node] = n->second;
  }
  return out;
}

bool same_bits(double a, double b) {
  return same(a, b);
}

// Whether the placed geometry other than the size is the same bit for bit.
bool same_place(const Node& a, const Node& b) {
  const Rect ra = placed_rect(a.placed), rb = placed_rect(b.placed);
  return same_bits(ra.x, rb.x) && same_bits(ra.y, rb.y) &&
         same_bits(placed_rotation(*a.el, a.placed), placed_rotation(*b.el, b.placed)) &&
         flip_of(*a.el) == flip_of(*b.el) && same(a.world, b.world);
}

bool same_size(const Node& a, const Node& b) {
  const Rect ra = placed_rect(a.placed), rb = placed_rect(b.placed);
  return same_bits(ra.w, rb.w) && same_bits(ra.h, rb.h);
}

// Marks the members of a longest strictly increasing subsequence of `values`: patience sorting
// where each value replaces the first tail not smaller than it, read back from the last tail.
void mark_longest_run(const std::vector<uint32_t>& values, std::vector<uint8_t>& member) {
  member.assign(values.size(), 0);
  std::vector<uint32_t> tails;  // positions into values
  std::vector<uint32_t> prev(values.size(), NONE);
  for (uint32_t i = 0; i < values.size(); ++i) {
    auto it = std::lower_bound(tails.begin(), tails.end(), values[i],
                               [&](uint32_t pos, uint32_t v) { return values[pos] < v; });
    if (it != tails.begin()) prev[i] = *(it - 1);
    if (it == tails.end())
      tails.push_back(i);
    else
      *it = i;
  }
  for (uint32_t i = tails.empty() ? NONE : tails.back(); i != NONE; i = prev[i]) member[i] = 1;
}

// The state of one diff call.
class Differ {
 public:
  Differ(const Document& od, const layout::Layout& ol, const Document& nd, const layout::Layout& nl)
      : old_(walk_scene(od, ol)), new_(walk_scene(nd, nl)) {}

  std::vector<Delta> run() {
    emit_deletes();
    match_survivors();
    plan();
    place();
    return std::move(out_);
  }

 private:
  void emit_deletes() {
    new_of_ = match_ids(old_, new_);
    deleted_.assign(old_.nodes.size(), 0);
    for (uint32_t i = 0; i < old_.nodes.size(); ++i) {
      const Node& n = old_.nodes[i];
      if (n.parent != NONE && deleted_[n.parent]) {
        deleted_[i] = 1;
      } else if (new_of_[i] == NONE) {
        out_.push_back(Delta::Delete{n.el->id});
        deleted_[i] = 1;
      }
    }
  }

  void match_survivors() {
    old_of_.assign(new_.nodes.size(), NONE);
    old_slot_.assign(old_.nodes.size(), NONE);
    for (uint32_t i = 0; i < old_.nodes.size(); ++i) {
      if (deleted_[i]) continue;
      const Node& n = old_.nodes[i];
      old_of_[new_of_[i]] = i;
      // A survivor's old parent survives too (a deleted parent deletes its children).
      old_slot_[i] = n.parent == NONE ? 0 : new_of_[n.parent] + 1;
    }
  }

  // Plans a key for every new element and every survivor's old place, then sets up the slots.
  void plan() {
    const size_t slots = new_.nodes.size() + 1;
    std::vector<std::pair<uint32_t, SlotKey>> keys;  // (slot, key)
    keys.reserve(old_.nodes.size() + new_.nodes.size());
    for (uint32_t i = 0; i < old_.nodes.size(); ++i)
      if (!deleted_[i]) keys.emplace_back(old_slot_[i], SlotKey{old_.nodes[i].index, 0});

    // The children of every new parent, in order.
    std::vector<uint32_t> head(slots, NONE), tail(slots, NONE), next(new_.nodes.size(), NONE);
    for (uint32_t j = 0; j < new_.nodes.size(); ++j) {
      const uint32_t s = new_.nodes[j].parent == NONE ? 0 : new_.nodes[j].parent + 1;
      (tail[s] == NONE ? head[s] : next[tail[s]]) = j;
      tail[s] = j;
    }

    key_.assign(new_.nodes.size(), SlotKey{0, 0});
    std::vector<uint32_t> stayers, stayer_old;
    std::vector<uint8_t> anchored;
    for (uint32_t s = 0; s < slots; ++s) {
      if (head[s] == NONE) continue;
      stayers.clear();
      stayer_old.clear();
      for (uint32_t j = head[s]; j != NONE; j = next[j]) {
        const uint32_t i = old_of_[j];
        if (i != NONE && old_slot_[i] == s) {
          stayers.push_back(j);
          stayer_old.push_back(old_.nodes[i].index);
        }
      }
      mark_longest_run(stayer_old, anchored);
      int64_t anchor = -1;
      uint32_t ordinal = 0;
      size_t k = 0;  // next stayer
      for (uint32_t j = head[s]; j != NONE; j = next[j]) {
        const bool is_stayer = k < stayers.size() && stayers[k] == j;
        if (is_stayer && anchored[k]) {
          anchor = stayer_old[k];
          ordinal = 0;
          key_[j] = {anchor, 0};
        } else {
          ++ordinal;
          key_[j] = {anchor, ordinal};
          keys.emplace_back(s, key_[j]);
        }
        if (is_stayer) ++k;
      }
    }

    slots_ = SlotTable(slots, keys);
    for (uint32_t i = 0; i < old_.nodes.size(); ++i)
      if (!deleted_[i]) slots_.add(old_slot_[i], {old_.nodes[i].index, 0}, 1);
  }

  void place() {
    for (uint32_t j = 0; j < new_.nodes.size(); ++j) {
      const Node& n = new_.nodes[j];
      const uint32_t s = n.parent == NONE ? 0 : n.parent + 1;
      const SlotKey key = key_[j];
      const uint32_t i = old_of_[j];
      if (i == NONE) {
        const uint32_t index = slots_.rank_before(s, key);
        slots_.add(s, key, 1);
        out_.push_back(make_upsert(n, index));
        continue;
      }
      const Node& o = old_.nodes[i];
      const SlotKey old_key{o.index, 0};
      const bool in_place = old_slot_[i] == s && key == old_key;
      uint32_t index;
      if (in_place) {
        index = slots_.rank_before(s, old_key);
      } else {
        slots_.add(old_slot_[i], old_key, -1);
        index = slots_.rank_before(s, key);
        slots_.add(s, key, 1);
      }
      if (same_size(o, n) && same_element_appearance(*o.el, *n.el)) {
        if (!in_place) out_.push_back(Delta::Reparent{n.el->id, new_.parent_id(n), index});
        if (!same_place(o, n)) out_.push_back(Delta::Transform{n.el->id, n.world});
      } else {
        out_.push_back(make_upsert(n, index));
      }
    }
  }

  Delta make_upsert(const Node& n, uint32_t index) const {
    return Delta::Upsert{n.el->id, new_.parent_id(n), index, Box<ElementPayload>(new_.payload(n))};
  }

  Scene old_;
  Scene new_;
  std::vector<Delta> out_;
  std::vector<uint32_t> new_of_;    // per old node: the new node with its id, or NONE
  std::vector<uint8_t> deleted_;    // per old node
  std::vector<uint32_t> old_slot_;  // per old node: the slot of its old parent (survivors only)
  std::vector<uint32_t> old_of_;    // per new node: its old node when it survives
  std::vector<SlotKey> key_;        // per new node: its planned key
  SlotTable slots_;                 // per new parent (0: the top level)
};

}  // namespace

std::vector<Entry> snapshot(const Document& doc, const layout::Layout& layout) {
  const Scene s = walk_scene(doc, layout);
  std::vector<Entry> out;
  out.reserve(s.nodes.size());
  for (const Node& n : s.nodes)
    out.push_back(Entry{s.parent_id(n), s.payload(n), n.el->id, n.index});
  return out;
}

std::vector<Delta> full_scene(const Document& doc, const layout::Layout& layout) {
  const Scene s = walk_scene(doc, layout);
  std::vector<Delta> out;
  out.reserve(s.nodes.size() + 1);
  out.push_back(Delta::Clear{});
  for (const Node& n : s.nodes)
    out.push_back(
        Delta::Upsert{n.el->id, s.parent_id(n), n.index, Box<ElementPayload>(s.payload(n))});
  return out;
}

std::vector<Delta> diff(const Document& old_doc, const layout::Layout& old_layout,
                        const Document& new_doc, const layout::Layout& new_layout) {
  return Differ(old_doc, old_layout, new_doc, new_layout).run();
}

Delta upsert(const Entry& entry, uint32_t index) {
  return Delta::Upsert{entry.id, entry.parent, index, Box<ElementPayload>(entry.payload)};
}

}  // namespace pelm::doc::delta
