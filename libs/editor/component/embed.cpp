/*
 * Builds the content of an instance from its master and applies override rows to the layers inside
 * it. A row's key list drives both halves of the work: key_cats turns keys into override
 * categories and copy_key turns them into property copies. embed settles the root first, then
 * appends mirrors of the master's children, and only then runs the rows, because find_target
 * searches those mirrors. Rows run in child order, so when two aim at one layer, the later one
 * overwrites a property that both name.
 */
#include "editor/component/embed.h"

#include <algorithm>
#include <string_view>

#include "editor/component/data.h"
#include "editor/session/index.h"
#include "editor/session/state.h"

namespace pelm::editor::component {

namespace {

using K = doc::ElementKind;
using C = Category;

// The instance root counts as a container whatever its kind, so its "rd" goes to ParentData; below
// the root, is_container decides.
bool rd_is_parent(const doc::Element& el, bool root) {
  return root || is_container(el.kind);
}

Cats key_cats(const doc::Element& el, std::string_view k, bool root) {
  if (k == "f") return C::Fills;
  if (k == "st" || k == "cap") return C::Strokes;
  if (k == "typo" || k == "tsm") return C::TextData;
  if (k == "path") return C::VectorPath;
  if (k == "rd") return rd_is_parent(el, root) ? C::ParentData : C::RectangleData;
  if (k == "g" || k == "x" || k == "y" || k == "al" || k == "pad" || k == "clip" || k == "wrap" || k == "isolate")
    return C::ParentData;
  if (k == "s" || k == "min" || k == "max" || k == "minw" || k == "minh" || k == "maxw" || k == "maxh")
    return C::LayoutBehavior;
  if (k == "fx") return C::Effects;
  if (k == "o") return C::Opacity;
  if (k == "arc" || k == "ratio") return C::CircleData;
  if (k == "constrain") return C::ConstrainProportions;
  if (k == "ds") return C::DesignSystem;
  // Keys tested below this line yield nothing for a root, so a key that should count there has to
  // be tested above it. A root row with "f" and "rot" writes Fills alone.
  if (root) return {};
  if (k == "rot" || k == "skew") return C::Rotation;
  if (k == "hidden") return C::Visible;
  if (k == "p" || k == "pin" || k == "abs" || k == "ext") return C::LayoutBehavior;
  if (k == "name") return C::Name;
  // Only the axes that are true count: {false, true} gives FlipV alone. A key with no flip value
  // falls through to the empty result.
  if (k == "flip" && el.flip) {
    Cats c;
    if (el.flip->first) c |= C::FlipH;
    if (el.flip->second) c |= C::FlipV;
    return c;
  }
  return {};
}

// The flag picks between two readings of one target. With it off, text is compared with the
// layer's name; with it on, with the content of text layers. Name and Word targets are treated
// alike, and the whole string must be equal.
bool matches(const doc::Element& layer, const doc::Target& t, bool by_own_id) {
  if (const auto* id = t.get_if<doc::Target::Id>()) {
    if (by_own_id) return layer.id == id->id;
    const std::optional<doc::Id> m = mref_id(layer);
    return m && *m == id->id;
  }
  const std::string* text = nullptr;
  if (const auto* n = t.get_if<doc::Target::Name>()) text = &n->name;
  if (const auto* w = t.get_if<doc::Target::Word>()) text = &w->word;
  if (!text) return false;
  if (!by_own_id) return layer.name && std::string_view(*layer.name) == *text;
  const auto* tx = layer.kind.get_if<K::Text>();
  return tx && tx->style->content == *text;
}

// An unset value in the row leaves the layer's value in place, so a row that sets only a size
// keeps the family.
template <class T>
void take_set(T& to, const T& from) {
  if (from) to = from;
}

// Text merge: content, every style value the row sets, its flags or-ed in, its spans.
void merge_text(doc::TextStyle& t, const doc::TextStyle& r) {
  // Content is taken unconditionally, so a row with empty text empties the layer.
  t.content = r.content;
  take_set(t.family, r.family), take_set(t.size, r.size), take_set(t.weight, r.weight);
  take_set(t.align, r.align), take_set(t.valign, r.valign), take_set(t.rtl, r.rtl);
  take_set(t.line_height, r.line_height), take_set(t.letter_spacing, r.letter_spacing);
  take_set(t.case_, r.case_), take_set(t.clamp, r.clamp), take_set(t.typography, r.typography);
  take_set(t.paragraph_spacing, r.paragraph_spacing), take_set(t.paragraph_indent, r.paragraph_indent);
  take_set(t.list, r.list), take_set(t.list_spacing, r.list_spacing), take_set(t.features, r.features);
  if (!r.extra.empty()) t.extra = r.extra;
  // A row can switch these flags on but not off: an italic layer stays italic under a row whose
  // flag is false.
  t.italic = t.italic || r.italic;
  t.underline = t.underline || r.underline;
  t.strike = t.strike || r.strike;
  t.letter_spacing_em = t.letter_spacing_em || r.letter_spacing_em;
}

// Copies the property one key names; false for keys whose value is not copied.
bool copy_key(doc::Element& t, const doc::Element& row, std::string_view k) {
  const doc::ElementRare& r = *row.rare;
  // Puts off rare.mut() until a branch writes a rare property, so copying "f" does not touch the
  // target's rare data.
  auto rare = [&]() -> doc::ElementRare& { return t.rare.mut(); };
  // The min keys share one value, as do the max keys: "minw" alone brings over the whole of r.min.
  if (k == "f") t.fills = row.fills;
  else if (k == "st") t.strokes = row.strokes;
  else if (k == "fx") t.effects = row.effects;
  else if (k == "o") t.opacity = row.opacity;
  else if (k == "p") t.position = row.position;
  else if (k == "s") t.size = row.size;
  else if (k == "rd") t.radius = row.radius;
  else if (k == "ds") rare().ds = r.ds;
  else if (k == "cap") rare().caps = r.caps;
  else if (k == "pin") t.pin = row.pin;
  else if (k == "min" || k == "minw" || k == "minh") rare().min = r.min;
  else if (k == "max" || k == "maxw" || k == "maxh") rare().max = r.max;
  else if (k == "abs") t.flags.abs = row.flags.abs;
  else if (k == "rot") rare().rotation = r.rotation;
  else if (k == "skew") rare().skew = r.skew;
  else if (k == "flip") t.flip = row.flip;
  else if (k == "name") t.name = row.name;
  else if (k == "clip") t.flags.clip = row.flags.clip;
  else if (k == "path") rare().path = r.path;
  else if (k == "arc") rare().arc = r.arc;
  else if (k == "ratio") rare().ratio = r.ratio;
  else if (k == "tsm") rare().text_sizing = r.text_sizing;
  else if (k == "hidden") t.flags.hidden = row.flags.hidden;
  else if (k == "isolate") t.flags.isolate = row.flags.isolate;
  else if (k == "constrain") t.flags.constrain = row.flags.constrain;
  else return false;
  return true;
}

// The indices must come from a search of this same tree with its children unchanged since. {2, 0}
// leads to the first child of top's third child, and an empty list gives top itself.
doc::Element* layer_at(doc::Element& top, const std::vector<size_t>& at) {
  doc::Element* e = &top;
  for (size_t i : at) e = &e->children[i];
  return e;
}

// The layer the row aims at among the new top-level mirrors, by mirror first, then by own id.
doc::Element* find_target(std::vector<doc::Element>& content, const doc::Target& t) {
  // The search by mirror covers all top layers before the second one starts, so a mirror match in
  // the last layer beats a content match in the first.
  for (bool by_own : {false, true})
    for (doc::Element& top : content) {
      std::vector<size_t> at;
      if (override_target::path(top, t, by_own, at)) return layer_at(top, at);
    }
  return nullptr;
}

}  // namespace

Cats written(const doc::Element& el, bool root) {
  Cats out;
  for (std::string_view k : el.keys) out |= key_cats(el, k, root);
  return out;
}

bool override_target::path(const doc::Element& layer, const doc::Target& target, bool by_own_id,
                           std::vector<size_t>& at) {
  if (target.is<doc::Target::Handle>()) return false;
  // Indices are appended after whatever the caller already holds in `at`; base marks where they
  // begin.
  const size_t base = at.size();
  // Depth-first with its own stack: each frame is a layer and the next child to search.
  struct Frame {
    const doc::Element* layer;
    size_t next;
  };
  // Tested before the slot check, so a slot can itself be the target although its content is not
  // searched.
  if (matches(layer, target, by_own_id)) return true;
  if (is_slot(layer)) return false;
  std::vector<Frame> stack{{&layer, 0}};
  while (!stack.empty()) {
    // This reference dies when the push at the end of the loop grows the stack, so next is
    // advanced before that.
    Frame& f = stack.back();
    if (f.next == f.layer->children.size()) {
      stack.pop_back();
      // Each frame except the first has one index in `at`. The first has none, so nothing may be
      // dropped when it is popped.
      if (at.size() > base) at.pop_back();
      continue;
    }
    const size_t i = f.next++;
    const doc::Element& c = f.layer->children[i];
    at.push_back(i);
    if (matches(c, target, by_own_id)) return true;
    if (is_slot(c) || c.children.empty()) {
      at.pop_back();
      continue;
    }
    stack.push_back({&c, 0});
  }
  at.resize(base);
  return false;
}

void apply_row(const doc::Element& row, doc::Element& t) {
  Cats cats = written(row, false);
  t.edit([&](doc::Element& e) {
    auto* tt = e.kind.get_if<K::Text>();
    const auto* rt = row.kind.get_if<K::Text>();
    const bool merged = tt && rt;
    // Styles merge only when both sides are text. Vector, Svg and Line rows replace the target's
    // kind outright, while a row of another kind, such as a rectangle, leaves it alone and acts
    // through its keys.
    if (merged) {
      merge_text(*tt->style, *rt->style);
      if (!row.spans.empty()) e.spans = row.spans;
      cats |= C::TextData;
    } else if (row.kind.is<K::Vector>() || row.kind.is<K::Svg>() || row.kind.is<K::Line>()) {
      e.kind = row.kind;
      cats |= C::VectorPath;
    }
    for (std::string_view k : row.keys) {
      if (!copy_key(e, row, k)) continue;
      if (!e.keys.empty() && std::ranges::find(e.keys, k) == e.keys.end()) e.keys.push_back(k);
    }
    // Replaces the content wholesale: an empty slot row leaves the layer's slot empty.
    if (is_slot(row) && is_slot(e)) {
      e.children.clear();
      for (const doc::Element& c : row.children)
        if (!c.rare->override_target && !c.kind.is<K::Directive>()) e.children.push_back(c);
    }
  });
  with_overrides(t, cats);
}

doc::Element embed(const doc::Element& instance, const doc::Element& master, const session::SceneIndex& index,
                   IdSet& used) {
  doc::Element out = session::shallow(instance);
  out.edit([&](doc::Element& e) {
    if (auto* k = e.kind.get_if<K::Instance>()) {
      k->instance->embedded = true;
      k->instance->embed_extra = {doc::RawArg{parent_spec(master.kind)}};
    }
  });
  // Has to be worked out before the copy below, which removes the differences. A row whose "f"
  // equals the master's fills gets no override; one with other fills keeps them and records Fills.
  const Cats own = (written(instance, true) & ROOT_MASK) & differing(out, master, false);
  out.edit([&](doc::Element& e) { copy(e, master, ROOT_MASK.minus(own), false); });
  with_overrides(out, own);
  for (const MirrorChild& c : source_children(master)) out.children.push_back(new_mirror(*c.child, out.id, index, used));
  for (const doc::Element& row : instance.children) {
    const doc::Target* t = row.rare->override_target ? &*row.rare->override_target : nullptr;
    if (!t) continue;
    // A row whose target is not found has no effect. The pointer stays valid because out.children
    // does not grow in this loop.
    if (doc::Element* layer = find_target(out.children, *t)) apply_row(row, *layer);
  }
  out.edited = true;
  return out;
}

}  // namespace pelm::editor::component
