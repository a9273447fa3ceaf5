/*
 * Reduces a document element to the compact form the index keeps: a kind looked up by the
 * element's variant position, and a byte of role bits worked out from its component properties,
 * its direct children and, for an instance, the names it overrides. The functions read the element
 * and keep no state between calls.
 */
#include "editor/session/kind.h"

#include <array>

#include "editor/component/category.h"

namespace pelm::editor::session {
namespace {

// Element kinds in their own declaration order, mapped to the index's numbering.
constexpr std::array<Kind, 15> BY_ELEMENT_KIND{
    Kind::Frame, Kind::Group,  Kind::AutoLayout, Kind::Rect,  Kind::Circle,
    Kind::Text,  Kind::Vector, Kind::Svg,        Kind::Mask,  Kind::Boolean,
    Kind::Other, Kind::Line,   Kind::Instance,   Kind::Clone, Kind::Directive};

bool names_parent_data(const std::vector<std::string>& names) {
  for (const std::string& n : names)
    if (component::category_named(n) == component::Category::ParentData) return true;
  return false;
}

}  // namespace

Kind kind_of(const doc::Element& el) {
  // The lookup goes by variant position, so reordering or adding element kinds means changing the
  // table too: position 10 is Other, which Kind numbers 13.
  return BY_ELEMENT_KIND[el.kind.index()];
}

Comp Comp::of(const doc::Element& el) {
  const doc::ComponentProps& c = *el.rare->component;
  const bool instance = el.kind.is<doc::ElementKind::Instance>();
  uint8_t bits = 0;
  if (c.comp && !instance) bits |= MASTER;
  if (c.comp) {
    // Non-empty axes settle it without looking at children; otherwise the loop stops at the first
    // child with a variant.
    bool set = c.axes && !c.axes->empty();
    for (size_t i = 0; !set && i < el.children.size(); ++i)
      set = el.children[i].rare->component->variant.has_value();
    if (set) bits |= VARIANT_SET;
  }
  if (c.variant) bits |= VARIANT;
  if (c.slot) bits |= SLOT;
  if (c.mref) bits |= MREF;
  if (instance) {
    bits |= INSTANCE;
    // Overridden names come from two places, and one parent-data name in either is enough.
    if ((c.ov && names_parent_data(*c.ov)) || (c.mref && names_parent_data(c.mref->second)))
      bits |= PARENT_DATA_OVERRIDE;
  }
  return Comp{bits};
}

}  // namespace pelm::editor::session
