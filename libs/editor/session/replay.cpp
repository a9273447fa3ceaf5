/*
 * Walks recorded steps in either direction and applies the matching side of each to the page.
 * Lookups go through a finder that uses the caller's index until a step changes the tree's shape,
 * after which it builds its own when asked. Taking out and putting back are each other's reverse,
 * so two helpers serve both directions. A separate function reads the elements' present states and
 * must run before the replay, while the index still matches.
 */
#include "editor/session/replay.h"

#include <optional>

namespace pelm::editor::session {

namespace {

// Finds elements by id through the session's index while it matches the tree, else through a
// shape index of the current tree built on first need.
class Finder {
 public:
  Finder(doc::Document& doc, const SceneIndex* index) : doc_(doc), index_(index) {}

  // Gives null for an id that is not in the tree, which callers treat as a step to skip.
  doc::Element* find(doc::Id id) {
    const SceneIndex* idx = index_;
    if (!idx) {
      if (!shape_) shape_ = SceneIndex::shape_of(doc_);
      idx = &*shape_;
    }
    const auto i = idx->get(id);
    return i ? idx->element_mut(doc_, *i) : nullptr;
  }
  bool matching() const { return index_ != nullptr; }
  const SceneIndex* index() const { return index_; }
  // The tree's shape changed: neither index can be trusted any more.
  void structure_changed() {
    index_ = nullptr;
    shape_.reset();
  }

 private:
  doc::Document& doc_;
  const SceneIndex* index_;
  std::optional<SceneIndex> shape_;
};

// The subtrees come from the tree as it stands, not from the step's copies, so `out.taken` holds
// their present content.
void take_out(doc::Document& doc, Finder& f, const std::vector<Placed>& items, Replayed& out) {
  std::vector<Placed> got;
  if (const SceneIndex* idx = f.index()) {
    std::vector<uint64_t> nodes;
    for (const Placed& p : items)
      if (auto i = idx->get(p.element.id)) nodes.push_back(*i);
    got = take(doc, *idx, nodes);
  } else {
    got = take_ids(doc, root_ids(items));
  }
  for (Placed& p : got) out.taken.push_back(std::move(p));
  f.structure_changed();
}

void put_back(doc::Document& doc, Finder& f, const std::vector<Placed>& items, Replayed& out) {
  const std::vector<size_t> lost = put(doc, items);
  // `lost` holds positions in `items`, not ids; the copies are appended in that order.
  for (size_t i : lost) doc.roots.push_back(items[i].element);
  if (!lost.empty()) out.misplaced = true;
  f.structure_changed();
}

}  // namespace

Replayed replay(doc::Document& doc, std::span<const Step> steps, Direction dir,
                const SceneIndex* index, const StylesHook& styles, uint64_t& edit_generation) {
  Replayed out;
  Finder f(doc, index);
  const bool fwd = dir == Direction::Forwards;
  const size_t n = steps.size();
  for (size_t k = 0; k < n; ++k) {
    // Going back starts at the last step: three steps run as 2, 1, 0, so each meets the tree as it
    // was just after that step.
    const Step& step = steps[fwd ? k : n - 1 - k];
    if (const auto* s = std::get_if<Step::States>(&step.v)) {
      for (const auto& [id, state] : fwd ? s->after : s->before) {
        doc::Element* el = state ? f.find(id) : nullptr;
        if (!el) continue;
        write(*el, *state);
        // Counts only writes made while the caller's index is in use; after a structural step it
        // stays as it is.
        if (f.matching()) ++edit_generation;
      }
    } else if (const auto* p = std::get_if<Step::Put>(&step.v)) {
      fwd ? put_back(doc, f, p->items, out) : take_out(doc, f, p->items, out);
    } else if (const auto* t = std::get_if<Step::Take>(&step.v)) {
      fwd ? take_out(doc, f, t->items, out) : put_back(doc, f, t->items, out);
    } else if (const auto* st = std::get_if<Step::Styles>(&step.v)) {
      // The hook's answer is not used, so a refused text does not stop the remaining steps.
      if (styles) styles(st->change, fwd);
    } else if (const auto* h = std::get_if<Step::Header>(&step.v)) {
      doc.header = fwd ? h->after : h->before;
    }
  }
  return out;
}

StateMap unsettled_states(const doc::Document& doc, const SceneIndex& index,
                          std::span<const Step> steps) {
  StateMap out;
  // Reads the live element, not the state stored in the step; an id the index does not know is
  // left out of the result.
  auto record = [&](doc::Id id) {
    const auto i = index.get(id);
    if (!i) return;
    if (const doc::Element* el = index.element(doc, *i)) enter(out, *el);
  };
  for (const Step& step : steps)
    if (const auto* s = std::get_if<Step::States>(&step.v))
      for (const auto& [id, state] : s->before) record(id);
  for (doc::Id id : rewritten(steps)) record(id);
  return out;
}

}  // namespace pelm::editor::session
