// Comparing and copying the property groups of override categories.
#include <algorithm>

#include "doc/model/record.h"
#include "editor/component/cats.h"

namespace pelm::editor::component {

using K = doc::ElementKind;
using doc::Element;
using doc::same;

namespace {

bool keyed(const Element& e, std::string_view key) {
  return std::ranges::find(e.keys, key) != e.keys.end();
}

// Null for every kind but a vector, so callers use it as the kind test too.
const doc::VectorNetwork* network(const Element& e) {
  const auto* v = e.kind.get_if<K::Vector>();
  return v ? &*v->network : nullptr;
}

// The network apart from its region fills.
bool same_shape(const doc::VectorNetwork& a, const doc::VectorNetwork& b) {
  return same(a.icon, b.icon) && same(a.nodes, b.nodes) && same(a.edges, b.edges) && a.closed == b.closed &&
         same(a.regions, b.regions) && a.no_regions == b.no_regions;
}

// Presence and each dimension; the fill extent is the layout's, not the layer's own.
bool same_size(const std::optional<doc::Size>& a, const std::optional<doc::Size>& b) {
  // Two absent sizes are equal; one absent size is a difference.
  if (!a || !b) return !a && !b;
  return same(a->w, b->w) && same(a->h, b->h);
}

bool kind_changed(const Element& a, const Element& m) { return a.kind.index() != m.kind.index(); }

// An absent flip reads as unflipped on both axes, so it compares equal to a stored {false, false}.
std::pair<bool, bool> flips(const Element& e) { return e.flip.value_or(std::pair{false, false}); }

// Both elements must be instances, as the kind pointers are dereferenced unchecked; compare tests
// that first.
bool same_instance_ref(const Element& a, const Element& m) {
  const auto* x = a.kind.get_if<K::Instance>();
  const auto* y = m.kind.get_if<K::Instance>();
  return same(*x->instance, *y->instance) && same(a.rare->component->at, m.rare->component->at);
}

// A top instance differs when it has no embedded head, or when its first head is not the text
// parent_spec gives for the master. copy_parent_data writes exactly that text, so the difference
// is gone after a copy.
bool top_head_differs(const Element& a, const Element& m) {
  const auto* inst = a.kind.get_if<K::Instance>();
  if (!inst) return false;
  const auto& heads = inst->instance->embed_extra;
  return heads.empty() || heads.front().text != parent_spec(m.kind);
}

bool either_container(const Element& a, const Element& m) {
  return is_container(a.kind) || is_container(m.kind);
}

bool same_auto_layout(const Element& a, const Element& m) {
  const auto* x = a.kind.get_if<K::AutoLayout>();
  const auto* y = m.kind.get_if<K::AutoLayout>();
  // Two different kinds are a kind change, not an auto-layout difference.
  const bool kinds = !x || !y || same(*x->layout, *y->layout);
  return kinds && same(a.rare->al_patch, m.rare->al_patch);
}

// One bit per compared row of the table of categories.
Cats compare(const Element& a, const Element& m, bool inside) {
  const doc::ElementRare& ra = *a.rare;
  const doc::ElementRare& rm = *m.rare;
  const bool kinds = inside && kind_changed(a, m);
  // Needed only when the kinds differ: the kind change is then charged to this one category, the
  // same one copy looks for before it replaces the kind.
  const Category kind_cat = kind_category(m.kind, a.kind);
  Cats out;
  auto mark = [&](Category c, bool differs) {
    if (differs) out |= c;
  };
  const auto *na = network(a), *nm = network(m);
  // Listing "f" in just one key order counts as a difference even when the fills are equal. Region
  // fills belong here rather than to VectorPath, and a network on one side only also marks the
  // row.
  mark(Category::Fills, !same(a.fills, m.fills) || keyed(a, "f") != keyed(m, "f") ||
                            (inside && ((!na) != (!nm) || (na && nm && !same(na->region_fills, nm->region_fills)))));
  mark(Category::Strokes, !same(a.strokes, m.strokes) || !same(ra.caps, rm.caps) || keyed(a, "st") != keyed(m, "st"));
  if (inside) {
    const auto *ta = a.kind.get_if<K::Text>(), *tm = m.kind.get_if<K::Text>();
    // Spans and text sizing count as soon as either element is text, whereas the style can be
    // compared only when both are.
    const bool text_rest = !same(a.spans, m.spans) || !same(ra.text_sizing, rm.text_sizing);
    mark(Category::TextData, (ta && tm && (!same(*ta->style, *tm->style) || text_rest)) ||
                                 (kinds && kind_cat == Category::TextData) || ((ta || tm) && text_rest));
    // The path is left out between two texts or two instances; any other pair of kinds compares
    // it.
    const bool paths = !(ta && tm) && !(a.kind.is<K::Instance>() && m.kind.is<K::Instance>());
    mark(Category::VectorPath, (na && nm && !same_shape(*na, *nm)) || (paths && !same(ra.path, rm.path)) ||
                                   (kinds && kind_cat == Category::VectorPath));
    mark(Category::Rotation, !same(ra.rotation, rm.rotation) || !same(ra.skew, rm.skew));
    mark(Category::FlipH, flips(a).first != flips(m).first);
    mark(Category::FlipV, flips(a).second != flips(m).second);
    mark(Category::Visible, a.flags.hidden != m.flags.hidden || ra.flags_off.hidden != rm.flags_off.hidden);
    mark(Category::Name, a.name != m.name);
  }
  // The radius belongs to exactly one category: ParentData when either element is a container,
  // RectangleData otherwise.
  const bool container = either_container(a, m);
  mark(Category::RectangleData, !container && !same(a.radius, m.radius));
  const bool instances = a.kind.is<K::Instance>() && m.kind.is<K::Instance>();
  mark(Category::ParentData,
       (!inside && top_head_differs(a, m)) || (inside && instances && !same_instance_ref(a, m)) ||
           (kinds && kind_cat == Category::ParentData) || (container && !same(a.radius, m.radius)) ||
           a.flags.clip != m.flags.clip || a.flags.isolate != m.flags.isolate ||
           ra.flags_off.clip != rm.flags_off.clip || ra.flags_off.isolate != rm.flags_off.isolate ||
           !same_auto_layout(a, m));
  // For the top element only size and limits count; its position, pin and abs flag may differ from
  // the master's without marking anything.
  mark(Category::LayoutBehavior,
       !same_size(a.size, m.size) || !same(ra.min, rm.min) || !same(ra.max, rm.max) ||
           (inside && (!same(a.position, m.position) || !same(a.pin, m.pin) || a.flags.abs != m.flags.abs ||
                       ra.flags_off.abs != rm.flags_off.abs)));
  mark(Category::Effects, !same(a.effects, m.effects));
  mark(Category::Opacity, !same(a.opacity, m.opacity));
  mark(Category::CircleData, !same(ra.arc, rm.arc) || !same(ra.ratio, rm.ratio));
  mark(Category::ConstrainProportions,
       a.flags.constrain != m.flags.constrain || ra.flags_off.constrain != rm.flags_off.constrain);
  mark(Category::DesignSystem, !same(ra.ds, rm.ds));
  return out;
}

}  // namespace

// For a top element compare already skips the rows that apply inside only; ROOT_MASK, which lacks
// bits 3 to 6 and 11, holds the result to the root categories.
Cats differing(const Element& a, const Element& m, bool inside) {
  const Cats out = compare(a, m, inside);
  return inside ? out : out & ROOT_MASK;
}

namespace {

void copy_kind(Element& a, const Element& m) {
  a.kind = m.kind;
  // An instance's "at" is kept in the component block, not in the kind, so it has to be carried
  // over separately.
  if (m.kind.is<K::Instance>()) a.rare.mut().component.mut().at = m.rare->component->at;
}

void copy_flip(Element& a, const Element& m, Cats cats) {
  const bool h = cats.has(Category::FlipH), v = cats.has(Category::FlipV);
  // With both axes requested the master's optional is taken as it is, including its absence.
  if (h && v) {
    a.flip = m.flip;
    return;
  }
  const auto mine = flips(a), theirs = flips(m);
  // Each axis is chosen alone: with the layer at {true, false}, the master at {false, true} and
  // only FlipH requested, the result is {false, false}.
  const std::pair<bool, bool> next{h ? theirs.first : mine.first, v ? theirs.second : mine.second};
  // A layer without a flip stays without one instead of gaining a stored {false, false}.
  if (!a.flip && !next.first && !next.second) return;
  a.flip = next;
}

void copy_size(Element& a, const Element& m) {
  std::optional<doc::Size> next = m.size;
  // The extent is meaningful here only beside a fill dimension. Without one it is dropped; with
  // one the layer's own extent, if present, wins over the master's, matching same_size, which
  // ignores extents.
  if (next) {
    const bool fill = next->w.is<doc::Dim::Fill>() || next->h.is<doc::Dim::Fill>();
    if (!fill) next->ext = std::nullopt;
    else if (a.size && a.size->ext) next->ext = a.size->ext;
  }
  a.size = std::move(next);
}

// Copies one rare field, without making a block when neither element has one.
template <class T>
void rare_copy(Element& a, const Element& m, T doc::ElementRare::*field) {
  // Both blocks must be missing to skip: a block on the layer alone may still hold a value that
  // has to be replaced.
  if (!a.rare.stored() && !m.rare.stored()) return;
  a.rare.mut().*field = (*m.rare).*field;
}

void copy_parent_data(Element& a, const Element& m, bool inside, bool container) {
  // The top element stays an instance and takes over the master's layout only as an embedded head.
  // Inside, an instance facing an instance takes the whole reference, along with its "at".
  if (!inside) {
    if (auto* inst = a.kind.get_if<K::Instance>()) {
      inst->instance->embedded = true;
      inst->instance->embed_extra = {doc::RawArg{parent_spec(m.kind)}};
    }
  } else if (auto* inst = a.kind.get_if<K::Instance>(); inst && m.kind.is<K::Instance>()) {
    *inst->instance = *m.kind.get_if<K::Instance>()->instance;
    if (a.rare.stored() || m.rare.stored()) a.rare.mut().component.mut().at = m.rare->component->at;
  }
  if (container) a.radius = m.radius;
  a.flags.clip = m.flags.clip;
  a.flags.isolate = m.flags.isolate;
  if (a.rare.stored() || m.rare.stored()) {
    a.rare.mut().flags_off.clip = m.rare->flags_off.clip;
    a.rare.mut().flags_off.isolate = m.rare->flags_off.isolate;
  }
  // Layout contents can be copied only between two auto layouts; the patch below is copied for any
  // kinds.
  if (auto* al = a.kind.get_if<K::AutoLayout>(); al && m.kind.is<K::AutoLayout>())
    *al->layout = *m.kind.get_if<K::AutoLayout>()->layout;
  rare_copy(a, m, &doc::ElementRare::al_patch);
}

}  // namespace

void copy(Element& a, const Element& m, Cats cats, bool inside) {
  // The kind goes first because the steps below test a.kind to decide what they may copy. The
  // category has to be worked out before that, while the two kinds still differ.
  if (inside && kind_changed(a, m) && cats.has(kind_category(m.kind, a.kind))) copy_kind(a, m);
  // Taken after the kind copy: a frame layer that has just become its master's text is no
  // container any more, so its radius now goes with RectangleData.
  const bool container = either_container(a, m);
  for (Category c : cats.iter()) {
    switch (c) {
      case Category::Fills:
        a.fills = m.fills;
        // Region fills are copied only between two vectors, the network's shape being left to
        // VectorPath.
        if (network(a) && network(m))
          a.kind.get_if<K::Vector>()->network->region_fills = network(m)->region_fills;
        // Key listing is part of the comparison, so it must be aligned too or the layer would
        // still differ in Fills.
        mirror_key(a, m.keys, "f");
        break;
      case Category::Strokes:
        a.strokes = m.strokes;
        rare_copy(a, m, &doc::ElementRare::caps);
        mirror_key(a, m.keys, "st");
        break;
      case Category::TextData:
        if (!inside) break;
        if (auto* t = a.kind.get_if<K::Text>(); t && m.kind.is<K::Text>())
          *t->style = *m.kind.get_if<K::Text>()->style;
        a.spans = m.spans;
        rare_copy(a, m, &doc::ElementRare::text_sizing);
        break;
      case Category::Rotation:
        if (!inside) break;
        rare_copy(a, m, &doc::ElementRare::rotation);
        rare_copy(a, m, &doc::ElementRare::skew);
        break;
      case Category::FlipH:
      case Category::FlipV:
        // The whole set is passed, not the current category, so copy_flip sees both axes at once.
        // When both are set it runs twice with the same result.
        if (inside) copy_flip(a, m, cats);
        break;
      case Category::Visible:
        if (!inside) break;
        a.flags.hidden = m.flags.hidden;
        if (a.rare.stored() || m.rare.stored()) a.rare.mut().flags_off.hidden = m.rare->flags_off.hidden;
        break;
      case Category::VectorPath:
        if (!inside) break;
        if (auto* n = a.kind.get_if<K::Vector>(); n && network(m)) {
          // Assigning the network replaces its region fills as well. They are set aside and put
          // back unless Fills is being copied too, so an overridden fill survives a change of
          // shape.
          auto regions = std::move(n->network->region_fills);
          *n->network = *network(m);
          if (!cats.has(Category::Fills)) n->network->region_fills = std::move(regions);
        }
        rare_copy(a, m, &doc::ElementRare::path);
        break;
      case Category::RectangleData:
        // A container's radius is left to ParentData, as in compare.
        if (!container) a.radius = m.radius;
        break;
      case Category::ParentData:
        copy_parent_data(a, m, inside, container);
        break;
      case Category::LayoutBehavior:
        copy_size(a, m);
        rare_copy(a, m, &doc::ElementRare::min);
        rare_copy(a, m, &doc::ElementRare::max);
        // The top element takes the master's size and limits but keeps its own placement.
        if (!inside) break;
        a.position = m.position;
        a.pin = m.pin;
        a.flags.abs = m.flags.abs;
        if (a.rare.stored() || m.rare.stored()) a.rare.mut().flags_off.abs = m.rare->flags_off.abs;
        // compare has no row for this field, so a difference in it alone marks nothing; it just
        // follows the placement.
        rare_copy(a, m, &doc::ElementRare::ext);
        break;
      case Category::Name:
        if (inside) a.name = m.name;
        break;
      case Category::Effects:
        a.effects = m.effects;
        break;
      case Category::Opacity:
        a.opacity = m.opacity;
        break;
      case Category::CircleData:
        rare_copy(a, m, &doc::ElementRare::arc);
        rare_copy(a, m, &doc::ElementRare::ratio);
        break;
      case Category::ConstrainProportions:
        a.flags.constrain = m.flags.constrain;
        if (a.rare.stored() || m.rare.stored()) a.rare.mut().flags_off.constrain = m.rare->flags_off.constrain;
        break;
      case Category::DesignSystem:
        rare_copy(a, m, &doc::ElementRare::ds);
        break;
    }
  }
  // Runs after the loop so that a rotation copied there already counts. If only LayoutBehavior is
  // copied and the layer keeps a rotation of its own, the rotations differ and the layer's obb
  // stays.
  if (inside && (cats.has(Category::Rotation) || cats.has(Category::LayoutBehavior)) &&
      same(a.rare->rotation, m.rare->rotation))
    rare_copy(a, m, &doc::ElementRare::obb);
}

}  // namespace pelm::editor::component
