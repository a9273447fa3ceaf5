// The payload-free kind of an indexed element and its component role bits, as the scene index
// keeps them for every node.
//
//   Kind k = kind_of(el);                    // Kind::Frame ... Kind::Directive
//   Comp c = Comp::of(el);
//   if (c.has(Comp::INSTANCE)) ...
#pragma once

#include <cstdint>

#include "doc/model/element.h"

namespace pelm::editor::session {

// Numbered 0 to 14. Other code tests these numbers (8 and 9 are Mask and Boolean), so the order
// is fixed; it differs from the element kinds' own order: Line, Instance and Clone come before
// Other.
enum class Kind : uint8_t {
  Frame,
  Group,
  AutoLayout,
  Rect,
  Circle,
  Text,
  Vector,
  Svg,
  Mask,
  Boolean,
  Line,
  Instance,
  Clone,
  Other,
  Directive,
};

Kind kind_of(const doc::Element& el);

// An element's component roles, one bit each.
struct Comp {
  static constexpr uint8_t MASTER = 1;
  static constexpr uint8_t VARIANT_SET = 2;
  static constexpr uint8_t VARIANT = 4;
  static constexpr uint8_t SLOT = 8;
  static constexpr uint8_t MREF = 16;
  static constexpr uint8_t INSTANCE = 32;
  static constexpr uint8_t PARENT_DATA_OVERRIDE = 64;

  uint8_t bits = 0;

  bool has(uint8_t bit) const { return (bits & bit) != 0; }
  friend bool operator==(Comp, Comp) = default;

  // VARIANT_SET looks at the element's direct children; everything else at the element alone.
  static Comp of(const doc::Element& el);
};

}  // namespace pelm::editor::session
