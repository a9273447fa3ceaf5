/*
 * Moves element subtrees out of a document's tree and back, and reads what recorded steps did to
 * elements. `take` removes subtrees by node number and returns each as a `Placed` holding its
 * parent id and old slot; `put` inserts copies at those places, so giving it the result of a
 * `take` restores the child lists if nothing else changed them meanwhile. The functions that read
 * steps leave the document alone and scan the steps in order, so an element's earliest state is
 * the first one met in the span.
 */
#include "editor/session/tree.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::Id;

// Node numbers stay below `index.nodes.size()`, so no real parent can share this key.
constexpr uint64_t TOP = UINT64_MAX;  // the group key of the top-level list

// Visits every element of a subtree, parent before children.
template <class F>
void each_in(const Element& root, F&& visit) {
  root.walk(std::forward<F>(visit));
}

bool has_put_and_take(std::span<const Step> steps) {
  bool put = false, taken = false;
  for (const Step& s : steps) {
    put = put || std::holds_alternative<Step::Put>(s.v);
    taken = taken || std::holds_alternative<Step::Take>(s.v);
  }
  return put && taken;
}

// Takes the wanted children (ascending slots, already checked) out of one child list, closing the
// gaps in place so that the list keeps its buffer for the children put back later.
// Moves `from` into the moved-from slot `to`: one move construction, where a move assignment
// of an element would build a temporary and release the old value first.
void relocate(Element& to, Element& from) {
  // `to` and `from` must be different elements, or this would destroy the source before it is
  // moved.
  std::destroy_at(&to);
  std::construct_at(&to, std::move(from));
}

// Each `Placed` records the slot from before any removal. With A B C D and wanted slots 1 and 3, B
// goes out with index 1, C moves down to slot 1, D goes out with index 3, and the tail from slot 2
// is erased.
void take_from(std::vector<Element>& list, std::span<const std::pair<uint64_t, uint64_t>> wanted,
               const std::optional<Id>& parent, std::vector<std::pair<uint64_t, Placed>>& out) {
  size_t w = 0, kept = 0;
  for (size_t pos = 0; pos < list.size(); ++pos) {
    if (w < wanted.size() && wanted[w].second == pos) {
      out.push_back({wanted[w].first, Placed{parent, std::move(list[pos]), pos}});
      ++w;
    } else {
      // Once `kept` lags behind `pos`, slot `kept` has already been moved from, so nothing live is
      // overwritten.
      if (kept != pos) relocate(list[kept], list[pos]);
      ++kept;
    }
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

}  // namespace

std::vector<std::pair<std::string, std::optional<std::string>>> StylesChange::texts(
    bool after) const {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  out.reserve(files.size());
  for (const auto& [name, before_text, after_text] : files)
    out.emplace_back(name, after ? after_text : before_text);
  return out;
}

std::vector<Placed> take(doc::Document& doc, const SceneIndex& index,
                         std::span<const uint64_t> nodes) {
  std::vector<uint64_t> sorted(nodes.begin(), nodes.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Subtree roots only, each with its group key.
  std::vector<std::pair<uint64_t, uint64_t>> roots;  // (parent key, node)
  uint64_t end = 0;
  for (uint64_t n : sorted) {
    // The numbers ascend, so all that follow are out of range too.
    if (n >= index.nodes.size()) break;
    // `end` is one past the last kept subtree, so a descendant of a kept root leaves with it. If
    // node 2 ends at 4, asking for 4, 2, 3 and 2 keeps 2 and 4.
    if (n < end) continue;
    end = index.nodes[n].end;
    roots.emplace_back(index.nodes[n].parent.value_or(TOP), n);
  }
  // Parents in descending node order, the top level last; nodes ascending within a group.
  std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) {
    if (a.first == b.first) return false;
    // Equal keys are already handled, so at most one side is TOP here; keys 2, TOP, 5 come out as
    // 5, 2, TOP.
    if (a.first == TOP || b.first == TOP) return b.first == TOP;
    return a.first > b.first;
  });
  std::vector<std::pair<uint64_t, Placed>> out;
  out.reserve(roots.size());
  std::vector<std::pair<uint64_t, uint64_t>> wanted;  // (node, slot)
  // An ancestor has a smaller number than its descendants, so working from the highest parent down
  // changes a list only after the groups deeper inside it are done. The other way round, closing
  // gaps would shift the elements on the way to those deeper parents.
  for (size_t g = 0; g < roots.size();) {
    const uint64_t key = roots[g].first;
    size_t h = g;
    while (h < roots.size() && roots[h].first == key) ++h;
    std::vector<Element>* list = &doc.roots;
    std::optional<Id> parent_id;
    if (key != TOP) {
      Element* parent = index.element_mut(doc, key);
      list = parent ? &parent->children : nullptr;
      parent_id = index.nodes[key].id;
    }
    wanted.clear();
    for (size_t k = g; list && k < h; ++k) {
      const Node& n = index.nodes[roots[k].second];
      // A node whose slot no longer holds its id is skipped, so the result can be shorter than the
      // request.
      if (n.slot < list->size() && (*list)[n.slot].id == n.id)
        wanted.emplace_back(roots[k].second, n.slot);
    }
    if (!wanted.empty()) take_from(*list, wanted, parent_id, out);
    g = h;
  }
  // Ascending node order; the elements are moved once, by an order of positions.
  std::vector<size_t> order(out.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return out[a].first < out[b].first; });
  std::vector<Placed> result;
  result.reserve(out.size());
  for (size_t k : order) result.push_back(std::move(out[k].second));
  return result;
}

