// Sets of override categories and the overrides a layer records: which categories a layer keeps
// as its own (`overridden`), recording and forgetting them, the category a kind change belongs
// to, and the head text that tells how an element lays out its children (`parent_spec`).
//
//   Cats own = overridden(layer);
//   if (!own.has(Category::Fills)) copy_fills(layer, master);
//   with_overrides(layer, Cats{Category::Fills} | Cats{Category::Opacity});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/element.h"
#include "editor/component/category.h"

namespace pelm::editor::component {

// A set of categories: bit i for the category with index i.
struct Cats {
  uint32_t bits = 0;

  constexpr Cats() = default;
  constexpr explicit Cats(uint32_t mask) : bits(mask) {}
  constexpr Cats(Category c) : bits(uint32_t{1} << static_cast<uint8_t>(c)) {}

  constexpr bool has(Category c) const { return (bits & Cats(c).bits) != 0; }
  constexpr bool empty() const { return bits == 0; }
  constexpr Cats operator|(Cats o) const { return Cats(bits | o.bits); }
  constexpr Cats operator&(Cats o) const { return Cats(bits & o.bits); }
  constexpr Cats minus(Cats o) const { return Cats(bits & ~o.bits); }
  constexpr Cats& operator|=(Cats o) { return bits |= o.bits, *this; }
  // The members in category order.
  std::vector<Category> iter() const;
  friend constexpr bool operator==(Cats, Cats) = default;
};

inline constexpr Cats ALL_CATS{(uint32_t{1} << CATEGORY_COUNT) - 1};
// The categories that apply to the top element of an instance: all but rotation, flips,
// visibility and name.
inline constexpr Cats ROOT_MASK{0x1F787};

// The categories named by the layer's "ov" list, then by the texts after its "mref" reference;
// texts that are no stored name are skipped.
Cats overridden(const doc::Element& layer);

// Appends the stored names of the categories not yet overridden to "ov", and lists "ov" in a
// kept key order right after "mref" (first when "mref" is not listed).
void with_overrides(doc::Element& layer, Cats cats);

// `names` without the stored names of `cats`; texts that are no stored name stay.
std::vector<std::string> without_overrides(const std::vector<std::string>& names, Cats cats);

// Makes the layer's key order list `key` exactly when `master_keys` does: inserted at the
// master's position (or at the end when shorter), or every copy removed.
void mirror_key(doc::Element& layer, const doc::KeyList& master_keys, std::string_view key);

// The categories in which the instance layer `a` differs from its master layer `m`. `inside` is
// false for the instance's top element, which is compared within ROOT_MASK only, never on its kind
// (its embedded head instead) nor on text or vector data.
Cats differing(const doc::Element& a, const doc::Element& m, bool inside);

// Overwrites the instance layer's values of `cats` with the master layer's. Never touches
// children, ids, "mref", "ov", "comp", "slot", "axes" or "variant"; the caller marks the element
// edited.
void copy(doc::Element& a, const doc::Element& m, Cats cats, bool inside);

// Frame, group, auto layout, mask, boolean and instance: the kinds that hold laid-out children.
bool is_container(const doc::ElementKind& kind);

// The category a change from the master layer's kind to the instance layer's belongs to.
Category kind_category(const doc::ElementKind& master, const doc::ElementKind& layer);

// The head of a container kind as printed; for an embedded instance head list, its first entry;
// otherwise "fr".
std::string parent_spec(const doc::ElementKind& kind);

}  // namespace pelm::editor::component
