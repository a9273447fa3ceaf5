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
  DsScope out = scope.enter(doc::DsBinding{binding.brand, {}});
  auto& pairs = out.modes.pairs;
  pairs.reserve(pairs.size() + binding.modes.size());  // the keys below point into these pairs
  std::unordered_map<std::string_view, size_t> at;
  for (size_t i = 0; i < pairs.size(); ++i) at.try_emplace(pairs[i].first, i);
  for (const auto& [axis, value] : binding.modes) {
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
  for (size_t i = roots.size(); i-- > 0;) work.emplace_back(&roots[i], first);
  while (!work.empty()) {
    auto [el, parent] = work.back();
    work.pop_back();
    uint32_t at = parent;
    if (el->rare->ds) at = scopes.id(enter(scopes.list[parent], *el->rare->ds));
    visit(*el, at);
    for (size_t i = el->children.size(); i-- > 0;) work.emplace_back(&el->children[i], at);
  }
}

// The value of a name in a map, nothing when the map does not hold it.
std::optional<TokenValue> lookup(const TokenValues& map, std::string_view name) {
  auto it = map.find(std::string(name));
  return it == map.end() ? std::nullopt : it->second;
}

bool changed(const doc::Element& el, const TokenValues& old_map, const TokenValues& new_map) {
  bool any = false;
  tokens_of(el, [&](std::string_view name) {
    if (any) return;
    const std::string key(name);
    auto a = old_map.find(key);
    auto b = new_map.find(key);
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
    if (!merged.empty() && r.first <= merged.back().second) merged.back().second = std::max(merged.back().second, r.second);
    else merged.push_back(r);
  }
  return merged;
}

}  // namespace

uint32_t Scopes::id(const DsScope& scope) {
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
  if (s.panel_tokens_cache && s.panel_tokens_cache->first == now) return s.panel_tokens_cache->second;
  auto built = std::make_shared<const std::vector<PanelToken>>(panel(s.design_systems, now.scope));
  s.panel_tokens_cache.emplace(std::move(now), built);
  return built;
}

std::shared_ptr<const TokenDetail> token_detail(const session::Session& s, std::string_view name) {
  const DsScope scope = active_scope(s);
  const doc::ds::Catalog* cat = catalog_of(s, scope);
  if (!cat) return nullptr;
  auto prov = cat->provenance(name);
  if (!prov) return nullptr;
  auto out = std::make_shared<TokenDetail>();
  out->name = std::string(name);
  out->provenance = std::move(*prov);
  if (auto file = defining_file(s.design_systems, scope, name))
    if (auto text = s.design_systems.edit_text(*file)) {
      out->source = text->token_source(name);
      out->description = text->description(name);
      if (out->source) out->file = *file;
    }
  for (const doc::ds::ModeAxis& axis : cat->axes) {
    AxisValues values{axis.name, {}};
    for (const std::string& mode : axis.values) {
      DsScope in = scope;
      in.modes = in.modes.with(axis.name, mode);
      values.modes.emplace_back(mode, cat->resolve(name, in));
    }
    out->modes.push_back(std::move(values));
  }
  const bool scale = cat->is_scale(name);
  const auto matches = [&](std::string_view bound) {
    return bound == name || (scale && doc::ds::under(bound, name));
  };
  std::tie(out->layers, out->uses) = count_uses(s, matches);
  for (const auto& [file, text] : s.design_systems.texts()) {
    auto editor = s.design_systems.edit_text(file);
    if (!editor) continue;
    for (const auto& [from, to] : editor->references()) {
      std::string_view target = to;
      if (target.starts_with('$')) target.remove_prefix(1);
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
    layers += here ? 1 : 0;
  });
  return {layers, uses};
}

std::pair<uint64_t, uint64_t> count_uses_in(const session::Session&, std::span<const doc::Element> roots,
                                            const DsScope& base, const ScopedNameTest& test) {
  uint64_t layers = 0, uses = 0;
  Scopes scopes;
  walk_scoped(roots, base, scopes, [&](const doc::Element& el, uint32_t at) {
    uint64_t here = 0;
    tokens_of(el, [&](std::string_view name) { here += test(name, scopes.list[at]) ? 1 : 0; });
    uses += here;
    layers += here ? 1 : 0;
  });
  return {layers, uses};
}