// Builds a fresh index of the document on each call with ids; ids it does not find are dropped,
// and `take` handles order and nesting.
std::vector<Placed> take_ids(doc::Document& doc, const IdSet& ids) {
  if (ids.empty()) return {};
  const SceneIndex shape = SceneIndex::shape_of(doc);
  std::vector<uint64_t> nodes;
  for (Id id : ids)
    if (auto n = shape.get(id)) nodes.push_back(*n);
  return take(doc, shape, nodes);
}

// The merge needs strictly ascending indexes, the k-th at most the old size plus k, which is where
// one-by-one insertion would also put them. Anything else, or a single item, takes the loop at the
// end.
void insert_all(std::vector<Element>& children, std::span<const Placed* const> items) {
  bool merge = items.size() >= 2;
  for (size_t k = 0; merge && k < items.size(); ++k) {
    if (k > 0 && items[k]->index <= items[k - 1]->index) merge = false;
    if (items[k]->index > children.size() + k) merge = false;
  }
  if (merge) {
    // Merged from the back, in place: every item lands exactly at its index.
    size_t src = children.size();
    children.resize(children.size() + items.size());
    size_t dst = children.size();
    // `dst` is one past the next slot to fill and `src` one past the last old child not yet moved.
    // For A B C with X at 1 and Y at 3, C moves to slot 4, Y lands in 3, B moves to 2 and X lands
    // in 1; A is already in place.
    for (size_t j = items.size(); j-- > 0;) {
      while (dst - 1 > items[j]->index) {
        --dst;
        relocate(children[dst], children[--src]);
      }
      // Copied because the `Placed` stays with the caller, and before `relocate` destroys the
      // slot's old value.
      Element copy(items[j]->element);
      relocate(children[--dst], copy);
    }
    return;
  }
  for (const Placed* p : items) {
    // An index past the end appends: 9 in a list of two becomes 2. Each index counts the items
    // inserted before it.
    const size_t at = std::min<uint64_t>(p->index, children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), p->element);
  }
}

void insert_all(std::vector<Element>& children, std::span<const Placed> items) {
  std::vector<const Placed*> ptrs;
  ptrs.reserve(items.size());
  for (const Placed& p : items) ptrs.push_back(&p);
  insert_all(children, ptrs);
}

// Returns the ascending positions in `placed` of the items whose parent was not found; those are
// not inserted.
std::vector<size_t> put(doc::Document& doc, std::span<const Placed> placed) {
  std::vector<const Placed*> top;
  std::unordered_map<Id, std::vector<size_t>, base::IdHash> groups;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].parent) {
      groups[*placed[i].parent].push_back(i);
    } else {
      top.push_back(&placed[i]);
    }
  }
  // Goes in before the walk, so an element placed here can itself be the parent of another group.
  if (!top.empty()) insert_all(doc.roots, top);
  size_t left = groups.size();
  std::vector<Element*> stack;
  // Pushed in reverse so that elements pop in document order.
  for (size_t i = doc.roots.size(); left > 0 && i-- > 0;) stack.push_back(&doc.roots[i]);
  std::vector<const Placed*> items;
  while (left > 0 && !stack.empty()) {
    Element* e = stack.back();
    stack.pop_back();
    if (auto it = groups.find(e->id); it != groups.end() && !it->second.empty()) {
      items.clear();
      for (size_t i : it->second) items.push_back(&placed[i]);
      // Must come before the children are pushed: growing the list can move its elements and would
      // leave stale pointers on the stack.
      insert_all(e->children, items);
      it->second.clear();  // the first element with the id takes the group
      --left;
    }
    for (size_t i = e->children.size(); left > 0 && i-- > 0;) stack.push_back(&e->children[i]);
  }
  std::vector<size_t> lost;
  for (const auto& [id, members] : groups) lost.insert(lost.end(), members.begin(), members.end());
  std::sort(lost.begin(), lost.end());
  return lost;
}

