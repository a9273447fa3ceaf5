// Icon references and drawable icon sources. An icon layer remembers the icon it shows as a short
// tag: a bare Phosphor name ("house", "house-bold") or pack, style and name joined by slashes
// ("tabler/filled/heart"). `IconRef` parses and prints those tags; `IconSource` is one icon in one
// style, ready to become an SVG document.
//
//   auto r = IconRef::parse("icon:lucide/regular/x");   // {"lucide", "regular", "x"}
//   r->tag();                                           // "lucide/regular/x"
//   std::string doc = source.svg(24, 24);               // "<svg xmlns=... >...</svg>"
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelm::editor::icons {

// A reference to one icon: pack id, style id (empty: the icon's first style) and name or alias.
struct IconRef {
  std::string pack;
  std::string style;
  std::string name;

  static IconRef make(std::string_view pack, std::string_view style, std::string_view name) {
    return IconRef{std::string(pack), std::string(style), std::string(name)};
  }
  // The reference written in `tag`, with or without a leading "icon:"; nothing for a malformed tag.
  static std::optional<IconRef> parse(std::string_view text);
  // The tag text; Phosphor references print as the bare name with an optional "-style" ending.
  std::string tag() const;

  bool operator==(const IconRef&) const = default;
};

// How the drawings of a style are painted. Duotone counts as not stroked.
enum class StyleKind { Stroke, Fill, Duotone };

// One icon in one style, ready to draw.
struct IconSource {
  std::optional<double> stroke;  // stroke width to draw with; only stroke styles carry one
  IconRef icon;
  std::vector<std::pair<std::string, std::string>> attrs;  // root attributes of the style
  std::string body;                                        // inner SVG markup
  std::array<double, 4> view_box{};                        // min-x, min-y, width, height
  StyleKind kind = StyleKind::Fill;

  // The SVG document at the given size: one line, no XML declaration. A finite positive `stroke`
  // replaces the style's "stroke-width" (and is added to stroke styles that name none).
  std::string svg(double width, double height) const;
};

// A number for SVG attributes: four decimals at most, trailing zeros and point removed
// (24 -> "24", -3.25 -> "-3.25", 0.00004 -> "0").
std::string num(double value);

}  // namespace pelm::editor::icons