TokenNodes token_nodes(const session::Session& s, const DsScope& base,
                       const std::optional<std::vector<uint64_t>>& filter) {
  TokenNodes out;
  const uint32_t first = out.scopes.id(base);
  const auto& nodes = s.index.nodes;
  const auto ranges = filter ? ranges_of(s.index, *filter) : std::vector<std::pair<uint64_t, uint64_t>>{};
  size_t range = 0;
  // Parents come before their children, so each element is found from its parent's.
  std::vector<uint32_t> scope_of(nodes.size(), first);
  std::vector<const doc::Element*> element_of(nodes.size(), nullptr);
  for (uint64_t i = 0; i < nodes.size(); ++i) {
    const auto& parent = nodes[i].parent;
    const bool known_parent = parent && *parent < i;
    const std::vector<doc::Element>* siblings =
        !parent ? &s.document.roots : known_parent && element_of[*parent] ? &element_of[*parent]->children : nullptr;
    const doc::Element* el = siblings && nodes[i].slot < siblings->size() ? &(*siblings)[nodes[i].slot] : nullptr;
    if (el && el->id != nodes[i].id) el = nullptr;
    element_of[i] = el;
    uint32_t at = known_parent ? scope_of[*parent] : first;
    if (el && el->rare->ds) at = out.scopes.id(enter(out.scopes.list[at], *el->rare->ds));
    scope_of[i] = at;
    if (!el) continue;
    if (filter) {
      while (range < ranges.size() && ranges[range].second <= i) ++range;
      if (range == ranges.size() || i < ranges[range].first) continue;
    }
    if (has_tokens(*el)) out.nodes.emplace_back(i, at);
  }
  return out;
}

std::vector<TokenValues> values_of(const session::Session& s, const TokenNodes& nodes) {
  std::vector<TokenValues> out(nodes.scopes.list.size());
  std::vector<const doc::ds::Catalog*> cats;
  for (const DsScope& scope : nodes.scopes.list) cats.push_back(catalog_of(s, scope));
  for (const auto& [pos, at] : nodes.nodes) {
    const doc::Element* el = s.index.element(s.document, pos);
    if (!el || at >= out.size()) continue;
    TokenValues& map = out[at];
    tokens_of(*el, [&](std::string_view name) {
      auto [it, fresh] = map.try_emplace(std::string(name));
      if (fresh && cats[at]) it->second = cats[at]->resolve(name, nodes.scopes.list[at]);
    });
  }
  return out;
}

Basis make_basis(const session::Session& s) {
  Basis b;
  b.active = canvas_scope(s);
  b.token_nodes = token_nodes(s, b.active, std::nullopt);
  b.values = values_of(s, b.token_nodes);
  return b;
}

void restamp_since(session::Session& s, const Basis& basis, session::StateMap& before, bool force,
                   const std::optional<std::vector<uint64_t>>& filter) {
  if (basis.token_nodes.nodes.empty()) return;
  const DsScope now = canvas_scope(s);
  const bool recompute = force || !(now == basis.active);
  std::optional<TokenNodes> fresh;
  std::unordered_map<uint64_t, uint32_t> fresh_scope;
  if (recompute) {
    fresh = token_nodes(s, now, filter);
    for (const auto& [pos, at] : fresh->nodes) fresh_scope.emplace(pos, at);
  }
  const TokenNodes& current = fresh ? *fresh : basis.token_nodes;
  const std::vector<TokenValues> values = values_of(s, current);
  static const TokenValues EMPTY;
  for (const auto& [pos, old_at] : basis.token_nodes.nodes) {
    uint32_t new_at = old_at;
    if (fresh) {
      auto it = fresh_scope.find(pos);
      if (it == fresh_scope.end()) continue;
      new_at = it->second;
    }
    doc::Element* el = s.index.element_mut(s.document, pos);
    if (!el) continue;
    const TokenValues& old_map = old_at < basis.values.size() ? basis.values[old_at] : EMPTY;
    const TokenValues& new_map = new_at < values.size() ? values[new_at] : EMPTY;
    if (!changed(*el, old_map, new_map)) continue;
    const TokenResolve after = [&](std::string_view n) { return lookup(new_map, n); };
    const TokenResolve prior = [&](std::string_view n) { return lookup(old_map, n); };
    session::edit(*el, before, [&](doc::Element& e) { restamp(e, after, prior); });
  }
}

}  // namespace pelm::editor::props
