/*
 * Finds the hugging containers around changed elements and moves each one's origin onto its
 * content, recording the earlier state of what moves. `fit_touched` and `fit_legacy` gather ids or
 * nodes from the session; `around_in` turns ids into container chains, and `fit_nodes_in` does the
 * moving, deepest container first. Both work on node numbers, so the index passed in must match
 * the document's present tree. Pointers to elements are cached for one call, during which the tree
 * must keep its shape.
 */
#include "editor/structure/fit.h"

#include <algorithm>
#include <bit>
#include <unordered_set>

#include "base/flat_map.h"
#include "base/id_hash.h"
#include "doc/layout/engine.h"
#include "editor/internal/round.h"
#include "editor/structure/structure.h"

namespace pelm::editor::structure {

using session::Kind;
using session::SceneIndex;
using session::StateMap;

namespace {

bool hugging_kind(Kind k) {
  return k == Kind::Group || k == Kind::Mask || k == Kind::Boolean;
}

// A missing size counts as hugging; an element that hugs on one axis alone does not.
bool hugs(const doc::Element& el) {
  if (!el.size) return true;
  return el.size->w.is<doc::Dim::Hug>() && el.size->h.is<doc::Dim::Hug>();
}

// A plain coordinate moved by d, or none when it stays (centred, or d is 0).
std::optional<doc::Coord> shifted(const doc::Coord& c, double d) {
  if (d == 0) return std::nullopt;
  const auto* v = c.get_if<doc::Coord::Value>();
  if (!v) return std::nullopt;
  const double r = internal::round4(v->value + d);
  // Comparing bits after rounding means a shift lost in `round4` reports no change, so no state is
  // recorded for it.
  if (std::bit_cast<uint64_t>(r) == std::bit_cast<uint64_t>(v->value)) return std::nullopt;
  return doc::Coord{doc::Coord::Value{r}};
}

// The element's position moved by (dx, dy); true when a coordinate changed.
bool move_position(doc::Element& el, double dx, double dy) {
  // An element without a position is treated as being at (0, 0), and gets a stored position only
  // if a coordinate really changes.
  const doc::Position at = el.position ? *el.position
                                       : doc::Position{doc::Coord{doc::Coord::Value{0.0}},
                                                       doc::Coord{doc::Coord::Value{0.0}}};
  const auto x = shifted(at.x, dx);
  const auto y = shifted(at.y, dy);
  if (!x && !y) return false;
  el.edit([&](doc::Element& e) { e.position = doc::Position{x ? *x : at.x, y ? *y : at.y}; });
  return true;
}

// Elements of nodes by one walk per chain: looking an element up through the index walks from
// the top level, so a deep chain costs one walk, not one per level.
class Elements {
 public:
  Elements(const SceneIndex& index, const doc::Document& doc) : index_(index), doc_(doc) {
    cache_.reserve(128);
  }

  // Returns null when the index finds no chain for the node; callers then treat it as not hugging
  // or skip it. The cast drops the const of the shared walk, and only the fitting code writes
  // through the result.
  doc::Element* get(uint64_t node) {
    if (auto it = cache_.find(node); it != cache_.end()) return it->second;
    const auto chain = index_.element_chain(doc_, node);
    if (!chain) return nullptr;
    std::optional<uint64_t> at = node;
    // The chain ends with the node itself, so it is read from the back while `at` climbs the
    // parents. For a chain of root, group, leaf, `k` runs 2, 1, 0 and caches leaf, group, root,
    // which serves later lookups of the ancestors without another walk.
    for (size_t k = chain->size(); k-- > 0 && at; at = index_.nodes[*at].parent)
      cache_.try_emplace(*at, const_cast<doc::Element*>((*chain)[k]));
    auto it = cache_.find(node);
    return it == cache_.end() ? nullptr : it->second;
  }

