/*
 * Brings the layers of an instance to their master's values, leaving overridden categories alone.
 * sync_fields decides whether the top layer needs comparing and hands over to sync_tree, which
 * walks the tree with its own stack: it syncs a layer through sync_one, then pairs its children
 * with their sources through child_frames. Children are paired in order, so the tree must already
 * line up with its source. Where a parent's fixed size differs from its master's, the child is
 * synced from a re-placed copy of its source. Results for the caller gather in the shared FieldCx.
 */
#include "editor/component/sync.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>

#include "doc/bl/kind.h"
#include "editor/component/cats.h"
#include "editor/component/data.h"

namespace pelm::editor::component {

using doc::Element;
using K = doc::ElementKind;

namespace {

// Beyond this a re-placed coordinate or size means the master layer was degenerate.
constexpr double LIMIT = 1e9;

// Gives a size only when both axes are fixed. With one hugging axis there is none, and then
// children are not re-placed and no new size is reported.
std::optional<std::pair<double, double>> fixed_size(const Element& e) {
  if (!e.size) return std::nullopt;
  const auto* w = e.size->w.get_if<doc::Dim::Fixed>();
  const auto* h = e.size->h.get_if<doc::Dim::Fixed>();
  if (!w || !h) return std::nullopt;
  return std::pair{w->value, h->value};
}

// Rounds to four decimals. A value so large that the product overflows comes back unrounded, and a
// tiny negative such as -0.00001 becomes plain zero instead of minus zero.
double round4(double v) {
  const double r = std::round(v * 10000) / 10000;
  if (!std::isfinite(r)) return v;
  return r == 0 ? 0.0 : r;
}

// One axis: position p and length len in a parent that went from `was` to `now`.
std::pair<double, double> follow(doc::Pin pin, double p, double len, double was, double now) {
  // For a parent going from 100 to 160 and a child at 10 with length 20: Trailing moves it to 70,
  // Center to 40, Both stretches it to 80, and Scale gives position 16 and length 32.
  switch (pin) {
    case doc::Pin::Leading: break;
    case doc::Pin::Trailing: p += now - was; break;
    case doc::Pin::Center: p += (now - was) * 0.5; break;
    // Shrinking the parent by more than the child's length would give a negative length, so it
    // stops at 0.
    case doc::Pin::Both: len = std::max(len + now - was, 0.0); break;
    case doc::Pin::Scale:
      // A parent of length 0 has no ratio to scale by; position and length then stay.
      if (was > 0) len = now * len / was, p = now * p / was;
      break;
  }
  return {round4(p), round4(len)};
}

bool in_range(double v) { return std::isfinite(v) && std::abs(v) <= LIMIT; }

// Whether the layer leaves its children where they are put: not a hugging group, not a flow.
bool places_freely(const Element& l) {
  if (l.kind.is<K::Group>()) {
    // A group hugs if it has no size or hugs on both axes; a single fixed axis is enough to make
    // it place its children freely.
    const bool hugs = !l.size || (l.size->w.is<doc::Dim::Hug>() && l.size->h.is<doc::Dim::Hug>());
    if (hugs) return false;
  }
  return !doc::bl::lays_out_flow(l);
}

// Categories that can change without a new layout. sync_one takes a layer off the paint-only list
// as soon as a category outside this set is applied.
constexpr Cats PAINT = Cats(Category::Fills) | Category::Strokes | Category::RectangleData | Category::Name |
                       Category::Effects | Category::Opacity | Category::CircleData;

// Runs when a layer and its source disagree on being an instance. The source's values win, so the
// ParentData override goes from both places that can record it; one left behind would still mark
// the category as the layer's own.
void take_switch(Element& e, const Element& s) {
  const auto& at = component_of(s).at;
  if (at) {
    e.rare.mut().component.mut().at = at;
  } else if (component_of(e).at) {
    // The value and its entry among the element's keys are removed together.
    e.rare.mut().component.mut().at.reset();
    static constexpr std::array<std::string_view, 1> AT{"at"};
    remove_keys(e, AT);
  }
  const doc::ComponentProps& c = component_of(e);
  if (c.ov && overridden(e).has(Category::ParentData)) {
    auto& ov = e.rare.mut().component.mut().ov;
    *ov = without_overrides(*ov, Category::ParentData);
    // An emptied list becomes absent, the same state as a layer that never had overrides.
    if (ov->empty()) ov.reset();
  }
  if (c.mref && !c.mref->second.empty()) {
    auto& names = e.rare.mut().component.mut().mref->second;
    names = without_overrides(names, Category::ParentData);
  }
}

}  // namespace

std::optional<Element> replaced(const Element& g, double w, double h, double w2, double h2) {
  // With both pins Leading, a resized parent moves nothing.
  if (!g.pin || (g.pin->first == doc::Pin::Leading && g.pin->second == doc::Pin::Leading)) return std::nullopt;
  if (!g.position) return std::nullopt;
  const auto* px = g.position->x.get_if<doc::Coord::Value>();
  const auto* py = g.position->y.get_if<doc::Coord::Value>();
  const auto size = fixed_size(g);
  if (!px || !py || !size) return std::nullopt;
  // Position and length are accepted or refused as a pair, separately for each axis. Scaling a
  // length of 500 from a parent of 0.0001 to 1000 gives 5 billion, over the limit, so that axis
  // keeps both old values.
  auto axis = [](doc::Pin pin, double p, double len, double was, double now) {
    const auto [np, nl] = follow(pin, p, len, was, now);
    return in_range(np) && in_range(nl) ? std::pair{np, nl} : std::pair{p, len};
  };
  const auto [x, wl] = axis(g.pin->first, px->value, size->first, w, w2);
  const auto [y, hl] = axis(g.pin->second, py->value, size->second, h, h2);
  Element out = g.shallow_clone();
  out.position = doc::Position{doc::Coord::Value{x}, doc::Coord::Value{y}};
  out.size->w = doc::Dim::Fixed{wl};
  out.size->h = doc::Dim::Fixed{hl};
  return out;
}

void sync_one(Element& l, const Element& s, bool inside, FieldCx& cx) {
  const Cats open = ALL_CATS.minus(overridden(l));
  // What differs, less what the layer overrides; the rest is left untouched.
  Cats apply = differing(l, s, inside) & open;
  bool flip = false, slot_change = false;
  if (inside) {
    flip = l.kind.is<K::Instance>() != s.kind.is<K::Instance>();
    // Added even when overridden: the kinds differ, so the layer has to take the source's.
    // take_switch then drops that override.
    if (flip) apply |= Category::ParentData;
    slot_change = component_of(l).slot != component_of(s).slot;
  }
  if (apply.empty() && !slot_change) return;
  // Read before the state is entered below, because afterwards the id would be found for any
  // layer.
  const bool known = cx.before_states.contains(l.id);
  if (cx.paint_only) {
    // A layer with an earlier before-state may already have changed in more than paint, so it
    // leaves the list even if this change only repaints.
    if (known || slot_change || flip || !apply.minus(PAINT).empty()) cx.paint_only->erase(l.id);
    else cx.paint_only->insert(l.id);
  }
  // Must come before the edit, or undo would record the new values as the old ones.
  if (!known) session::enter(cx.before_states, l);
  if (slot_change && component_of(s).slot) cx.new_slots.push_back(l.id);
  cx.structure_changed |= slot_change || flip;
  l.edit([&](Element& e) {
    copy(e, s, apply, inside);
    if (flip) take_switch(e, s);
    if (slot_change) e.rare.mut().component.mut().slot = component_of(s).slot;
  });
  // The size is read after the edit, so the caller gets the new one.
  if (apply.has(Category::LayoutBehavior))
    if (const auto size = fixed_size(l)) cx.new_sizes[l.id] = *size;
  cx.synced.push_back(l.id);
}

namespace {

// Values and children can come from different elements, as with a nested instance that shows
// another master. The made copy lives on the heap, so the fields pointer into it stays valid when
// the frame is moved.
struct Frame {
  Element* layer;
  const Element* fields;
  const Element* children;
  std::unique_ptr<Element> made;  // the fields element, when it is a made copy
  bool slot;
  bool inside;
  bool dirty;
};

// The frames of the layer's mirrored children, in child order.
void child_frames(Frame& f, FieldCx& cx, const Sources& sources, std::vector<Frame>& out) {
  Element& l = *f.layer;
  const auto master_size = fixed_size(*f.children);
  const auto own_size = fixed_size(l);
  // If either size is not fixed on both axes, the layer counts as not resized.
  const bool resized = master_size && own_size && *master_size != *own_size;
  const bool freely = resized && places_freely(l);
  const std::vector<MirrorChild> s = source_children(*f.children);
  // This position only moves forward. For source keys 2, 4 and children 4, 2, the first child
  // matches, then the search for 2 runs off the end and the remaining children are skipped.
  size_t at = 0;
  for (Element& child : l.children) {
    const auto key = mref_id(child);
    if (!key) continue;
    while (at < s.size() && s[at].key != *key) ++at;
    if (at == s.size()) break;
    const Element& src = *s[at].child;
    // Below a dirty layer everything is dirty. A clean child that has children is still visited,
    // since a dirty key may lie deeper.
    const bool dirty = f.dirty || !cx.dirty_keys || cx.dirty_keys->contains(*key);
    // A clean childless layer has nothing to sync below it, whatever its source holds.
    if (!dirty && child.children.empty()) continue;
    Frame next{&child, &src, &src, nullptr, component_of(src).slot, true, dirty};
    // The replacement supplies the children. The values are a copy of the usual source with the
    // replacement's root categories laid over it, made only for a dirty layer because a clean one
    // never reads them.
    if (auto e = sources.find(child.id); e != sources.end()) {
      next.children = &e->second;
      if (dirty) {
        next.made = std::make_unique<Element>(src.shallow_clone());
        copy(*next.made, e->second, ROOT_MASK, false);
        next.fields = next.made.get();
      }
    }
    // A flow positions its own children, so there only absolutely placed ones are moved. A child
    // that overrides its layout keeps it.
    if (resized && dirty && !overridden(child).has(Category::LayoutBehavior) && (freely || src.flags.abs)) {
      if (auto moved = replaced(*next.fields, master_size->first, master_size->second, own_size->first,
                                own_size->second)) {
        // The re-placed copy is already a separate element, so it can replace an earlier made copy
        // that it was built from.
        next.made = std::make_unique<Element>(std::move(*moved));
        next.fields = next.made.get();
      }
    }
    out.push_back(std::move(next));
  }
}

}  // namespace

void sync_tree(Element& layer, const Element& fields, const Element& children, bool slot, bool inside, bool dirty,
               FieldCx& cx, const Sources& sources) {
  std::vector<Frame> stack;
  stack.push_back(Frame{&layer, &fields, &children, nullptr, slot, inside, dirty});
  std::vector<Frame> kids;
  while (!stack.empty()) {
    Frame f = std::move(stack.back());
    stack.pop_back();
    // The layer comes before its children because child_frames compares its updated size with the
    // master's.
    if (f.dirty) sync_one(*f.layer, *f.fields, f.inside, cx);
    if (f.inside && f.slot) continue;  // slot content is the instance's own
    kids.clear();
    child_frames(f, cx, sources, kids);
    // Pushed last to first, so that they are popped in child order and the synced list runs parent
    // first, then children in order.
    for (size_t i = kids.size(); i-- > 0;) stack.push_back(std::move(kids[i]));
  }
}

void sync_fields(Element& instance, const Element& source, bool inside, FieldCx& cx, const Sources& sources) {
  // The key tested is the source's, not the instance's. A clean top layer is not synced itself,
  // but the walk still goes on below it.
  const bool dirty = !cx.dirty_keys || cx.dirty_keys->contains(key_of(source));
  sync_tree(instance, source, source, component_of(source).slot, inside, dirty, cx, sources);
}

}  // namespace pelm::editor::component
