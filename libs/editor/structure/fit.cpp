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
  if (std::bit_cast<uint64_t>(r) == std::bit_cast<uint64_t>(v->value)) return std::nullopt;
  return doc::Coord{doc::Coord::Value{r}};
}

// The element's position moved by (dx, dy); true when a coordinate changed.
bool move_position(doc::Element& el, double dx, double dy) {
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
  Elements(const SceneIndex& index, const doc::Document& doc) : index_(index), doc_(doc) {}

  doc::Element* get(uint64_t node) {
    if (auto it = cache_.find(node); it != cache_.end()) return it->second;
    const auto chain = index_.element_chain(doc_, node);
    if (!chain) return nullptr;
    std::optional<uint64_t> at = node;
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

std::vector<uint64_t> around(const SceneIndex& index, const doc::Document& doc,
                             const std::vector<doc::Id>& ids) {
  std::vector<uint64_t> out;
  std::unordered_set<uint64_t> seen;
  Elements els(index, doc);
  for (doc::Id id : ids) {
    const auto i = index.get(id);
    if (!i) continue;
    std::optional<uint64_t> at;
    if (hugging_at(index, els, *i))
      at = *i;
    else if (const auto p = index.nodes[*i].parent; p && hugging_at(index, els, *p))
      at = *p;
    while (at) {
      if (!seen.insert(*at).second) break;
      out.push_back(*at);
      const auto p = index.nodes[*at].parent;
      at = p && hugging_at(index, els, *p) ? p : std::nullopt;
    }
  }
  return out;
}

bool fit_nodes(doc::Document& doc, const SceneIndex& index, std::vector<uint64_t> nodes,
               StateMap& touched) {
  std::ranges::sort(nodes, [&](uint64_t a, uint64_t b) {
    const uint64_t da = index.nodes[a].depth, db = index.nodes[b].depth;
    return da != db ? da > db : a < b;
  });
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  bool fitted = false;
  Elements els(index, doc);
  for (uint64_t node : nodes) {
    const session::Node& n = index.nodes[node];
    if (n.comp.has(session::Comp::MREF) || place_of(index, node) != Place::Outside) continue;
    doc::Element* el = els.get(node);
    if (!el || !hugging_kind(n.kind) || !hugs(*el)) continue;
    if (!index.duplicates.empty() && std::ranges::any_of(el->children, [&](const doc::Element& c) {
          return index.duplicates.contains(c.id);
        }))
      continue;
    const auto [dx, dy] = doc::layout::hug_offset(*el);
    if (dx == 0 && dy == 0) continue;
    fitted = true;
    if (!n.in_flow) {
      session::State prior = session::boxed(*el);
      if (move_position(*el, dx, dy)) touched.try_emplace(n.id, std::move(prior));
    }
    for (doc::Element& child : el->children) {
      if (child.kind.is<doc::ElementKind::Directive>()) continue;
      doc::Element prior = session::shallow(child);
      if (move_position(child, -dx, -dy) && !session::same_content(prior, child))
        touched.try_emplace(child.id, std::make_unique<doc::Element>(std::move(prior)));
    }
  }
  return fitted;
}

}  // namespace fit

namespace {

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
  if (!reshaped) {
    const std::vector<uint64_t> nodes = fit::around(s.index, s.document, ids);
    if (!nodes.empty() && fit::fit_nodes(s.document, s.index, nodes, touched)) ++s.edit_generation;
    return;
  }
  const auto hugging_kind_at = [&](uint64_t i) { return hugging_kind(s.index.nodes[i].kind); };
  const bool plain = std::ranges::all_of(ids, [&](doc::Id id) {
    const auto i = s.index.get(id);
    if (!i) return false;
    const auto p = s.index.nodes[*i].parent;
    return !hugging_kind_at(*i) && !(p && hugging_kind_at(*p));
  });
  if (plain) return;
  const SceneIndex shape = SceneIndex::shape_of(s.document);
  const std::vector<uint64_t> nodes = fit::around(shape, s.document, ids);
  if (!nodes.empty() && fit::fit_nodes(s.document, shape, nodes, touched)) ++s.edit_generation;
}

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
    if (!s.fit_scratch.contains(id)) s.fit_scratch.emplace(id, session::boxed(*st));
  }
  return session::Step{session::Step::States{std::move(prior), std::move(after)}};
}

}  // namespace pelm::editor::structure
