/*
 * Walks the places where an element stores layer ids or references to other elements, and builds
 * id refreshing on those walks. Callers pass a visitor that may change each slot or target in
 * place, so one traversal serves reading, clearing and rewriting. A new kind of reference or layer
 * has to be added to these walks, or refreshed trees would keep its old ids.
 */
#include "editor/clipboard/ids.h"

namespace pelm::editor::clipboard {
namespace {

// Gives a pointer into the effect itself, so writing through it changes the element. Null means
// the effect has no id slot, which is different from a slot that is empty.
std::optional<doc::Id>* effect_slot(doc::Effect& fx) {
  if (auto* s = fx.get_if<doc::Effect::Shadow>()) return &s->params.id;
  if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) return &g->params.id;
  if (auto* b = fx.get_if<doc::Effect::LayerBlur>()) return &b->params.id;
  return nullptr;
}

// Ends that are not anchored, such as plain points, hold no target and are passed over.
void endpoint(doc::Endpoint& e, const std::function<void(doc::Target&)>& visit) {
  if (auto* a = e.get_if<doc::Endpoint::Anchor>()) visit(a->target);
}

void placement(doc::Placement& p, const std::function<void(doc::Target&)>& visit) {
  if (auto* x = p.get_if<doc::Placement::Parent>()) visit(x->target);
  if (auto* x = p.get_if<doc::Placement::Before>()) visit(x->target);
  if (auto* x = p.get_if<doc::Placement::After>()) visit(x->target);
  if (auto* x = p.get_if<doc::Placement::Replace>()) visit(x->target);
  if (auto* x = p.get_if<doc::Placement::Clone>()) visit(x->target);
}

void directive(doc::RowDirective& d, const std::function<void(doc::Target&)>& visit) {
  if (auto* x = d.get_if<doc::RowDirective::Delete>()) visit(x->target);
  if (auto* x = d.get_if<doc::RowDirective::Ungroup>()) visit(x->target);
  if (auto* x = d.get_if<doc::RowDirective::Undo>()) visit(x->target);
  if (auto* x = d.get_if<doc::RowDirective::Redo>()) visit(x->target);
}

}  // namespace

void layer_slots(doc::Element& el, const std::function<void(std::optional<doc::Id>&)>& visit) {
  for (doc::FillLayer& f : el.fills) visit(f.id);
  for (doc::StrokeLayer& s : el.strokes) visit(s.id);
  if (auto* v = el.kind.get_if<doc::ElementKind::Vector>())
    for (auto& [region, fills] : v->network->region_fills)
      for (doc::FillLayer& f : fills) visit(f.id);
  for (doc::Effect& fx : el.effects)
    if (auto* slot = effect_slot(fx)) visit(*slot);
}

void remap_targets(doc::Element& el, const std::function<void(doc::Target&)>& visit) {
  if (auto* line = el.kind.get_if<doc::ElementKind::Line>())
    if (auto* c = line->spec->get_if<doc::LineSpec::Connector>()) {
      endpoint(c->connector.from, visit);
      endpoint(c->connector.to, visit);
    }
  if (auto* inst = el.kind.get_if<doc::ElementKind::Instance>()) visit(inst->instance->master);
  if (auto* clone = el.kind.get_if<doc::ElementKind::Clone>()) visit(*clone->target);
  if (auto* d = el.kind.get_if<doc::ElementKind::Directive>()) directive(*d->directive, visit);
  // The remaining references live in the rare part. Returning here means mut() is not called on an
  // element that stores none.
  if (!el.rare.stored()) return;
  doc::ElementRare& rare = el.rare.mut();
  for (doc::Placement& p : rare.placements) placement(p, visit);
  if (rare.component.stored() && rare.component->mref) visit(rare.component.mut().mref->first);
  if (rare.override_target) visit(*rare.override_target);
}

IdMap refresh_ids(std::span<doc::Element> roots, session::Mint& mint) {
  IdMap map;
  doc::walk_all_mut(roots, [&](doc::Element& el) {
    const doc::Id fresh = mint.element();
    // Runs before the id is overwritten, because the old id is the key. try_emplace leaves an
    // existing entry alone, which is what makes the first of several equal ids win.
    map.try_emplace(el.id, fresh);
    el.edit([&](doc::Element& e) {
      e.id = fresh;
      layer_slots(e, [&](std::optional<doc::Id>& slot) {
        if (slot) slot = mint.layer();
      });
    });
  });
  // Needs its own pass: a target may name an element later in the walk, whose fresh id is not
  // known until the first pass ends. Handles, names and words are not ids and stay as they are, as
  // do ids that the map lacks.
  doc::walk_all_mut(roots, [&](doc::Element& el) {
    remap_targets(el, [&](doc::Target& t) {
      if (const auto* id = t.get_if<doc::Target::Id>())
        if (const auto f = map.find(id->id); f != map.end()) t = doc::Target::Id{f->second};
    });
  });
  return map;
}

}  // namespace pelm::editor::clipboard
