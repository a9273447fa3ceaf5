// The style of one element: flex layout, sizes, placement, box decoration and the text style
// that descendants inherit. Styles are plain values; elements set them through their builder
// methods ("element/element.h") or directly.
//
//   Style s;
//   s.direction = flex::Direction::Row;
//   s.width = Length::points(280);
//   s.height = Length::percent(100);
//   s.corner_radii = Corners::all(10);
//   s.shadows = {{.offset = {0, 1}, .blur = 3, .color = theme.shadow}};
//
// Values are taken as they come and made safe where they are used: sizes, radii, blurs,
// spreads, paddings and border widths that are NaN or negative count as 0 and infinite ones as
// a very large finite value; opacity is clamped to 0..1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "flex/style.h"
#include "gui/element/color.h"
#include "gui/element/geometry.h"

namespace pelm::gui {

// A length: automatic, a number of points, or a percentage of the parent's inner size on the
// same axis (100 is all of it). Percentages of a parent whose size is not settled yet count as
// automatic while the parent is measured.
struct Length {
  enum class Kind : uint8_t { Auto, Points, Percent };
  Kind kind = Kind::Auto;
  float value = 0;

  static Length automatic() { return {}; }
  static Length points(float v) { return {Kind::Points, v}; }
  static Length percent(float v) { return {Kind::Percent, v}; }
  bool is_auto() const { return kind == Kind::Auto; }

  bool operator==(const Length&) const = default;
};

// Lengths for each side (insets of placed elements); automatic sides are not set.
struct Insets {
  Length top;
  Length right;
  Length bottom;
  Length left;

  bool operator==(const Insets&) const = default;
};

// Relative: in the flow, moved afterwards by its insets (top/left, else −bottom/−right).
// Absolute: out of the flow, placed in its parent's box by its insets.
enum class Position : uint8_t { Relative, Absolute };

// Visible: content may draw outside the box. Hidden: clipped to the box. Scroll: clipped, and
// the content is moved by the element's scroll offset (kept under its id).
enum class Overflow : uint8_t { Visible, Hidden, Scroll };

enum class CursorStyle : uint8_t {
  Arrow,
  PointingHand,
  IBeam,
  ResizeLeftRight,
  ResizeUpDown,
  ResizeUpLeftDownRight,
  ResizeUpRightDownLeft,
  Crosshair,
  OpenHand,
  ClosedHand,
  NotAllowed,
};

// A box shadow drawn outside-in under the element: the box moved by `offset`, grown by
// `spread` on every side (radii grown with it) and blurred with a Gaussian whose standard
// deviation is half of `blur`.
struct BoxShadow {
  Point offset;
  float blur = 0;
  float spread = 0;
  Hsla color;

  bool operator==(const BoxShadow&) const = default;
};

// A two-colour checkerboard: `base` everywhere, `square` on every other cell of `size` points,
// cells anchored at the element's top-left corner (the first cell is `base`).
struct Checkerboard {
  Hsla base;
  Hsla square;
  float size = 4;

  bool operator==(const Checkerboard&) const = default;
};

using Background = std::variant<std::monostate, Hsla, Checkerboard>;

// The text style an element sets for itself and its descendants; unset fields are inherited.
struct TextStyle {
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<uint16_t> weight;
  std::optional<float> line_height;  // points
  std::optional<Hsla> color;

  bool operator==(const TextStyle&) const = default;
};

// A text style with every field settled (the root defaults filled in).
struct ResolvedTextStyle {
  std::string family = "Inter";
  float size = 14;
  uint16_t weight = 400;
  std::optional<float> line_height;  // unset: 1.25 × size
  Hsla color = Hsla::black();

  float line_height_points() const;
  bool operator==(const ResolvedTextStyle&) const = default;
};

struct Style {
  // Flex container.
  flex::Direction direction = flex::Direction::Row;
  flex::Wrap wrap = flex::Wrap::NoWrap;
  float gap = 0;
  float line_gap = 0;
  Edges padding;
  flex::Distribute justify = flex::Distribute::Start;
  flex::Distribute align_content = flex::Distribute::Start;
  flex::Align align_items = flex::Align::Stretch;
  // Flex item.
  Edges margin;
  Length width;
  Length height;
  Length min_width;
  Length min_height;
  Length max_width;
  Length max_height;
  float grow = 0;
  float shrink = 1;
  Length basis;
  std::optional<flex::Align> align_self;
  // Placement.
  Position position = Position::Relative;
  Insets inset;
  // Decoration.
  Edges border_widths;
  Hsla border_color;
  Corners corner_radii;
  std::vector<BoxShadow> shadows;
  Background background;
  float opacity = 1;
  Overflow overflow_x = Overflow::Visible;
  Overflow overflow_y = Overflow::Visible;
  // Inherited text style.
  TextStyle text;
  // Pointer.
  std::optional<CursorStyle> cursor;

  bool operator==(const Style&) const = default;
};

}  // namespace pelm::gui
