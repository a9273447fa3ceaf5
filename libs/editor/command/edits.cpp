/*
 * Runs the commands that edit the paint and effect stacks of the selected layers, plus the setting
 * of single properties. run_stack_edit picks a handler, which resolves the ids into nodes with an
 * index or slot for each, refuses what cannot be done, mints the fresh ids in one go and then
 * changes each element inside an edit call that is given the `before` map. Commands on region
 * stacks branch off first to the region functions. Ordinary paints and inner effects share one
 * list, e.fills, and is_effect_like tells them apart; outer effects live in e.effects. That
 * sharing is why fill and effect handlers must each leave the other's entries alone.
 */
#include "editor/command/edits.h"

#include <algorithm>

#include "editor/command/execute.h"
#include "editor/command/region_fills.h"
#include "editor/command/set_props.h"
#include "editor/command/stack_address.h"
#include "editor/props/read.h"
#include "editor/props/stacks.h"
#include "editor/props/write.h"

namespace pelm::editor::command {
namespace {

using props::EffectKind;
using props::EffectSlot;
using props::PaintStack;
using props::stacks::is_effect_like;
using session::EditorError;
using session::EditorResult;
using session::Kind;
using session::Session;
using session::StateMap;
using P = doc::Paint;

constexpr doc::Color BLACK{0, 0, 0, 255};
constexpr doc::Color WHITE{255, 255, 255, 255};
constexpr doc::Color GREY{217, 217, 217, 255};
// Reasons carried by NotAvailable errors. They are views of string literals, so they stay valid
// for as long as an error may hold them.
constexpr std::string_view NO_SOURCE = "that paint kind without a source";
constexpr std::string_view OUTER_INNER = "moving an effect between the outer and the inner effects";

// Without an opacity the field stays unset, which is not the same as storing 1.
P solid(doc::Color c, std::optional<double> opacity = std::nullopt) {
  return P::Solid{doc::ColorSpec::Hex{c}, opacity ? std::optional(doc::Bound<double>{*opacity}) : std::nullopt};
}

// The fresh ids of one target, taken from the end of the command's list.
std::vector<doc::Id> take(std::vector<doc::Id>& fresh, size_t n) {
  // The list must still hold at least n ids, or the iterator would fall before its start. From [a,
  // b, c, d] with n = 2 this returns [c, d] and leaves [a, b], so callers have to mint the exact
  // sum of what their loop takes, or more.
  std::vector<doc::Id> out(fresh.end() - static_cast<std::ptrdiff_t>(n), fresh.end());
  fresh.resize(fresh.size() - n);
  return out;
}

// A vector or a model `List`.
template <class L>
bool move_item(L& list, uint64_t from, uint64_t to) {
  // `to` is the place the item has at the end, counted after its removal: moving 0 to 2 in [A, B,
  // C] first leaves [B, C] and then gives [B, C, A]. An index out of range changes nothing, which
  // lets callers pass a row that a shorter list does not have.
  if (from >= list.size() || to >= list.size() || from == to) return false;
  auto item = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  return true;
}


// Null for a stack that is no region stack. The paint handlers use the result both as the test and
// as the argument for the region function.
const props::Regions* regions_of(const PaintStack& stack) { return std::get_if<props::Regions>(&stack.v); }

// Null for paints without effect parameters, such as a background blur. The pointer leads into the
// paint itself, so it is good only until that paint is replaced or moved.
doc::EffectParams* inner_params(P& paint) {
  if (auto* s = paint.get_if<P::InnerShadow>()) return &s->params;
  if (auto* g = paint.get_if<P::InnerGlow>()) return &g->params;
  return nullptr;
}

// An ElementBlur ends in the null case, while a LayerBlur does carry parameters.
doc::EffectParams* outer_params(doc::Effect& fx) {
  if (auto* s = fx.get_if<doc::Effect::Shadow>()) return &s->params;
  if (auto* g = fx.get_if<doc::Effect::OuterGlow>()) return &g->params;
  if (auto* l = fx.get_if<doc::Effect::LayerBlur>()) return &l->params;
  return nullptr;
}

}  // namespace

// A copy of a fill layer: a fresh id when it has one, a fresh parameter id for inner parameters
// that carry one. Shared with the region branch.
doc::FillLayer copy_fill(const doc::FillLayer& layer, doc::Id id, doc::Id param_id) {
  // The layer and its effect parameters have separate ids, and both must change or the copy would
  // share an id with its source. An item without an id stays without one, and the id passed for it
  // goes unused.
  doc::FillLayer copy = layer;
  if (copy.id) copy.id = id;
  if (doc::EffectParams* p = inner_params(copy.paint); p && p->id) p->id = param_id;
  return copy;
}

namespace {

// ---- Paints -----------------------------------------------------------------------------------

P default_fill(Kind k, bool visible_fill) {
  // Over an existing paint the new one is black at 0.2, so what lies below still shows through.
  // Otherwise the element's kind decides the colour.
  if (visible_fill) return solid(BLACK, 0.2);
  if (k == Kind::Frame || k == Kind::AutoLayout) return solid(WHITE);
  if (k == Kind::Text) return solid(BLACK);
  return solid(GREY);
}

EditorResult<void> add_paint(Session& s, const AddPaint& c, StateMap& before) {
  if (const auto* r = regions_of(c.stack)) return add_region_fill(s, c, *r, before);
  auto nodes = stack_nodes(s, c.ids, c.stack);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  const bool strokes = c.stack.is_strokes();
  // Judged once for the whole selection before the first edit, because the edits themselves make
  // the stacks alike. When the stacks differ, the old paints give way to the new one, so the
  // targets end up with the same paint.
  const bool mixed = stacks_differ(s, *nodes, strokes ? StackPart::Strokes : StackPart::Fills);
  // One id per target for the new layer, and one more for a text that shows the implied fill.
  const auto implied_at = [&](uint64_t n) {
    const doc::Element* e = s.index.element(s.document, n);
    return !strokes && !mixed && e && props::has_implied_fill(*e);
  };
  // This count and the take in the loop ask the same question and must agree. Three targets with
  // one implied fill need 4 ids: two for that text and one for each of the others.
  const size_t implied = static_cast<size_t>(std::ranges::count_if(*nodes, implied_at));
  std::vector<doc::Id> fresh = layer_ids(s, nodes->size() + implied);
  for (uint64_t n : *nodes) {
    // Asked before the edit of this node, since materializing the fill would change the answer.
    std::vector<doc::Id> ids = take(fresh, implied_at(n) ? 2 : 1);
    if (ids.size() == 1) ids.insert(ids.begin(), ids[0]);  // no implied fill: the first goes unused
    const Kind k = s.index.nodes[n].kind;
    edit(s, before, n, [&](doc::Element& e) {
      if (strokes) {
        if (mixed) e.strokes.clear();
        doc::StrokeLayer layer{.id = ids[1], .paint = c.paint ? *c.paint : solid(BLACK)};
        // Text gets its stroke outside and closed shapes inside; a vector or a line keeps the
        // default position of StrokeLayer.
        if (k == Kind::Text)
          layer.pos = doc::StrokePos::Outside;
        else if (k != Kind::Vector && k != Kind::Line)
          layer.pos = doc::StrokePos::Inside;
        e.strokes.push_back(std::move(layer));
        return;
      }
      // The inner effects in the list stay, because AddPaint replaces paints alone.
      if (mixed) {
        erase_if(e.fills, [](const doc::FillLayer& l) { return !is_effect_like(l.paint); });
      } else {
        // Turns the fill that the text merely implies into a real layer, so the new paint lands
        // above it and does not take its place.
        std::vector<doc::Id> one{ids[0]};
        props::materialize_text_fill(e, &one);
      }
      // `at` ends up just past the topmost ordinary paint, below effects that lie over it: [Solid,
      // InnerShadow] gives 1, and the result is [Solid, new, InnerShadow]. A paint that is
      // switched off counts too, as `off` is not looked at.
      size_t at = 0;
      bool visible = false;
      for (size_t i = 0; i < e.fills.size(); ++i)
        if (!is_effect_like(e.fills[i].paint)) {
          at = i + 1;
          visible = true;
        }
      // With no ordinary paint in the list, the new one goes above the background blurs at the
      // bottom and below the other effects: [BackgroundBlur, InnerShadow] also gives 1.
      if (!visible)
        while (at < e.fills.size() && e.fills[at].paint.is<P::BackgroundBlur>()) ++at;
      doc::FillLayer layer{ids[1], std::nullopt, c.paint ? *c.paint : default_fill(k, visible), false, std::nullopt};
      e.fills.insert(e.fills.begin() + static_cast<std::ptrdiff_t>(at), std::move(layer));
    });
  }
  return {};
}

// Each target with its index: fills follow the first target's row, strokes use it as it is.
EditorResult<std::vector<std::pair<uint64_t, uint64_t>>> indexed(const Session& s, std::span<const doc::Id> ids,
                                                                 const PaintStack& stack, uint64_t index) {
  auto nodes = stack_nodes(s, ids, stack);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // A stroke index is passed on without a range check, so the edits compare it with each element's
  // own list and skip those that are too short.
  if (!stack.is_strokes()) return fill_indices(s, *nodes, index);
  std::vector<std::pair<uint64_t, uint64_t>> out;
  out.reserve(nodes->size());
  for (uint64_t n : *nodes) out.emplace_back(n, index);
  return out;
}

// Codes from 8 up become Other and are not refused, unlike the effect codes, where a number above
// 6 is an error.
props::stacks::PaintClass class_of(uint8_t kind) {
  return kind <= 7 ? static_cast<props::stacks::PaintClass>(kind) : props::stacks::PaintClass::Other;
}

// SetPaint (with a paint) and SetPaintKind (with a kind code).
EditorResult<void> set_paint(Session& s, std::span<const doc::Id> ids, uint64_t index, const PaintStack& stack,
                             const doc::Paint* paint, std::optional<uint8_t> kind, StateMap& before) {
  // Either `paint` or `kind` must be given: without a paint the edit below dereferences `kind`.
  if (const auto* r = regions_of(stack)) return set_region_paint(s, ids, index, *r, paint, kind, before);
  auto targets = indexed(s, ids, stack, index);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const bool strokes = stack.is_strokes();
  // Tries the conversion on all targets before the first edit, so a refusal leaves no element
  // changed. A target that lacks the row is no reason to refuse.
  if (kind) {
    for (const auto& [n, i] : *targets) {
      const doc::Element* e = s.index.element(s.document, n);
      if (!e) continue;
      const doc::Paint* current = nullptr;
      if (strokes)
        current = i < e->strokes.size() ? &e->strokes[i].paint : nullptr;
      else if (const doc::FillLayer* l = props::fill_at(*e, i))
        current = &l->paint;
      if (current && !props::stacks::convert_paint(*current, class_of(*kind)))
        return std::unexpected(EditorError::NotAvailable{NO_SOURCE});
    }
  }
  // Only a text showing the implied fill needs a fresh id (minting scans the whole page).
  size_t implied = 0;
  // The same condition decides in the loop below who takes an id, so the two have to be changed
  // together.
  if (!strokes)
    for (const auto& [n, i] : *targets)
      if (const doc::Element* e = s.index.element(s.document, n); e && props::has_implied_fill(*e)) ++implied;
  std::vector<doc::Id> fresh = layer_ids(s, implied);
  for (const auto& [n, i] : *targets) {
    std::vector<doc::Id> one;
    if (const doc::Element* e = s.index.element(s.document, n); !strokes && e && props::has_implied_fill(*e))
      one = take(fresh, 1);
    edit(s, before, n, [&](doc::Element& e) {
      doc::Paint* at = nullptr;
      if (strokes) {
        at = i < e.strokes.size() ? &e.strokes[i].paint : nullptr;
      } else {
        // Must come before the address is taken, because adding the implied fill can grow e.fills
        // and move its elements.
        props::materialize_text_fill(e, &one);
        at = i < e.fills.size() ? &e.fills[i].paint : nullptr;
      }
      if (!at) return;
      // Only the paint is replaced; the layer around it keeps its id and its other settings.
      if (paint) {
        *at = *paint;
      } else if (auto converted = props::stacks::convert_paint(*at, class_of(*kind))) {
        *at = std::move(*converted);
      }
    });
  }
  return {};
}

EditorResult<void> move_paint(Session& s, const MovePaint& c, StateMap& before) {
  if (const auto* r = regions_of(c.stack)) return move_region_fill(s, c, *r, before);
  auto from = indexed(s, c.ids, c.stack, c.from);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = indexed(s, c.ids, c.stack, c.to);
  const bool strokes = c.stack.is_strokes();
  for (size_t k = 0; k < from->size(); ++k) {
    const auto [n, a] = (*from)[k];
    const uint64_t b = (*to)[k].second;
    // move_item ignores a row outside the list, so an element with fewer layers stays as it is.
    edit(s, before, n, [&](doc::Element& e) {
      if (strokes)
        move_item(e.strokes, a, b);
      else
        move_item(e.fills, a, b);
    });
  }
  return {};
}

EditorResult<void> remove_paint(Session& s, const RemovePaint& c, StateMap& before) {
  if (const auto* r = regions_of(c.stack)) return remove_region_fill(s, c, *r, before);
  auto targets = indexed(s, c.ids, c.stack, c.index);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const PaintStack fills{PaintStack::Fills{}};
  for (const auto& [n, i] : *targets) {
    edit(s, before, n, [&](doc::Element& e) {
      if (c.stack.is_strokes()) {
        if (i < e.strokes.size()) e.strokes.erase(e.strokes.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
      // An implied fill has no entry of its own to erase. It counts as row 0, and clear_stack is
      // what removes it; other rows do not exist here.
      if (props::has_implied_fill(e)) {
        if (i == 0) props::stacks::clear_stack(e, fills);
        return;
      }
      if (i >= e.fills.size()) return;
      e.fills.erase(e.fills.begin() + static_cast<std::ptrdiff_t>(i));
      // A list that has just lost its last layer goes through clear_stack as well, the same call
      // that takes away an implied fill.
      if (e.fills.empty()) props::stacks::clear_stack(e, fills);
    });
  }
  return {};
}

EditorResult<void> duplicate_paint(Session& s, const DuplicatePaint& c, StateMap& before) {
  if (const auto* r = regions_of(c.stack)) return duplicate_region_fill(s, c, *r, before);
  auto targets = indexed(s, c.ids, c.stack, c.index);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // Three ids for each target: ids[0] for an implied fill, ids[1] for effect parameters and ids[2]
  // for the copied layer. Those that find no use are dropped.
  std::vector<doc::Id> fresh = layer_ids(s, 3 * targets->size());
  for (const auto& [n, i] : *targets) {
    std::vector<doc::Id> ids = take(fresh, 3);
    edit(s, before, n, [&](doc::Element& e) {
      const auto at = static_cast<std::ptrdiff_t>(i) + 1;
      if (c.stack.is_strokes()) {
        if (i >= e.strokes.size()) return;
        doc::StrokeLayer copy = e.strokes[i];
        if (copy.id) copy.id = ids[2];
        e.strokes.insert(e.strokes.begin() + at, std::move(copy));
        return;
      }
      // Makes row 0 a real layer first, so that a text's implied fill can be duplicated like the
      // others.
      std::vector<doc::Id> one{ids[0]};
      props::materialize_text_fill(e, &one);
      if (i >= e.fills.size()) return;
      // The copy is complete before insert shifts the elements, so the source may lie in the same
      // list. It lands directly above its original.
      e.fills.insert(e.fills.begin() + at, copy_fill(e.fills[i], ids[2], ids[1]));
    });
  }
  return {};
}

// ---- Effects ----------------------------------------------------------------------------------

bool inner_kind(EffectKind k) {
  // These kinds are stored as fill layers in e.fills; the remaining ones are entries of e.effects.
  // The choice of list, and of which elements may take the effect, follows from this.
  return k == EffectKind::InnerShadow || k == EffectKind::BackgroundBlur || k == EffectKind::InnerGlow ||
         k == EffectKind::Glass;
}

// Puts a new effect in its place: outer effects on top of the list, a background blur at the
// bottom of the fill stack, the other inner effects on top of it.
void place(doc::Element& e, props::stacks::EffectEntry entry) {
  // The held type, not a kind code, picks the list, so the caller may pass the outcome of a
  // conversion without knowing where it belongs.
  if (auto* fx = std::get_if<doc::Effect>(&entry)) {
    e.effects.push_back(std::move(*fx));
    return;
  }
  auto& layer = std::get<doc::FillLayer>(entry);
  if (layer.paint.is<P::BackgroundBlur>())
    e.fills.insert(e.fills.begin(), std::move(layer));
  else
    e.fills.push_back(std::move(layer));
}

EditorResult<void> add_effect(Session& s, const AddEffect& c, StateMap& before) {
  // Checked before the cast, so that a code outside 0 to 6 never becomes an EffectKind.
  if (c.kind > 6) return std::unexpected(EditorError::WrongValueKind{"effect kind"});
  const auto kind = static_cast<EffectKind>(c.kind);
  auto nodes = lookup_nodes(s, c.ids);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // Elements that cannot carry this effect are dropped without an error. If none remain, the
  // command succeeds and edits nothing.
  std::erase_if(*nodes, [&](uint64_t n) {
    const Kind k = s.index.nodes[n].kind;
    return inner_kind(kind) ? !has_inner_effects(k) : !has_outer_effects(k);
  });
  // An id listed twice would otherwise get the effect twice.
  const std::vector<uint64_t> targets = distinct(std::move(*nodes));
  const bool mixed = stacks_differ(s, targets, StackPart::Effects);
  // As many ids as an element can need at most: one for an implied fill and two for the new
  // effect.
  std::vector<doc::Id> fresh = layer_ids(s, 3 * targets.size());
  for (uint64_t n : targets) {
    std::vector<doc::Id> ids = take(fresh, 3);
    edit(s, before, n, [&](doc::Element& e) {
      std::vector<doc::Id> one{ids[0]};
      props::materialize_text_fill(e, &one);
      // When the selection's effects differ, both the outer and the inner ones go, and the new
      // effect stands alone. Ordinary paints in e.fills are kept.
      if (mixed) {
        e.effects.clear();
        erase_if(e.fills, [](const doc::FillLayer& l) { return is_effect_like(l.paint); });
      }
      place(e, props::stacks::default_effect(kind, ids[2], ids[1]));
    });
  }
  return {};
}

EditorResult<std::vector<std::pair<uint64_t, EffectSlot>>> slotted(const Session& s, std::span<const doc::Id> ids,
                                                                   const EffectSlot& slot) {
  auto nodes = lookup_nodes(s, ids);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // A repeated id is one target: the edit is made once per element.
  const std::vector<uint64_t> targets = distinct(std::move(*nodes));
  // Whether the given slot is inner or outer holds for all targets; the index is worked out for
  // each of them.
  return effect_slots(s, targets, is_inner(slot), slot.index);
}

// For an inner effect the index is a position in e.fills, not a rank among the effects, so it
// could also point at an ordinary paint. This check keeps the effect commands off such a row.
bool inner_at(const doc::Element& e, uint64_t i) { return i < e.fills.size() && is_effect_like(e.fills[i].paint); }

EditorResult<void> remove_effect(Session& s, const RemoveEffect& c, StateMap& before) {
  auto targets = slotted(s, c.ids, c.slot);
  if (!targets) return std::unexpected(std::move(targets.error()));
  for (const auto& [n, slot] : *targets) {
    edit(s, before, n, [&](doc::Element& e) {
      if (!is_inner(slot)) {
        if (slot.index < e.effects.size()) e.effects.erase(e.effects.begin() + slot.index);
        return;
      }
      if (!inner_at(e, slot.index)) return;
      e.fills.erase(e.fills.begin() + slot.index);
      // Removing the last inner effect can empty the fill list, which then needs the same clearing
      // as in remove_paint.
      if (e.fills.empty()) props::stacks::clear_stack(e, PaintStack{PaintStack::Fills{}});
    });
  }
  return {};
}

EditorResult<void> move_effect(Session& s, const MoveEffect& c, StateMap& before) {
  auto nodes = lookup_nodes(s, c.ids);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  // The two groups live in different lists, so a move across them is refused before an element is
  // touched.
  if (is_inner(c.from) != is_inner(c.to)) return std::unexpected(EditorError::NotAvailable{OUTER_INNER});
  const std::vector<uint64_t> targets = distinct(std::move(*nodes));
  const auto from = effect_slots(s, targets, is_inner(c.from), c.from.index);
  const auto to = effect_slots(s, targets, is_inner(c.to), c.to.index);
  for (size_t k = 0; k < targets.size(); ++k) {
    const uint16_t a = from[k].second.index;
    const uint16_t b = to[k].second.index;
    edit(s, before, targets[k], [&](doc::Element& e) {
      if (!is_inner(c.from)) {
        move_item(e.effects, a, b);
        return;
      }
      // Effects trade places among themselves while ordinary paints keep theirs. With [Blur,
      // Solid, Shadow, Glow] the positions are 0, 2, 3; moving 0 to 3 is rank 0 to rank 2, and
      // writing back gives [Shadow, Solid, Glow, Blur].
      std::vector<size_t> positions;
      for (size_t i = 0; i < e.fills.size(); ++i)
        if (is_effect_like(e.fills[i].paint)) positions.push_back(i);
      const auto ra = std::ranges::find(positions, a);
      const auto rb = std::ranges::find(positions, b);
      if (ra == positions.end() || rb == positions.end() || a == b) return;
      std::vector<doc::FillLayer> inner;
      inner.reserve(positions.size());
      // From here until the write-back the moved-from rows are hollow, so the checks that may
      // return have to stand above this line.
      for (size_t p : positions) inner.push_back(std::move(e.fills[p]));
      move_item(inner, static_cast<uint64_t>(ra - positions.begin()), static_cast<uint64_t>(rb - positions.begin()));
      for (size_t k2 = 0; k2 < positions.size(); ++k2) e.fills[positions[k2]] = std::move(inner[k2]);
    });
  }
  return {};
}

EditorResult<void> duplicate_effect(Session& s, const DuplicateEffect& c, StateMap& before) {
  auto targets = slotted(s, c.ids, c.slot);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // Two ids for each target: ids[1] for a copied fill layer and ids[0] for the effect parameters.
  std::vector<doc::Id> fresh = layer_ids(s, 2 * targets->size());
  for (const auto& [n, slot] : *targets) {
    std::vector<doc::Id> ids = take(fresh, 2);
    edit(s, before, n, [&](doc::Element& e) {
      const auto at = static_cast<std::ptrdiff_t>(slot.index) + 1;
      if (is_inner(slot)) {
        if (inner_at(e, slot.index)) e.fills.insert(e.fills.begin() + at, copy_fill(e.fills[slot.index], ids[1], ids[0]));
        return;
      }
      if (slot.index >= e.effects.size()) return;
      doc::Effect copy = e.effects[slot.index];
      // An outer effect has its id in its parameters; an ElementBlur has none to renew.
      if (doc::EffectParams* p = outer_params(copy); p && p->id) p->id = ids[0];
      e.effects.insert(e.effects.begin() + at, std::move(copy));
    });
  }
  return {};
}

EditorResult<void> set_effect_kind(Session& s, const SetEffectKind& c, StateMap& before) {
  if (c.kind > 6) return std::unexpected(EditorError::WrongValueKind{"effect kind"});
  const auto kind = static_cast<EffectKind>(c.kind);
  auto targets = slotted(s, c.ids, c.slot);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::vector<doc::Id> fresh = layer_ids(s, 3 * targets->size());
  for (const auto& [n, slot] : *targets) {
    std::vector<doc::Id> ids = take(fresh, 3);  // spare effect id, spare layer id, implied fill
    edit(s, before, n, [&](doc::Element& e) {
      // What is carried over to the new kind: shadows and glows fill `params`, blurs fill
      // `radius`, and glass leaves both empty.
      EffectKind current{};
      std::optional<doc::EffectParams> params;
      std::optional<double> radius;
      // Spare ids, used unless the old effect has ids of its own, which are kept below so that the
      // converted effect remains the same item.
      doc::Id effect_id = ids[2];
      doc::Id layer_id = ids[1];
      const bool inner = is_inner(slot);
      if (inner) {
        if (!inner_at(e, slot.index)) return;
        const doc::FillLayer& l = e.fills[slot.index];
        if (l.id) layer_id = *l.id;
        if (const auto* sh = l.paint.get_if<P::InnerShadow>()) {
          current = EffectKind::InnerShadow;
          params = sh->params;
        } else if (const auto* g = l.paint.get_if<P::InnerGlow>()) {
          current = EffectKind::InnerGlow;
          params = g->params;
        } else if (const auto* b = l.paint.get_if<P::BackgroundBlur>()) {
          current = EffectKind::BackgroundBlur;
          radius = b->radius;
        } else {
          // inner_at has let effect-like paints through alone, and the three other kinds are ruled
          // out above.
          current = EffectKind::Glass;
        }
      } else {
        if (slot.index >= e.effects.size()) return;
        const doc::Effect& fx = e.effects[slot.index];
        if (const auto* sh = fx.get_if<doc::Effect::Shadow>()) {
          current = EffectKind::DropShadow;
          params = sh->params;
        } else if (const auto* g = fx.get_if<doc::Effect::OuterGlow>()) {
          current = EffectKind::OuterGlow;
          params = g->params;
        } else if (const auto* b = fx.get_if<doc::Effect::ElementBlur>()) {
          // Both blur forms count as LayerBlur, so choosing that kind for an ElementBlur leaves it
          // unchanged.
          current = EffectKind::LayerBlur;
          radius = b->radius;
        } else {
          // Whatever the branches above do not match is taken as a LayerBlur and read without a
          // test. A further kind of Effect would need its own branch before this one.
          const auto* lb = fx.get_if<doc::Effect::LayerBlur>();
          current = EffectKind::LayerBlur;
          // A blur without a radius converts as if it had 4. Of its parameters just the id is
          // carried over, since `params` stays empty here.
          radius = lb->radius.value_or(4.0);
          if (lb->params.id) effect_id = *lb->params.id;
        }
        if (params && params->id) effect_id = *params->id;
      }
      // Converting to the same kind would rebuild the effect and could lose settings, so it ends
      // here.
      if (current == kind) return;
      // `params` and `radius` are copies, so the entry no longer depends on the old effect, which
      // the cases below overwrite or erase.
      auto entry = props::stacks::convert_effect(params, radius, kind, effect_id, layer_id);
      const bool to_inner = std::holds_alternative<doc::FillLayer>(entry);
      // Staying among the inner effects keeps the row, and also the layer's `off` and `blend`,
      // which the conversion is not given.
      if (inner && to_inner) {
        auto& layer = std::get<doc::FillLayer>(entry);
        doc::FillLayer& old = e.fills[slot.index];
        layer.off = old.off;
        layer.blend = old.blend;
        old = std::move(layer);
      } else if (!inner && !to_inner) {
        e.effects[slot.index] = std::move(std::get<doc::Effect>(entry));
      } else if (inner) {
        // Going from inner to outer changes lists: the old row is erased and the effect goes to
        // the end of e.effects, so its place in the order is not kept.
        e.fills.erase(e.fills.begin() + slot.index);
        if (e.fills.empty()) props::stacks::clear_stack(e, PaintStack{PaintStack::Fills{}});
        e.effects.push_back(std::move(std::get<doc::Effect>(entry)));
      } else {
        // In the other direction an implied text fill is made real before place adds the layer to
        // e.fills.
        e.effects.erase(e.effects.begin() + slot.index);
        std::vector<doc::Id> one{ids[0]};
        props::materialize_text_fill(e, &one);
        place(e, std::move(entry));
      }
    });
  }
  return {};
}

EditorResult<void> set_prop(Session& s, const SetProp& c, StateMap& before) {
  // The path is resolved for each id separately, as the same row or slot can have another index on
  // another element.
  auto paths = resolve_path(s, c.ids, c.path);
  if (!paths) return std::unexpected(std::move(paths.error()));
  std::vector<Triple> triples;
  triples.reserve(paths->size());
  for (auto& [id, path] : *paths) triples.emplace_back(id, std::move(path), c.value);
  // All targets go to set_props in one call, so it sees the whole selection together.
  return set_props(s, triples, before);
}

}  // namespace

// This list must name the same command types as the chain in run_stack_edit; a new stack command
// has to be added to both.
bool is_stack_edit(const Command& c) {
  return std::visit(
      [](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        return std::is_same_v<T, SetProp> || std::is_same_v<T, AddPaint> || std::is_same_v<T, RemovePaint> ||
               std::is_same_v<T, MovePaint> || std::is_same_v<T, SetPaint> || std::is_same_v<T, SetPaintKind> ||
               std::is_same_v<T, DuplicatePaint> || std::is_same_v<T, AddEffect> ||
               std::is_same_v<T, RemoveEffect> || std::is_same_v<T, MoveEffect> ||
               std::is_same_v<T, DuplicateEffect> || std::is_same_v<T, SetEffectKind>;
      },
      c.v);
}

// A command that is_stack_edit does not accept matches no branch and returns success with nothing
// changed, so that function is the test to make first.
EditorResult<void> run_stack_edit(Session& s, const Command& c, StateMap& before) {
  if (const auto* p = std::get_if<SetProp>(&c.v)) return set_prop(s, *p, before);
  if (const auto* p = std::get_if<AddPaint>(&c.v)) return add_paint(s, *p, before);
  // SetPaint and SetPaintKind share one handler: the first passes a pointer into the command and
  // no kind, the second a kind and a null paint.
  if (const auto* p = std::get_if<SetPaint>(&c.v))
    return set_paint(s, p->ids, p->index, p->stack, &p->paint, std::nullopt, before);
  if (const auto* p = std::get_if<SetPaintKind>(&c.v))
    return set_paint(s, p->ids, p->index, p->stack, nullptr, p->kind, before);
  if (const auto* p = std::get_if<MovePaint>(&c.v)) return move_paint(s, *p, before);
  if (const auto* p = std::get_if<RemovePaint>(&c.v)) return remove_paint(s, *p, before);
  if (const auto* p = std::get_if<DuplicatePaint>(&c.v)) return duplicate_paint(s, *p, before);
  if (const auto* p = std::get_if<AddEffect>(&c.v)) return add_effect(s, *p, before);
  if (const auto* p = std::get_if<RemoveEffect>(&c.v)) return remove_effect(s, *p, before);
  if (const auto* p = std::get_if<MoveEffect>(&c.v)) return move_effect(s, *p, before);
  if (const auto* p = std::get_if<DuplicateEffect>(&c.v)) return duplicate_effect(s, *p, before);
  if (const auto* p = std::get_if<SetEffectKind>(&c.v)) return set_effect_kind(s, *p, before);
  return {};
}

}  // namespace pelm::editor::command
