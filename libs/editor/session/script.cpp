// Script rows: the checks and placement of row trees the agent writes (`insert_roots`), and the
// rewrite of an element from a row that states it again (`restate`). Nothing here recurses: row
// trees are walked with explicit stacks, however deep or wide the agent made them.
#include <algorithm>
#include <cmath>

#include "base/flat_map.h"
#include "base/id_hash.h"
#include "editor/internal/round.h"
#include "editor/session/edit.h"
#include "editor/session/script_numbers.h"
#include "editor/session/session.h"

namespace pelm::editor::session {

namespace {

constexpr double NUMBER_LIMIT = 1e9;

bool can_hold_children(Kind k) {
  return k == Kind::Frame || k == Kind::Group || k == Kind::AutoLayout || k == Kind::Mask ||
         k == Kind::Boolean || k == Kind::Instance || k == Kind::Clone;
}

EditorResult<void> check_kind(const doc::Element& el) {
  const Kind k = kind_of(el);
  const auto* other = el.kind.get_if<doc::ElementKind::Other>();
  if (k == Kind::Directive || (other && other->head().empty()))
    return std::unexpected(EditorError{EditorError::WrongValueKind{"element type"}});
  return {};
}

EditorResult<void> check_number(std::string_view what, double v) {
  if (!internal::within(v, NUMBER_LIMIT))
    return std::unexpected(EditorError{EditorError::NotFinite{what, v}});
  return {};
}

EditorResult<void> check_numbers(const doc::Element& el) {
  if (el.position) {
    for (const doc::Coord* c : {&el.position->x, &el.position->y})
      if (const auto* v = c->get_if<doc::Coord::Value>())
        if (auto r = check_number("x / y", v->value); !r) return r;
  }
  if (el.size) {
    for (const doc::Dim* d : {&el.size->w, &el.size->h})
      if (const auto* v = d->get_if<doc::Dim::Fixed>())
        if (auto r = check_number("width / height", v->value); !r) return r;
  }
  if (el.rare->rotation) return check_number("rotation", *el.rare->rotation);
  return {};
}

// The row checks of one element: its kind, whether it may hold its children, its numbers (the
// other numbers are normalised by their properties' rules).
EditorResult<void> check_row(doc::Element& el) {
  if (auto r = check_kind(el); !r) return r;
  if (!el.children.empty() && !can_hold_children(kind_of(el)))
    return std::unexpected(EditorError{EditorError::NotContainer{el.id}});
  if (auto r = check_numbers(el); !r) return r;
  return hold_row_numbers(el);
}

// The default rule for where a node lies: inside an instance's mirrored content when an ancestor
// is an instance, unless a slot lies between.
Place default_place(const SceneIndex& index, uint64_t i) {
  if (index.nodes[i].comp.has(Comp::INSTANCE)) return Place::Instance;
  for (std::optional<uint64_t> at = index.nodes[i].parent; at; at = index.nodes[*at].parent) {
    if (index.nodes[*at].comp.has(Comp::SLOT)) return Place::Free;
    if (index.nodes[*at].comp.has(Comp::INSTANCE)) return Place::InInstance;
  }
  return Place::Free;
}

void fill_layer_ids(doc::Element& el, Mint& mint) {
  auto fill = [&](std::optional<doc::Id>& slot) {
    if (!slot) slot = mint.layer();
  };
  for (doc::FillLayer& f : el.fills) fill(f.id);
  for (doc::StrokeLayer& s : el.strokes) fill(s.id);
  if (auto* v = el.kind.get_if<doc::ElementKind::Vector>())
    for (auto& [region, fills] : v->network->region_fills)
      for (doc::FillLayer& f : fills) fill(f.id);
  for (doc::Effect& fx : el.effects) {
    if (auto* s = fx.get_if<doc::Effect::Shadow>()) fill(s->params.id);
    if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) fill(g->params.id);
    if (auto* b = fx.get_if<doc::Effect::LayerBlur>()) fill(b->params.id);
  }
}

// A text without a line height follows the font: `Auto` with the measured natural height.
void derive_auto_line(doc::Element& el, doc::layout::TextMeasurer& m) {
  auto* t = el.kind.get_if<doc::ElementKind::Text>();
  if (!t || t->style->line_height) return;
  const std::optional<double> h = m.auto_line_height(el);
  if (h && std::isfinite(*h) && *h > 0)
    t->style->line_height = doc::LineHeight::Auto{std::round(*h * 100) / 100};
}

}  // namespace

