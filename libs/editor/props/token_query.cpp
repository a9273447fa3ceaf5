/*
 * Finds which elements use which tokens, in which scope, and what those tokens resolve to. Walks
 * go down the page and give each element a number into a `Scopes` list, so values are kept once
 * per scope instead of once per element. For a change of tokens or modes the caller takes
 * `make_basis` before it and calls `restamp_since` after it, which compares old and new values and
 * edits only the elements that differ. The remaining queries serve the tokens panel and its detail
 * view.
 */
#include "editor/props/token_query.h"

#include <algorithm>
#include <unordered_set>

#include "doc/ds/name_rules.h"
#include "editor/props/scope.h"
#include "editor/props/slots.h"
#include "editor/props/token_edit.h"
#include "editor/session/edit.h"

namespace pelm::editor::props {

namespace {

using doc::ds::DsScope;
using doc::ds::TokenValue;

// `scope.enter(binding)`, linear in the binding's picks however many there are (entering pair by
// pair searches the modes once per pick).
DsScope enter(const DsScope& scope, const doc::DsBinding& binding) {
  if (binding.modes.size() <= 8) return scope.enter(binding);
  // Enters the brand alone, then merges the picks by axis. Existing pairs {a: 1, b: 2} with picks
  // {b: 3, c: 4} give {a: 1, b: 3, c: 4}.
  DsScope out = scope.enter(doc::DsBinding{binding.brand, {}});
  auto& pairs = out.modes.pairs;
  pairs.reserve(pairs.size() + binding.modes.size());  // the keys below point into these pairs
  std::unordered_map<std::string_view, size_t> at;
  for (size_t i = 0; i < pairs.size(); ++i) at.try_emplace(pairs[i].first, i);
  for (const auto& [axis, value] : binding.modes) {
    // `pairs.size()` is the place a new pair is about to take; for an axis already seen, the
    // stored place is kept and its value overwritten, so the last pick wins.
    auto [it, fresh] = at.try_emplace(axis, pairs.size());
    if (fresh) pairs.emplace_back(axis, value);
    else pairs[it->second].second = value;
  }
  return out;
}

// Every element under the roots, parents first, each with its scope number in `scopes`.
template <class F>
void walk_scoped(std::span<const doc::Element> roots, const DsScope& base, Scopes& scopes, F&& visit) {
  const uint32_t first = scopes.id(base);
  std::vector<std::pair<const doc::Element*, uint32_t>> work;
  // Pushed in reverse because the stack pops from the back, which makes the visits run in document
  // order.
  for (size_t i = roots.size(); i-- > 0;) work.emplace_back(&roots[i], first);
  while (!work.empty()) {
    auto [el, parent] = work.back();
    work.pop_back();
    uint32_t at = parent;
    // An element's own binding already applies to itself, not just to its children. `enter`
    // returns a new scope before `id` may grow the list, so the reference into the list is
    // finished with by then.
    if (el->rare->ds) at = scopes.id(enter(scopes.list[parent], *el->rare->ds));
    visit(*el, at);
    for (size_t i = el->children.size(); i-- > 0;) work.emplace_back(&el->children[i], at);
  }
}

// Visits the page's indexed elements in index order (parents first, children in order) with
// their positions and scope numbers: one walk down the page beside the index. An element the
// index does not hold (a repeated id) is skipped with its subtree, as indexing skips it.
template <class F>
void walk_indexed(const session::Session& s, uint32_t base, Scopes* scopes, F&& visit) {
  const auto& nodes = s.index.nodes;
  std::vector<std::pair<const doc::Element*, uint32_t>> work;
  const auto& roots = s.document.roots;
  for (size_t i = roots.size(); i-- > 0;) work.emplace_back(&roots[i], base);
  uint64_t pos = 0;
  while (!work.empty() && pos < nodes.size()) {
    auto [el, parent] = work.back();
    work.pop_back();
    // `pos` moves only on a match. With an index of 1, 2, 3 and a page of 1, 2, 2, 3, the second 2
    // meets the entry for 3 and is dropped, its children never pushed, and 3 still lines up.
    if (nodes[pos].id != el->id) continue;
    uint32_t at = parent;
    // Without `scopes` the base number is passed through unchanged, for callers that want only the
    // elements.
    if (scopes && el->rare->ds) at = scopes->id(enter(scopes->list[parent], *el->rare->ds));
    visit(pos, *el, at);
    ++pos;
    for (size_t i = el->children.size(); i-- > 0;) work.emplace_back(&el->children[i], at);
  }
}

// The element of every scene-index position (null where the walk did not reach it).
std::vector<const doc::Element*> elements_of(const session::Session& s) {
  std::vector<const doc::Element*> out(s.index.nodes.size(), nullptr);
  walk_indexed(s, 0, nullptr, [&](uint64_t pos, const doc::Element& el, uint32_t) { out[pos] = &el; });
  return out;
}

// The value of a name in a map, nothing when the map does not hold it.
std::optional<TokenValue> lookup(const TokenValues& map, std::string_view name) {
  auto it = map.find(name);
  // A missing name and a name held without a value both come out as nothing; `changed` needs to
  // tell them apart and so searches the maps itself.
  return it == map.end() ? std::nullopt : it->second;
}

bool changed(const doc::Element& el, const TokenValues& old_map, const TokenValues& new_map) {
  bool any = false;
  tokens_of(el, [&](std::string_view name) {
    if (any) return;
    auto a = old_map.find(name);
    auto b = new_map.find(name);
    // A name present in only one map counts as a change, even if its value there is empty.
    if ((a == old_map.end()) != (b == new_map.end())) any = true;
    else if (a != old_map.end() && a->second != b->second) any = true;
  });
  return any;
}

// Sorted, merged [start, end) ranges of the filter's subtrees.
std::vector<std::pair<uint64_t, uint64_t>> ranges_of(const session::SceneIndex& index,
                                                      const std::vector<uint64_t>& filter) {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (uint64_t p : filter)
    if (p < index.nodes.size()) out.emplace_back(p, index.nodes[p].end);
  std::ranges::sort(out);
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& r : out) {
    // (2,5), (3,4), (5,7), (9,10) become (2,7), (9,10). The maximum matters for nested ranges:
    // without it (3,4) would shorten (2,5).
    if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  return merged;
}

}  // namespace

uint32_t Scopes::id(const DsScope& scope) {
  // Equal scopes share one number. Numbers stay valid as the list grows, because new scopes go at
  // the end.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == scope) return static_cast<uint32_t>(i);
  list.push_back(scope);
  return static_cast<uint32_t>(list.size() - 1);
}

const doc::ds::Catalog* catalog_of(const session::Session& s, const DsScope& scope) {
  return catalog(s.design_systems.sheets, scope);
}

std::optional<TokenValue> resolve_token(const session::Session& s, std::string_view name) {
  const DsScope scope = active_scope(s);
  const doc::ds::Catalog* cat = catalog_of(s, scope);
  return cat ? cat->resolve(name, scope) : std::nullopt;
}

std::shared_ptr<const std::vector<PanelToken>> panel_tokens(const session::Session& s) {
  session::Active now{s.design_systems.generation, active_scope(s)};
  // Both the generation and the scope must match, so a token edit or a switch of modes makes the
  // list stale.
  if (s.panel_tokens_cache && s.panel_tokens_cache->first == now) return s.panel_tokens_cache->second;
  auto built = std::make_shared<const std::vector<PanelToken>>(panel(s.design_systems, now.scope));
  // `now` is moved only here, after `panel` has read its scope. Callers holding the replaced list
  // keep it alive through their own pointer.
  s.panel_tokens_cache.emplace(std::move(now), built);
  return built;
}

std::shared_ptr<const TokenDetail> token_detail(const session::Session& s, std::string_view name) {
  const DsScope scope = active_scope(s);
  const doc::ds::Catalog* cat = catalog_of(s, scope);
  if (!cat) return nullptr;
  auto prov = cat->provenance(name);
  // A name the catalog cannot account for has no detail, and the caller gets null.
  if (!prov) return nullptr;
  auto out = std::make_shared<TokenDetail>();
  out->name = std::string(name);
  out->provenance = std::move(*prov);
  if (auto file = defining_file(s.design_systems, scope, name))
    if (auto text = s.design_systems.edit_text(*file)) {
      out->source = text->token_source(name);
      out->description = text->description(name);
      // The file is given only together with a statement found in it.
      if (out->source) out->file = *file;
    }
  for (const doc::ds::ModeAxis& axis : cat->axes) {
    AxisValues values{axis.name, {}};
    for (const std::string& mode : axis.values) {
      DsScope in = scope;
      // One axis is changed at a time and the others stay as in the active scope, so each row
      // shows the effect of that axis alone.
      in.modes = in.modes.with(axis.name, mode);
      values.modes.emplace_back(mode, cat->resolve(name, in));
    }
    out->modes.push_back(std::move(values));
  }
  const bool scale = cat->is_scale(name);
  const auto matches = [&](std::string_view bound) {
    // For a scale, bindings to names beneath it count as uses of the scale as well.
    return bound == name || (scale && doc::ds::under(bound, name));
  };
  std::tie(out->layers, out->uses) = count_uses(s, matches);
  for (const auto& [file, text] : s.design_systems.texts()) {
    auto editor = s.design_systems.edit_text(file);
    if (!editor) continue;
    for (const auto& [from, to] : editor->references()) {
      std::string_view target = to;
      // A reference may be written with a leading "$", which the names compared here do not have.
      if (target.starts_with('$')) target.remove_prefix(1);
      // A token is not listed as referring to itself, and one that refers several times is listed
      // once.
      if (from == name || !matches(target)) continue;
      if (std::ranges::find(out->referenced_by, from) == out->referenced_by.end())
        out->referenced_by.push_back(from);
    }
  }
  out->token_type = cat->token_type(name);
  out->value = cat->resolve(name, scope);
  return out;
}

std::vector<doc::Id> token_users(const session::Session& s, const NameTest& test) {
  std::vector<doc::Id> out;
  s.document.walk([&](const doc::Element& el) {
    bool uses = false;
    // `uses` gathers over all the names, so an element with several matches still gives its id
    // once.
    tokens_of(el, [&](std::string_view name) { uses = uses || test(name); });
    if (uses) out.push_back(el.id);
  });
  return out;
}

std::pair<uint64_t, uint64_t> count_uses(const session::Session& s, const NameTest& test) {
  uint64_t layers = 0, uses = 0;
  s.document.walk([&](const doc::Element& el) {
    uint64_t here = 0;
    tokens_of(el, [&](std::string_view name) { here += test(name) ? 1 : 0; });
    uses += here;
    // An element binding matching tokens twice adds 2 to the uses and 1 to the layers.
    layers += here ? 1 : 0;
  });
  return {layers, uses};
}

std::pair<uint64_t, uint64_t> count_uses_in(const session::Session&, std::span<const doc::Element> roots,
                                            const DsScope& base, const ScopedNameTest& test) {
  uint64_t layers = 0, uses = 0;
  // Works from the given roots and a scope list of its own, not from the scene index, so the roots
  // need not be indexed.
  Scopes scopes;
  walk_scoped(roots, base, scopes, [&](const doc::Element& el, uint32_t at) {
    uint64_t here = 0;
    tokens_of(el, [&](std::string_view name) { here += test(name, scopes.list[at]) ? 1 : 0; });
    uses += here;
    layers += here ? 1 : 0;
  });
  return {layers, uses};
}

namespace {

// `token_nodes`, also giving the element of each node, in the same order.
// With `names`, only the elements bound to a name it accepts.
TokenNodes token_nodes_with(const session::Session& s, const DsScope& base,
                            const std::optional<std::vector<uint64_t>>& filter,
                            std::vector<const doc::Element*>& elements, const NameTest* names = nullptr) {
  TokenNodes out;
  const uint32_t first = out.scopes.id(base);
  const auto ranges = filter ? ranges_of(s.index, *filter) : std::vector<std::pair<uint64_t, uint64_t>>{};
  size_t range = 0;
  walk_indexed(s, first, &out.scopes, [&](uint64_t i, const doc::Element& el, uint32_t at) {
    // No filter means the whole page, while an empty filter accepts nothing. Elements outside the
    // ranges are still walked, because a binding on an ancestor decides the scope of those inside.
    if (filter) {
      while (range < ranges.size() && ranges[range].second <= i) ++range;
      if (range == ranges.size() || i < ranges[range].first) return;
    }
    if (names) {
      bool any = false;
      tokens_of(el, [&](std::string_view n) { any = any || (*names)(n); });
      if (!any) return;
    } else if (!has_tokens(el)) {
      return;
    }
    out.nodes.emplace_back(i, at);
    // Grows in step with `nodes`; `values_with` relies on both having the same length and order.
    elements.push_back(&el);
  });
  return out;
}

// `values_of` with the nodes' elements (null for a node the page no longer has).
std::vector<TokenValues> values_with(const session::Session& s, const TokenNodes& nodes,
                                     const std::vector<const doc::Element*>& elements) {
  std::vector<TokenValues> out(nodes.scopes.list.size());
  std::vector<const doc::ds::Catalog*> cats;
  // One catalog lookup per scope, null where the scope has none.
  for (const DsScope& scope : nodes.scopes.list) cats.push_back(catalog_of(s, scope));
  for (size_t k = 0; k < nodes.nodes.size(); ++k) {
    const uint32_t at = nodes.nodes[k].second;
    const doc::Element* el = elements[k];
    if (!el || at >= out.size()) continue;
    TokenValues& map = out[at];
    tokens_of(*el, [&](std::string_view name) {
      // Each name is resolved once per scope, however many elements use it.
      if (map.find(name) != map.end()) return;
      // The entry is made even when nothing resolves, which records that the name was in use
      // without a value.
      auto& value = map[std::string(name)];
      if (cats[at]) value = cats[at]->resolve(name, nodes.scopes.list[at]);
    });
  }
  return out;
}

// The elements at the nodes' positions: looked up one by one when they are few (each lookup
// follows the node's path from the page's roots), else found in one walk of the page.
std::vector<const doc::Element*> node_elements(const session::Session& s, const TokenNodes& nodes) {
  std::vector<const doc::Element*> out;
  out.reserve(nodes.nodes.size());
  // In a page of 1000 nodes, up to 199 are looked up singly and from 200 on the page is walked
  // once.
  if (nodes.nodes.size() * 5 < s.index.nodes.size()) {
    for (const auto& [pos, at] : nodes.nodes)
      out.push_back(pos < s.index.nodes.size() ? s.index.element(s.document, pos) : nullptr);
    return out;
  }
  const std::vector<const doc::Element*> all = elements_of(s);
  for (const auto& [pos, at] : nodes.nodes) out.push_back(pos < all.size() ? all[pos] : nullptr);
  return out;
}

}  // namespace

TokenNodes token_nodes(const session::Session& s, const DsScope& base,
                       const std::optional<std::vector<uint64_t>>& filter) {
  std::vector<const doc::Element*> elements;
  return token_nodes_with(s, base, filter, elements);
}

std::vector<TokenValues> values_of(const session::Session& s, const TokenNodes& nodes) {
  // Values come from the design systems as they are now, not as they were when the nodes were
  // collected.
  return values_with(s, nodes, node_elements(s, nodes));
}

Basis make_basis(const session::Session& s) {
  // Must be taken before the change it is to be compared with. It keeps positions and values, not
  // element pointers.
  Basis b;
  b.active = canvas_scope(s);
  std::vector<const doc::Element*> elements;
  b.token_nodes = token_nodes_with(s, b.active, std::nullopt, elements);
  b.values = values_with(s, b.token_nodes, elements);
  return b;
}

Basis make_basis(const session::Session& s, const NameTest& names) {
  Basis b;
  b.active = canvas_scope(s);
  std::vector<const doc::Element*> elements;
  // The names choose the elements; `values_with` then records all the tokens of those elements, so
  // a later comparison sees the full set.
  b.token_nodes = token_nodes_with(s, b.active, std::nullopt, elements, &names);
  b.values = values_with(s, b.token_nodes, elements);
  return b;
}

void restamp_since(session::Session& s, const Basis& basis, session::StateMap& before, bool force,
                   const std::optional<std::vector<uint64_t>>& filter) {
  if (basis.token_nodes.nodes.empty()) return;
  const DsScope now = canvas_scope(s);
  // If the scope is the same and the caller does not force it, the stored scope numbers still hold
  // and only the values are resolved again.
  const bool recompute = force || !(now == basis.active);
  std::optional<TokenNodes> fresh;
  std::vector<const doc::Element*> elements;
  std::unordered_map<uint64_t, size_t> fresh_at;  // position -> index in the fresh nodes
  if (recompute) {
    fresh = token_nodes_with(s, now, filter, elements);
    for (size_t k = 0; k < fresh->nodes.size(); ++k) fresh_at.emplace(fresh->nodes[k].first, k);
  } else {
    elements = node_elements(s, basis.token_nodes);
  }
  const TokenNodes& current = fresh ? *fresh : basis.token_nodes;
  // All new values are resolved before the first edit, so no edit can influence the comparison of
  // a later element.
  const std::vector<TokenValues> values = values_with(s, current, elements);
  static const TokenValues EMPTY;
  for (size_t k = 0; k < basis.token_nodes.nodes.size(); ++k) {
    const auto& [pos, old_at] = basis.token_nodes.nodes[k];
    size_t here = k;
    if (fresh) {
      auto it = fresh_at.find(pos);
      // A position with no entry among the fresh nodes has no tokens now or lies outside the
      // filter, and is left alone.
      if (it == fresh_at.end()) continue;
      here = it->second;
    }
    const uint32_t new_at = current.nodes[here].second;
    // The page is changed here only through the element itself, never its place, so the other
    // elements found by the walk stay where they are.
    doc::Element* el = const_cast<doc::Element*>(elements[here]);
    if (!el) continue;
    // Old and new scope numbers belong to different lists once nodes are collected again, so each
    // indexes only its own values.
    const TokenValues& old_map = old_at < basis.values.size() ? basis.values[old_at] : EMPTY;
    const TokenValues& new_map = new_at < values.size() ? values[new_at] : EMPTY;
    // Elements whose tokens resolve as before never reach `session::edit`.
    if (!changed(*el, old_map, new_map)) continue;
    const TokenResolve after = [&](std::string_view n) { return lookup(new_map, n); };
    const TokenResolve prior = [&](std::string_view n) { return lookup(old_map, n); };
    // `restamp` gets both lookups, the new values and those of the basis. They refer to the maps
    // above and are used within this call.
    session::edit(*el, before, [&](doc::Element& e) { restamp(e, after, prior); });
  }
}

}  // namespace pelm::editor::props
