/*
 * Copies, writes back, compares and measures the own fields of single elements. Copies are made
 * without children, and `write` puts such a state back around the children the live element
 * already has. `same_content` compares a prefix of the field list, while the layout and index
 * comparisons pick out their fields by hand, so a new field that affects layout has to be added
 * there. The byte estimate sums small overloads per element and walks the tree with its own work
 * list, so depth does not use up the call stack.
 */
#include "editor/session/state.h"

#include <tuple>
#include <utility>
#include <vector>

#include "editor/session/kind.h"

namespace pelm::editor::session {
namespace {

using doc::Element;

// The own fields of an element that are content: all but the retained row source (row text,
// continuation lines, their positions) and the edited mark, which close the field list.
constexpr size_t CONTENT_FIELDS = Element::OWN_FIELDS.size() - 4;
// These tie the count to the order of the field list: adding, removing or moving a field among the
// last four stops the build, while a field added earlier becomes content by itself.
static_assert(Element::OWN_FIELDS[CONTENT_FIELDS] == "source");
static_assert(Element::OWN_FIELDS[CONTENT_FIELDS + 1] == "inner_lines");
static_assert(Element::OWN_FIELDS[CONTENT_FIELDS + 2] == "inner_line_pos");
static_assert(Element::OWN_FIELDS[CONTENT_FIELDS + 3] == "edited");

template <size_t... I, class T>
bool same_prefix(const T& a, const T& b, std::index_sequence<I...>) {
  // The fold stops at the first pair that differs.
  return (doc::same(std::get<I>(a), std::get<I>(b)) && ...);
}

// Absent axes and an empty list both count as not declared.
bool declares_axes(const Element& el) {
  const auto& axes = el.rare->component->axes;
  return axes && !axes->empty();
}

// ---- element_bytes -----------------------------------------------------------------------------

constexpr uint64_t OVERHEAD = 16;

// Goes by length rather than capacity, so equal texts count the same: "card" gives 4 + 16 = 20.
uint64_t text_bytes(const std::string& s) {
  return s.empty() ? 0 : s.size() + OVERHEAD;
}
uint64_t text_bytes(const std::optional<std::string>& s) {
  return s ? text_bytes(*s) : 0;
}
uint64_t text_bytes(const doc::OptBox<std::string>& s) {
  return s ? text_bytes(*s) : 0;
}
uint64_t text_bytes(const doc::OptText& s) { return s ? sizeof(uint32_t) + s->size() + OVERHEAD : 0; }
// A short text sits in place; a longer one has a block with its length.
uint64_t text_bytes(const doc::OptShortText& s) {
  // With an 8-byte `size_t`, 14 characters count 0 and 15 count 8 + 15 + 16 = 39.
  return s && s->size() >= 15 ? sizeof(size_t) + s->size() + OVERHEAD : 0;
}
// One block: a 24-byte head, then each word with a length byte.
uint64_t keys_bytes(const doc::KeyList& keys) {
  if (keys.empty()) return 0;
  uint64_t n = 24 + OVERHEAD;
  // The words "p" and "ab" give 24 + 16 + (1 + 1) + (1 + 2) = 45.
  for (std::string_view k : keys) n += 1 + k.size();
  return n;
}

template <class List>
uint64_t list_head(const List& l) {
  using T = std::remove_cvref_t<decltype(*l.begin())>;
  // Covers the elements in place plus one block; whatever the elements themselves own is added by
  // the caller.
  return l.empty() ? 0 : l.size() * sizeof(T) + OVERHEAD;
}

uint64_t strings_bytes(const auto& l) {
  uint64_t n = list_head(l);
  for (const std::string& s : l) n += text_bytes(s);
  return n;
}

uint64_t paint_bytes(const doc::Paint& p) {
  return p.visit(
      [](const auto& c) -> uint64_t {
        using C = std::remove_cvref_t<decltype(c)>;
        // Gradients are recognised by having `stops` rather than by type, so another paint with
        // that member is counted without a change here.
        if constexpr (requires { c.stops; }) {
          return list_head(c.stops);
        } else if constexpr (std::is_same_v<C, doc::Paint::Image>) {
          return text_bytes(c.fill.src) + text_bytes(c.fill.original) +
                 text_bytes(c.fill.opacity_token);
        } else if constexpr (std::is_same_v<C, doc::Paint::Motion>) {
          return text_bytes(c.fill.src);
        } else if constexpr (std::is_same_v<C, doc::Paint::Shader>) {
          uint64_t n = text_bytes(c.shader.head) + list_head(c.shader.colors) +
                       list_head(c.shader.params) + strings_bytes(c.shader.flags);
          // `list_head` has counted the pairs in place; this adds the text they own. The flags
          // need no such loop because `strings_bytes` does both.
          for (const auto& [k, v] : c.shader.params) n += text_bytes(k) + text_bytes(v);
          return n;
        } else {
          // Such a paint owns nothing further: its size is already part of the layer or span that
          // holds it.
          return 0;
        }
      });
}

uint64_t layers_bytes(const auto& layers) {
  uint64_t n = list_head(layers);
  for (const auto& l : layers) n += paint_bytes(l.paint) + text_bytes(l.alias);
  return n;
}

uint64_t kind_bytes(const doc::ElementKind& k) {
  if (const auto* t = k.get_if<doc::ElementKind::Text>())
    return text_bytes(t->style->content) + text_bytes(t->style->typography);
  if (const auto* v = k.get_if<doc::ElementKind::Vector>()) {
    const doc::VectorNetwork& net = *v->network;
    uint64_t n = list_head(net.nodes) + list_head(net.edges) + list_head(net.regions) +
                 list_head(net.region_fills);
    // The edge list of each region and the layers of each fill entry are blocks of their own,
    // beyond the four outer lists.
    for (const auto& r : net.regions) n += list_head(r.edges);
    for (const auto& [region, fills] : net.region_fills) n += layers_bytes(fills);
    return n;
  }
  return 0;
}

uint64_t own_bytes(const Element& e) {
  // The rare fields can be read whether or not they are stored, but their block counts only when
  // it exists.
  uint64_t n = sizeof(Element) + (e.rare.stored() ? sizeof(doc::ElementRare) : 0) + text_bytes(e.name) +
               text_bytes(e.rare->handle) + text_bytes(e.rare->path) + text_bytes(e.rare->comment) +
               text_bytes(e.source) + kind_bytes(e.kind);
  n += layers_bytes(e.fills) + layers_bytes(e.strokes) + list_head(e.effects);
  n += list_head(e.spans);
  for (const doc::Span& s : e.spans) {
    n += text_bytes(s.text) + text_bytes(s.link);
    if (s.paint) n += paint_bytes(*s.paint);
  }
  // `list_head(e.children)` counts one slot per child, and `element_bytes` adds each child's own
  // bytes when it visits it. The expected sums in the tests include both.
  n += keys_bytes(e.keys) + strings_bytes(e.rare->comments_before) +
       strings_bytes(e.rare->continuation_comments) + strings_bytes(e.rare->inner_lines) +
       list_head(e.rare->inner_line_pos) + list_head(e.children);
  return n;
}

}  // namespace

Element shallow(const Element& el) {
  return el.shallow_clone();
}

State boxed(const Element& el) {
  return std::make_unique<Element>(el.shallow_clone());
}

Element shallow_unsourced(const Element& el) {
  Element copy = el.shallow_clone();
  copy.source.reset();
  // `mut()` would create the rare block for an element that has none, so it is called only when
  // one is stored.
  if (copy.rare.stored()) {
    copy.rare.mut().inner_lines.clear();
    copy.rare.mut().inner_line_pos.clear();
  }
  return copy;
}

bool enter(StateMap& map, const Element& el) {
  auto [it, added] = map.try_emplace(el.id);
  // The copy is made only once the id proves new, so a repeated id costs a lookup and leaves the
  // first state alone.
  if (added) it->second = boxed(el);
  return added;
}

void write(Element& target, const Element& state) {
  // The assignment below replaces the whole element, child list included, so the children are
  // moved out first. Moving the vector hands over its buffer, and pointers to the children stay
  // valid.
  std::vector<Element> children = std::move(target.children);
  target = state.shallow_clone();
  target.children = std::move(children);
}

bool same_content(const Element& a, const Element& b) {
  return same_prefix(a.own_fields(), b.own_fields(), std::make_index_sequence<CONTENT_FIELDS>{});
}

bool same_layout_inputs(const Element& a, const Element& b) {
  using doc::same;
  if (!(same(a.kind, b.kind) && same(a.position, b.position) && same(a.size, b.size) &&
        same(a.rare->min, b.rare->min) && same(a.rare->max, b.rare->max) && same(a.rare->rotation, b.rare->rotation) &&
        same(a.flip, b.flip) && same(a.flags, b.flags) && same(a.rare->flags_off, b.rare->flags_off) &&
        same(a.spans, b.spans) && same(a.rare->ds, b.rare->ds) && same(a.rare->text_sizing, b.rare->text_sizing) &&
        same(a.rare->al_patch, b.rare->al_patch) && same(a.rare->ext, b.rare->ext) && same(a.rare->skew, b.rare->skew)))
    return false;
  // A master can get VARIANT_SET from a child's variant values. States have no children, so
  // without the mask a live master could differ from its own state.
  const uint8_t mask = static_cast<uint8_t>(~Comp::VARIANT_SET);
  if ((Comp::of(a).bits & mask) != (Comp::of(b).bits & mask)) return false;
  // Only whether axes are declared matters here; a change from one non-empty list to another
  // passes as equal.
  return declares_axes(a) == declares_axes(b);
}

bool is_pinned(const Element& el) {
  return el.pin && !(el.pin->first == doc::Pin::Leading && el.pin->second == doc::Pin::Leading);
}

bool same_index_inputs(const Element& a, const Element& b) {
  // For the oriented box only its presence counts, so new corner values alone compare equal. An
  // absent variant and an empty one differ.
  return a.rare->obb.has_value() == b.rare->obb.has_value() && is_pinned(a) == is_pinned(b) &&
         doc::same(a.rare->component->variant, b.rare->component->variant);
}

uint64_t element_bytes(const Element& el) {
  // A reused per-thread work list: no allocation once it has grown to the tree's widest front.
  thread_local std::vector<const Element*> stack;
  // The list outlives the call, so it is emptied before use.
  stack.clear();
  stack.push_back(&el);
  uint64_t total = 0;
  while (!stack.empty()) {
    // The pointer is copied out before the pop, since pushing the children may reallocate the
    // list.
    const Element* e = stack.back();
    stack.pop_back();
    total += own_bytes(*e);
    for (const Element& c : e->children) stack.push_back(&c);
  }
  return total;
}

}  // namespace pelm::editor::session