void make_master(doc::Element& el) {
  if (!el.rare->component->comp || el.rare->component->mref)
    el.edit([](doc::Element& e) {
      e.rare.mut().component.mut().comp = true;
      e.rare.mut().component.mut().mref.reset();
    });
  std::vector<doc::Element*> stack;
  for (doc::Element& c : el.children) stack.push_back(&c);
  while (!stack.empty()) {
    doc::Element* d = stack.back();
    stack.pop_back();
    if (!d->rare->component->mref)
      d->edit([](doc::Element& e) {
        e.rare.mut().component.mut().mref = std::pair{doc::Target{doc::Target::Id{e.id}},
                                           std::vector<std::string>{}};
      });
    for (doc::Element& c : d->children) stack.push_back(&c);
  }
}

EditorResult<void> Session::insert_roots(std::optional<doc::Id> parent,
                                         std::optional<uint64_t> position,
                                         std::vector<doc::Element> roots,
                                         std::vector<Step>& steps) {
  if (roots.empty()) return {};
  std::optional<uint64_t> p;
  uint64_t start = 0;
  if (parent) {
    p = index.get(*parent);
    if (!p) return std::unexpected(EditorError{EditorError::NoElement{*parent}});
    const Node& n = index.nodes[*p];
    const bool holds = n.kind == Kind::Frame || n.kind == Kind::Group ||
                       n.kind == Kind::AutoLayout || n.kind == Kind::Mask ||
                       n.kind == Kind::Boolean;
    const Place place = hooks->place_of ? hooks->place_of(index, *p) : default_place(index, *p);
    const bool open =
        place == Place::Free || (place == Place::InInstance && n.comp.has(Comp::SLOT));
    if (!holds || n.hidden || n.locked || !open)
      return std::unexpected(EditorError{EditorError::NotContainer{*parent}});
    start = n.depth + 1;
  }
  // One pre-order walk measures the depth, notes the ids and the first row that fails its
  // checks, and prepares every row for the page: these rows are this call's own, so a refusal
  // drops them and nothing else has changed.
  Mint mint(random_seed(), index);
  std::vector<doc::Id> order;
  std::optional<std::pair<size_t, EditorError>> bad_row;
  std::vector<const doc::Element*> instances;
  bool components = false;
  uint64_t deepest = 0;
  std::vector<std::pair<doc::Element*, uint64_t>> stack;
  for (size_t k = roots.size(); k-- > 0;) stack.emplace_back(&roots[k], start + 1);
  while (!stack.empty()) {
    auto [el, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    if (!bad_row) {
      order.push_back(el->id);
      if (auto r = check_row(*el); !r) bad_row.emplace(order.size() - 1, std::move(r.error()));
    }
    const bool instance = kind_of(*el) == Kind::Instance;
    if (instance) instances.push_back(el);
    components = components || (el->rare->component->comp && !instance);
    fill_layer_ids(*el, mint);
    if (el->rare->handle) el->rare.mut().handle.reset();
    derive_auto_line(*el, *measurer);
    el->edit([](doc::Element&) {});
    for (size_t k = el->children.size(); k-- > 0;) stack.emplace_back(&el->children[k], depth + 1);
  }
  if (deepest > MAX_DEPTH)
    return std::unexpected(EditorError(EditorError::TooDeep{deepest, MAX_DEPTH}));
  // Ids in walk order, up to the first failing row: 0, on the page already, or met before. The
  // page lookups run first in a loop of their own, so that their cache misses overlap.
  bool clash = false;
  for (doc::Id id : order) clash |= id == doc::Id{0} || index.by_id.contains(id);
  base::FlatMap<doc::Id, bool, base::IdHash> seen;
  seen.reserve(order.size());
  for (doc::Id id : order)
    if ((clash && (id == doc::Id{0} || index.by_id.contains(id))) ||
        !seen.try_emplace(id, true).second)
      return std::unexpected(EditorError{EditorError::IdInUse{id}});
  if (bad_row) return std::unexpected(std::move(bad_row->second));
  if (p && hooks->master_of && hooks->would_cycle) {
    std::optional<uint64_t> master;
    for (std::optional<uint64_t> at = p; at && !master; at = index.nodes[*at].parent)
      if (index.nodes[*at].comp.has(Comp::MASTER)) master = at;
    if (master) {
      std::vector<uint64_t> masters;
      for (const doc::Element* el : instances)
        if (auto m = hooks->master_of(*this, *el)) masters.push_back(*m);
      std::ranges::sort(masters);
      masters.erase(std::unique(masters.begin(), masters.end()), masters.end());
      for (uint64_t m : masters)
        if (hooks->would_cycle(*this, m, p))
          return std::unexpected(EditorError{
              EditorError::Refused{"a component cannot contain an instance of itself"}});
    }
  }
  // Components written by the agent become masters, outer ones first.
  for (doc::Element& root : roots) {
    if (!components) break;
    root.walk_mut([&](doc::Element& el) {
      if (!el.rare->component->comp || kind_of(el) == Kind::Instance) return;
      if (hooks->make_master)
        hooks->make_master(el);
      else
        make_master(el);
    });
  }
  std::vector<doc::Id> ids;
  ids.reserve(roots.size());
  const uint64_t count = p ? index.nodes[*p].children.size() : index.roots.size();
  const uint64_t at = position && *position <= count ? *position : count;
  std::vector<Placed> placed;
  placed.reserve(roots.size());
  for (size_t k = 0; k < roots.size(); ++k) {
    ids.push_back(roots[k].id);
    placed.push_back(Placed{parent, std::move(roots[k]), at + k});
  }
  insert(std::move(placed), steps);
  selection.set(ids);
  return {};
}

EditorResult<bool> Session::restate(doc::Id id, const doc::Element& row, StateMap& touched) {
  const auto i = index.get(id);
  if (!i) return std::unexpected(EditorError{EditorError::NoElement{id}});
  if (row.id != id)
    return std::unexpected(
        EditorError{EditorError::NotAvailable{"restating an element under another id"}});
  doc::Element* el = index.element_mut(document, *i);
  if (!el) return std::unexpected(EditorError{EditorError::NoElement{id}});
  if (auto r = check_kind(*el); !r) return std::unexpected(r.error());
  if (auto r = check_kind(row); !r) return std::unexpected(r.error());
  if (!el->children.empty() && !can_hold_children(kind_of(row)))
    return std::unexpected(EditorError{EditorError::NotContainer{id}});
  if (auto r = check_numbers(row); !r) return std::unexpected(r.error());
  if (row.name != el->name && hooks->check_component_name)
    if (auto r = hooks->check_component_name(*this, *i, row.name); !r)
      return std::unexpected(r.error());
  doc::Element content = shallow_unsourced(row);
  if (auto r = hold_row_numbers(content); !r) return std::unexpected(r.error());
  if (content.rare->handle) content.rare.mut().handle.reset();
  Mint mint = Mint::with_cache(random_seed(), index, &document, nullptr);
  fill_layer_ids(content, mint);
  if (auto* t = content.kind.get_if<doc::ElementKind::Text>();
      t && t->style->line_height && t->style->line_height->is<doc::LineHeight::Auto>())
    t->style->line_height.reset();
  derive_auto_line(content, *measurer);
  // The element takes the new content, keeping its children and leading comment lines.
  return edit(*el, touched, [&](doc::Element& e) {
    auto comments = std::move(e.rare->comments_before);
    e = std::move(content);
    e.rare.mut().comments_before = std::move(comments);
  });
}

}  // namespace pelm::editor::session