StateMap first_states(std::span<const Step> steps) {
  StateMap out;
  auto enter_subtrees = [&](const std::vector<Placed>& items) {
    for (const Placed& p : items) each_in(p.element, [&](const Element& e) { enter(out, e); });
  };
  for (const Step& s : steps) {
    if (const auto* st = std::get_if<Step::States>(&s.v)) {
      // `try_emplace` keeps an entry already there, so a later step's state does not replace an
      // earlier one.
      for (const auto& [id, state] : st->before) out.try_emplace(id, boxed(*state));
    } else if (const auto* p = std::get_if<Step::Put>(&s.v)) {
      enter_subtrees(p->items);
    } else if (const auto* t = std::get_if<Step::Take>(&s.v)) {
      enter_subtrees(t->items);
    }
  }
  return out;
}

// Counts whole subtrees, not just their roots, and returns the ids in ascending order.
std::vector<Id> rewritten(std::span<const Step> steps) {
  if (!has_put_and_take(steps)) return {};
  IdSet put_ids, taken_ids;
  for (const Step& s : steps) {
    const std::vector<Placed>* items = nullptr;
    IdSet* into = nullptr;
    if (const auto* p = std::get_if<Step::Put>(&s.v)) items = &p->items, into = &put_ids;
    if (const auto* t = std::get_if<Step::Take>(&s.v)) items = &t->items, into = &taken_ids;
    if (!items) continue;
    for (const Placed& pl : *items)
      each_in(pl.element, [&](const Element& e) { into->insert(e.id); });
  }
  std::vector<Id> out;
  for (Id id : put_ids)
    if (taken_ids.contains(id)) out.push_back(id);
  std::sort(out.begin(), out.end());
  return out;
}

// Maps each element that was both taken and put, is still `present` and has changed to its
// earliest recorded content. An element put back with the same content and no saved state is left
// out.
StateMap rewritten_states(std::span<const Step> steps, const std::function<bool(Id)>& present,
                          const StateMap& touched) {
  StateMap out;
  if (!has_put_and_take(steps)) return out;
  // These pointers lead into `steps`, which must stay unchanged during the call.
  std::unordered_map<Id, const Element*, base::IdHash> first, inserted;
  IdSet removed, has_state;
  for (const Step& s : steps) {
    if (const auto* st = std::get_if<Step::States>(&s.v)) {
      for (const auto& [id, state] : st->before) {
        has_state.insert(id);
        first.try_emplace(id, state.get());
      }
      continue;
    }
    const auto* p = std::get_if<Step::Put>(&s.v);
    const auto* t = std::get_if<Step::Take>(&s.v);
    if (!p && !t) continue;
    for (const Placed& pl : p ? p->items : t->items) {
      each_in(pl.element, [&](const Element& e) {
        first.try_emplace(e.id, &e);
        // The last put wins here, while `first` keeps the earliest version from any kind of step.
        if (p) inserted.insert_or_assign(e.id, &e);
        if (t) removed.insert(e.id);
      });
    }
  }
  for (const auto& [id, copy] : inserted) {
    // Cannot fail: each inserted id was entered in `first` during the same visit.
    const Element* earliest = first.at(id);
    const bool changed = has_state.contains(id) || !same_content(*earliest, *copy);
    bool qualifies = changed;
    // An id in `touched` also needs its touched state to match the last put copy; if they differ,
    // it is left out.
    if (auto it = touched.find(id); it != touched.end())
      qualifies = changed && same_content(*it->second, *copy);
    if (qualifies && removed.contains(id) && present(id))
      out.insert_or_assign(id, boxed(*earliest));
  }
  return out;
}

// Lists subtree roots only, in step order; the flag is true for a put and false for a take.
std::vector<ShapeEntry> shape(std::span<const Step> steps) {
  std::vector<ShapeEntry> out;
  for (const Step& s : steps) {
    const auto* p = std::get_if<Step::Put>(&s.v);
    const auto* t = std::get_if<Step::Take>(&s.v);
    if (!p && !t) continue;
    for (const Placed& pl : p ? p->items : t->items)
      out.push_back({pl.parent, pl.element.id, p != nullptr, pl.index});
  }
  return out;
}

// Descendants of the placed elements are not included.
IdSet root_ids(std::span<const Placed> placed) {
  IdSet out;
  for (const Placed& p : placed) out.insert(p.element.id);
  return out;
}

}  // namespace pelm::editor::session
