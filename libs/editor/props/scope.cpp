#include "editor/props/scope.h"

#include <algorithm>

#include "base/flat_map.h"
#include "base/id_hash.h"

namespace pelm::editor::props {

using doc::ds::DsScope;

namespace {

// `scope = scope.enter(binding)` without copying the scope: the brand trimmed as entering trims
// it, then each mode pair set in order.
void enter_in_place(DsScope& scope, const doc::DsBinding& binding) {
  if (!binding.brand.empty())
    if (auto brand = DsScope{}.enter(doc::DsBinding{binding.brand, {}}).brand) scope.brand = std::move(brand);
  for (const auto& [axis, value] : binding.modes) scope.modes = std::move(scope.modes).with(axis, value);
}

}  // namespace

DsScope canvas_scope_with(const session::DesignSystems& ds, const doc::CanvasHeader& header) {
  std::optional<doc::ds::Active> active;
  if (const SheetFile* f = ds.sheets.file(DEFAULT_SHEET)) active = f->system.active();
  std::optional<std::string> candidate = active && active->brand ? active->brand : header.design_system;
  DsScope out;
  if (active) out.modes = doc::ds::Modes::from_pairs(active->modes);
  // Entering a binding trims the brand the same way; a brand left empty is no brand.
  if (candidate && DsScope{}.enter(doc::DsBinding{*candidate, {}}).brand) out.brand = std::move(candidate);
  return out;
}

DsScope canvas_scope(const session::Session& s) {
  return canvas_scope_with(s.design_systems, s.document.header);
}

DsScope scope_at(const session::Session& s, uint64_t node) {
  DsScope scope = canvas_scope(s);
  const auto enter = [&](const doc::Element& e) {
    if (e.rare->ds) enter_in_place(scope, *e.rare->ds);
  };
  if (auto chain = s.index.element_chain(s.document, node)) {
    for (const doc::Element* e : *chain) enter(*e);
    return scope;
  }
  std::vector<uint64_t> up = s.index.ancestors(node);
  std::reverse(up.begin(), up.end());
  up.push_back(node);
  for (uint64_t n : up)
    if (const doc::Element* e = s.index.element(s.document, n)) enter(*e);
  return scope;
}

std::optional<DsScope> scope_of(const session::Session& s, doc::Id id) {
  const auto node = s.index.get(id);
  if (!node) return std::nullopt;
  return scope_at(s, *node);
}

DsScope active_scope(const session::Session& s) {
  for (doc::Id id : s.selection.ids)
    if (const auto node = s.index.get(id)) return scope_at(s, *node);
  return canvas_scope(s);
}

std::optional<Flat> flatten(const session::Session& s, const session::SceneIndex& index,
                            const DsScope& canvas, std::span<const uint64_t> nodes) {
  // What the walk knows of a visited node: its element and the scope in force at it.
  struct Seen {
    const doc::Element* element = nullptr;
    uint32_t scope = 0;
  };
  Flat out;
  out.scopes.push_back(canvas);
  out.elements.reserve(nodes.size());
  out.positions.reserve(nodes.size());
  base::FlatMap<uint64_t, Seen, base::IdHash> memo;
  memo.reserve(nodes.size() * 2);
  std::vector<uint64_t> chain;
  for (uint64_t p : nodes) {
    // Up from p to the first visited node (or past the top level).
    chain.clear();
    Seen at;
    bool resumed = false;
    for (std::optional<uint64_t> n = p; n; n = index.nodes[*n].parent) {
      if (auto it = memo.find(*n); it != memo.end()) {
        at = it->second;
        resumed = true;
        break;
      }
      chain.push_back(*n);
    }
    // Back down, outermost first: each child is found in its parent's children by its slot.
    for (size_t k = chain.size(); k-- > 0;) {
      const session::Node& node = index.nodes[chain[k]];
      const std::vector<doc::Element>& list =
          (resumed || k + 1 < chain.size()) ? at.element->children : s.document.roots;
      if (node.slot >= list.size() || list[node.slot].id != node.id) return std::nullopt;
      at.element = &list[node.slot];
      if (at.element->rare->ds) {
        out.scopes.push_back(out.scopes[at.scope].enter(*at.element->rare->ds));
        at.scope = static_cast<uint32_t>(out.scopes.size() - 1);
      }
      memo.emplace(chain[k], at);
    }
    out.elements.push_back(at.element);
    out.positions.push_back(at.scope);
  }
  return out;
}

}  // namespace pelm::editor::props
