// The one rule for an element's shown name, and the kind of layer it is. The layers panel, the
// board titles, the canvas context menu and the agent's texts all show names through
// `display_name`.
//
//   layers::display_name(el);   // "Card", or for an unnamed text its first line, or "Rectangle"
//   layers::layer_kind(el);     // LayerKind::Rect
//
// An element with a name shows it. An unnamed text shows its first non-blank line, trimmed, at most
// 40 characters followed by "…" when longer (only the start of that line is read, however long
// the text); "Text" when every line is blank. Any other unnamed element shows a word for its kind
// ("Instance", "Component", "Image" for an image-filled childless frame or rectangle, "Frame",
// "Rectangle", "Group", "Auto layout", "Ellipse", "Vector", "SVG", "Mask", "Boolean", "Line",
// "Clone", else "Layer"). Names come from outside (pasted rows, the agent): line breaks and other
// control characters are shown as spaces, and the stored name stays as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doc/model/element.h"

namespace pelm::editor::layers {

// One byte; auto-layout rows keep their direction (0 horizontal, 1 vertical) in the same byte.
enum class LayerKind : uint8_t {
  AutoLayoutHorizontal = 0,
  AutoLayoutVertical = 1,
  Frame = 2,
  Component = 3,
  ComponentSet = 4,
  Group = 6,
  Rect = 7,
  Image = 8,
  Ellipse = 9,
  Text = 10,
  Vector = 11,
  Line = 12,
  Svg = 13,
  Mask = 14,
  Boolean = 15,
  Instance = 16,
  Clone = 17,
  Other = 18,
};

std::string display_name(const doc::Element& el);
LayerKind layer_kind(const doc::Element& el);

// The text with every control character (C0, DEL, C1, line and paragraph separators) turned into
// a space; bytes that are not valid UTF-8 become U+FFFD.
std::string shown(std::string_view text);

}  // namespace pelm::editor::layers
