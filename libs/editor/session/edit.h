// The small services every edit command uses: the generic element edit (change a copy, keep it
// only when its content differs, remember the first state), the nesting-depth check for subtrees
// about to be inserted, and the visit of an element's layer ids.
//
//   bool changed = edit(el, touched, [](doc::Element& e) { e.rotation = 45.0; });
//   if (auto r = check_depth(parent_depth, roots); !r) return std::unexpected(r.error());
//   each_layer_id(el, [&](doc::Id id) { used.insert(id); });
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "doc/model/element.h"
#include "editor/session/error.h"
#include "editor/session/state.h"

namespace pelm::editor::session {

// The deepest an element may lie, counting a top-level element as depth 1.
inline constexpr uint64_t MAX_DEPTH = 1024;

// Applies `change` to a copy of `live` without its retained row source. When the copy's content
// differs from the live element, the copy takes the live children, the old element is entered as
// the first state of its id in `touched`, the copy replaces the live element and is marked edited;
// otherwise the copy is dropped. Returns whether the element changed.
template <class F>
bool edit(doc::Element& live, StateMap& touched, F&& change) {
  doc::Element copy = shallow_unsourced(live);
  std::forward<F>(change)(copy);
  if (same_content(copy, live)) return false;
  copy.children = std::move(live.children);
  live.children.clear();
  enter(touched, live);
  copy.edited = true;
  live = std::move(copy);
  return true;
}

// Fails with TooDeep when an element of `roots` (counted at depth `start` + 1) or one of their
// descendants would lie deeper than MAX_DEPTH; the error names the deepest level found.
EditorResult<void> check_depth(uint64_t start, std::span<const doc::Element> roots);

// Calls `visit` with the id of every fill layer, stroke layer, vector-region fill layer and
// effect of `el` that carries one, in that order.
template <class F>
void each_layer_id(const doc::Element& el, F&& visit) {
  for (const doc::FillLayer& f : el.fills)
    if (f.id) visit(*f.id);
  for (const doc::StrokeLayer& s : el.strokes)
    if (s.id) visit(*s.id);
  if (const auto* v = el.kind.get_if<doc::ElementKind::Vector>())
    for (const auto& [region, fills] : v->network->region_fills)
      for (const doc::FillLayer& f : fills)
        if (f.id) visit(*f.id);
  for (const doc::Effect& fx : el.effects) {
    const doc::EffectParams* p = nullptr;
    if (const auto* s = fx.get_if<doc::Effect::Shadow>()) p = &s->params;
    if (const auto* g = fx.get_if<doc::Effect::OuterGlow>()) p = &g->params;
    if (const auto* b = fx.get_if<doc::Effect::LayerBlur>()) p = &b->params;
    if (p && p->id) visit(*p->id);
  }
}

}  // namespace pelm::editor::session