 private:
  const SceneIndex& index_;
  const doc::Document& doc_;
  base::FlatMap<uint64_t, doc::Element*, base::IdHash> cache_;
};

// `place_of` for many nodes of one index: what the ancestors decide is kept per ancestor, so the
// nodes of one chain walk it once between them.
class Places {
 public:
  explicit Places(const SceneIndex& index) : index_(index) { above_.reserve(64); }

  // The node's own instance mark is tested before the cache, because the cached values speak of
  // nodes below an ancestor and not of the ancestor itself.
  Place of(uint64_t node) {
    const session::Node& n = index_.nodes[node];
    if (n.comp.has(session::Comp::INSTANCE)) return Place::Instance;
    if (index_.instances.empty()) return Place::Outside;
    walked_.clear();
    Place found = Place::Outside;
    for (std::optional<uint64_t> p = n.parent; p; p = index_.nodes[*p].parent) {
      if (auto it = above_.find(*p); it != above_.end()) {
        found = it->second;
        break;
      }
      walked_.push_back(*p);
      const session::Comp comp = index_.nodes[*p].comp;
      // A slot ends the climb with `Outside` still set, so content in a slot counts as outside
      // even when an instance lies further up.
      if (comp.has(session::Comp::SLOT)) break;
      if (comp.has(session::Comp::INSTANCE)) {
        found = Place::InsideInstance;
        break;
      }
    }
    // Each ancestor walked gets the same answer, since a climb from below it would have met the
    // same slot, instance, cached entry or top level.
    for (uint64_t w : walked_) above_.try_emplace(w, found);
    return found;
  }

