/*
 * Turns a layer's lists of override names into category sets, and edits those lists together with
 * the key order that goes with them. Texts that name no category drop out of the sets but survive
 * when a list is rewritten. The remaining functions classify element kinds, which decides the
 * category a kind change falls under and the head text of a container.
 */
#include "editor/component/cats.h"

#include <algorithm>
#include <bit>

#include "doc/bl/kind.h"

namespace pelm::editor::component {

using K = doc::ElementKind;

std::vector<Category> Cats::iter() const {
  std::vector<Category> out;
  // m &= m - 1 clears the lowest set bit, so bits 0b1010 yield categories 1 and then 3.
  for (uint32_t m = bits; m != 0; m &= m - 1) out.push_back(static_cast<Category>(std::countr_zero(m)));
  return out;
}

namespace {

Cats named(const std::vector<std::string>& names) {
  Cats out;
  for (const std::string& n : names)
    if (auto c = category_named(n)) out |= *c;
  return out;
}

}  // namespace

Cats overridden(const doc::Element& layer) {
  const doc::ComponentProps& c = *layer.rare->component;
  Cats out;
  if (c.ov) out |= named(*c.ov);
  if (c.mref) out |= named(c.mref->second);
  return out;
}

void with_overrides(doc::Element& layer, Cats cats) {
  // Subtracting what either list already names keeps repeated calls from adding duplicates.
  const Cats fresh = cats.minus(overridden(layer));
  if (!fresh.empty()) {
    auto& ov = layer.rare.mut().component.mut().ov;
    if (!ov) ov.emplace();
    for (Category c : fresh.iter()) ov->emplace_back(stored_name(c));
  }
  // An empty key order stays empty, and "ov" is never listed twice.
  if (layer.keys.empty() || std::ranges::find(layer.keys, "ov") != layer.keys.end()) return;
  auto mref = std::ranges::find(layer.keys, "mref");
  layer.keys.insert(mref == layer.keys.end() ? layer.keys.begin() : std::next(mref), "ov");
}

std::vector<std::string> without_overrides(const std::vector<std::string>& names, Cats cats) {
  std::vector<std::string> out;
  for (const std::string& n : names) {
    auto c = category_named(n);
    if (!c || !cats.has(*c)) out.push_back(n);
  }
  return out;
}

void mirror_key(doc::Element& layer, const doc::KeyList& master_keys, std::string_view key) {
  auto in_master = std::ranges::find(master_keys, key);
  const bool listed = std::ranges::find(layer.keys, key) != layer.keys.end();
  if (in_master != master_keys.end()) {
    if (listed) return;
    const auto at = static_cast<size_t>(std::distance(master_keys.begin(), in_master));
    auto pos = layer.keys.begin();
    // The walk stops at the layer's end: with master keys a, b, f and layer keys a, key f has
    // index 2 but lands at 1.
    for (size_t i = 0; i < at && pos != layer.keys.end(); ++i) ++pos;
    layer.keys.insert(pos, key);
  } else if (listed) {
    std::vector<std::string> kept;
    for (std::string_view k : layer.keys)
      if (k != key) kept.emplace_back(k);
    layer.keys = doc::KeyList(kept);
  }
}

bool is_container(const doc::ElementKind& kind) {
  return kind.is<K::Frame>() || kind.is<K::Group>() || kind.is<K::AutoLayout>() || kind.is<K::Mask>() ||
         kind.is<K::Boolean>() || kind.is<K::Instance>();
}

namespace {

std::optional<Category> decides(const doc::ElementKind& k) {
  if (is_container(k)) return Category::ParentData;
  if (k.is<K::Text>()) return Category::TextData;
  if (k.is<K::Vector>() || k.is<K::Svg>() || k.is<K::Line>()) return Category::VectorPath;
  return std::nullopt;
}

}  // namespace

Category kind_category(const doc::ElementKind& master, const doc::ElementKind& layer) {
  // The master's kind is asked first: a text master under a frame layer gives TextData, a frame
  // master under a text layer gives ParentData.
  if (auto c = decides(master)) return *c;
  return decides(layer).value_or(Category::ParentData);
}

std::string parent_spec(const doc::ElementKind& kind) {
  // Instances are handled before the container test, which would also accept them and print their
  // own kind instead of the embedded head.
  if (const auto* inst = kind.get_if<K::Instance>()) {
    if (!inst->instance->embed_extra.empty()) return inst->instance->embed_extra.front().text;
    return "fr";
  }
  if (is_container(kind)) return doc::bl::fmt_kind(kind, false);
  return "fr";
}

}  // namespace pelm::editor::component