 private:
  const SceneIndex& index_;
  // Per ancestor: the place of a node whose parent chain reaches it.
  base::FlatMap<uint64_t, Place, base::IdHash> above_;
  std::vector<uint64_t> walked_;
};

bool hugging_at(const SceneIndex& index, Elements& els, uint64_t node) {
  if (!hugging_kind(index.nodes[node].kind)) return false;
  const doc::Element* el = els.get(node);
  return el && hugs(*el);
}

}  // namespace

bool hugging(const SceneIndex& index, const doc::Document& doc, uint64_t node) {
  if (!hugging_kind(index.nodes[node].kind)) return false;
  const doc::Element* el = index.element(doc, node);
  return el && hugs(*el);
}

namespace fit {

namespace {

// Starts at the id's own node if it hugs, else at its parent, and climbs while the parent hugs. A
// leaf in group A in group B in a frame gives A, B; the frame ends the chain, so a group outside
// the frame is not reached. Ids the index lacks are passed over.
std::vector<uint64_t> around_in(const SceneIndex& index, Elements& els,
                                const std::vector<doc::Id>& ids) {
  std::vector<uint64_t> out;
  base::FlatMap<uint64_t, bool, base::IdHash> seen;
  seen.reserve(64);
  for (doc::Id id : ids) {
    const auto i = index.get(id);
    if (!i) continue;
    std::optional<uint64_t> at;
    if (hugging_at(index, els, *i))
      at = *i;
    else if (const auto p = index.nodes[*i].parent; p && hugging_at(index, els, *p))
      at = *p;
    while (at) {
      // A container met before already has the rest of its chain in `out`, so the climb can stop
      // here.
      if (!seen.try_emplace(*at, true).second) break;
      out.push_back(*at);
      const auto p = index.nodes[*at].parent;
      at = p && hugging_at(index, els, *p) ? p : std::nullopt;
    }
  }
  return out;
}

bool fit_nodes_in(const SceneIndex& index, Elements& els, std::vector<uint64_t> nodes,
                  StateMap& touched) {
  // Ties in depth are broken by node number, which puts repeats of a node side by side; `unique`
  // removes only neighbours.
  std::ranges::sort(nodes, [&](uint64_t a, uint64_t b) {
    const uint64_t da = index.nodes[a].depth, db = index.nodes[b].depth;
    return da != db ? da > db : a < b;
  });
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  bool fitted = false;
  // The offsets of the containers handled so far, as they stand after their fit: deepest first,
  // a container's children are handled before it, and only its own fit moves them, so each
  // offset is worked out over the children alone.
  base::FlatMap<uintptr_t, doc::layout::HugOffset, base::IdHash> offsets;
  offsets.reserve(nodes.size());
  const auto key = [](const doc::Element* e) { return reinterpret_cast<uintptr_t>(e); };
  // Keyed by element address, which holds because fitting changes positions and not the lists of
  // children. Null means the container was not handled in this call.
  const doc::layout::KnownHugs known = [&](const doc::Element& c) -> const doc::layout::HugOffset* {
    auto it = offsets.find(key(&c));
    return it == offsets.end() ? nullptr : &it->second;
  };
  Places places(index);
  for (uint64_t node : nodes) {
    const session::Node& n = index.nodes[node];
    // Instances and their content are left as they are; content of a slot passes, as `Places`
    // reports it as outside.
    if (n.comp.has(session::Comp::MREF) || places.of(node) != Place::Outside) continue;
    doc::Element* el = els.get(node);
    // `fit_legacy` passes nodes it has not filtered, so kind and size are tested here again.
    if (!el || !hugging_kind(n.kind) || !hugs(*el)) continue;
    // `touched` keeps one state per id, so children that share an id could not be recorded
    // separately; such a container is skipped whole.
    if (!index.duplicates.empty() && std::ranges::any_of(el->children, [&](const doc::Element& c) {
          return index.duplicates.contains(c.id);
        }))
      continue;
    const doc::layout::HugOffset off = doc::layout::hug_offset_known(*el, known);
    const double dx = off.x, dy = off.y;
    if (dx == 0 && dy == 0) {
      offsets.insert_or_assign(key(el), off);
      continue;
    }
    fitted = true;
    // The first state of an element wins: one already recorded is not copied again.
    if (!n.in_flow) {
      // A group at (100, 50) whose content begins at (10, -5) goes to (110, 45), and a child at
      // (10, -5) goes to (0, 0), leaving the child where it was on the page. A container in a flow
      // keeps its own position, but its children are still shifted.
      if (touched.contains(n.id)) {
        (void)move_position(*el, dx, dy);
      } else {
        // The state must be taken before the move, which overwrites the position.
        session::State prior = session::boxed(*el);
        if (move_position(*el, dx, dy)) touched.try_emplace(n.id, std::move(prior));
      }
    }
    for (doc::Element& child : el->children) {
      if (child.kind.is<doc::ElementKind::Directive>()) continue;
      if (touched.contains(child.id)) {
        (void)move_position(child, -dx, -dy);
        continue;
      }
      doc::Element prior = session::shallow(child);
      if (move_position(child, -dx, -dy) && !session::same_content(prior, child))
        touched.try_emplace(child.id, std::make_unique<doc::Element>(std::move(prior)));
    }
    // Worked out again instead of taken as zero, because rounding or a centred coordinate can
    // leave part of the offset. An enclosing container handled later reads this value, and the one
    // from before the move would misplace it.
    offsets.insert_or_assign(key(el), doc::layout::hug_offset_known(*el, known));
  }
  return fitted;
}

}  // namespace

std::vector<uint64_t> around(const SceneIndex& index, const doc::Document& doc,
                             const std::vector<doc::Id>& ids) {
  Elements els(index, doc);
  return around_in(index, els, ids);
}

// The nodes must be numbers of this `index`; order and repeats do not matter.
bool fit_nodes(doc::Document& doc, const SceneIndex& index, std::vector<uint64_t> nodes,
               StateMap& touched) {
  Elements els(index, doc);
  return fit_nodes_in(index, els, std::move(nodes), touched);
}

namespace {

// Both steps over one cache of elements.
bool fit_around(doc::Document& doc, const SceneIndex& index, const std::vector<doc::Id>& ids,
                StateMap& touched) {
  Elements els(index, doc);
  std::vector<uint64_t> nodes = around_in(index, els, ids);
  return !nodes.empty() && fit_nodes_in(index, els, std::move(nodes), touched);
}

}  // namespace

}  // namespace fit

namespace {

// Lists the root too if it hugs. The explicit stack keeps deep trees from using up the call stack.
void hugging_inside(const doc::Element& root, std::vector<doc::Id>& out) {
  std::vector<const doc::Element*> todo{&root};
  while (!todo.empty()) {
    const doc::Element* el = todo.back();
    todo.pop_back();
    const bool kind = el->kind.is<doc::ElementKind::Group>() ||
                      el->kind.is<doc::ElementKind::Mask>() ||
                      el->kind.is<doc::ElementKind::Boolean>();
    if (kind && hugs(*el)) out.push_back(el->id);
    for (const doc::Element& c : el->children) todo.push_back(&c);
  }
}

}  // namespace

void fit_touched(session::Session& s, StateMap& touched, std::vector<session::Step>& steps) {
  std::vector<doc::Id> ids;
  // The ids are copied out first because fitting adds entries to `touched`.
  for (const auto& [id, st] : touched) ids.push_back(id);
  for (const auto& [id, st] : s.fit_scratch) ids.push_back(id);
  bool reshaped = false;
  for (const session::Step& step : steps) {
    if (const auto* t = std::get_if<session::Step::Take>(&step.v)) {
      reshaped = true;
      for (const session::Placed& p : t->items) {
        if (p.parent) ids.push_back(*p.parent);
        hugging_inside(p.element, ids);
      }
    } else if (const auto* p = std::get_if<session::Step::Put>(&step.v)) {
      reshaped = true;
      for (const session::Placed& x : p->items)
        if (x.parent) ids.push_back(*x.parent);
    } else if (const auto* st = std::get_if<session::Step::States>(&step.v)) {
      for (const auto& [id, state] : st->before) ids.push_back(id);
    }
  }
  if (ids.empty()) return;
  // Without a take or put the tree has kept its shape, so the session's index still fits it and no
  // new one is built.
  if (!reshaped) {
    if (fit::fit_around(s.document, s.index, ids, touched)) ++s.edit_generation;
    return;
  }
  const auto hugging_kind_at = [&](uint64_t i) { return hugging_kind(s.index.nodes[i].kind); };
  // A chain can start only at an id or its parent, so if neither is of a hugging kind for all ids,
  // the new index below is not needed. An id the old index lacks may belong to a new element, so
  // it rules the shortcut out.
  const bool plain = std::ranges::all_of(ids, [&](doc::Id id) {
    const auto i = s.index.get(id);
    if (!i) return false;
    const auto p = s.index.nodes[*i].parent;
    return !hugging_kind_at(*i) && !(p && hugging_kind_at(*p));
  });
  if (plain) return;
  // Node numbers in `s.index` date from before the tree steps, so the chains are walked over an
  // index of the document as it is now.
  const SceneIndex shape = SceneIndex::shape_of(s.document);
  if (fit::fit_around(s.document, shape, ids, touched)) ++s.edit_generation;
}

// Fits just the given nodes, without climbing to the containers above them, and ignores ids the
// index lacks.
std::optional<session::Step> fit_legacy(session::Session& s, const std::vector<doc::Id>& ids) {
  std::vector<uint64_t> nodes;
  for (doc::Id id : ids)
    if (const auto i = s.index.get(id)) nodes.push_back(*i);
  StateMap prior;
  if (!fit::fit_nodes(s.document, s.index, std::move(nodes), prior) || prior.empty())
    return std::nullopt;
  ++s.edit_generation;
  StateMap after;
  for (const auto& [id, st] : prior) {
    if (const doc::Element* el = s.live(id)) session::enter(after, *el);
    // The first state kept for an id stays. `fit_touched` reads these ids later, so what was
    // fitted here is looked at again after the command. The copy has to be made before `prior` is
    // moved into the step.
    if (!s.fit_scratch.contains(id)) s.fit_scratch.emplace(id, session::boxed(*st));
  }
  return session::Step{session::Step::States{std::move(prior), std::move(after)}};
}

}  // namespace pelm::editor::structure
