// Icon packs: one open icon set as a single text, parsed once and then shared read-only. Every
// drawing is a byte range of the pack's text, so tens of thousands of drawings cost two offsets
// each.
//
//   auto pack = Pack::from_bytes(embedded_bytes);          // zlib stream of the pack text
//   if (!pack) log(pack.error());                          // "icon pack line 7: ..."
//   pack->names.find("arrow-left");                        // icon index by name or alias
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "editor/icons/icon_ref.h"

namespace pelm::editor::icons {

// The largest decompressed pack text; u32 offsets address every byte of it.
inline constexpr size_t kMaxPackText = 134'217'728;
// A pack has at most this many styles (style indices 0-254).
inline constexpr size_t kMaxStyles = 255;

struct Style {
  std::string id;
  std::string title;
  std::vector<std::pair<std::string, std::string>> attrs;  // root attributes of every drawing
  std::array<double, 4> view_box{};
  double stroke_width = 0;
  StyleKind kind = StyleKind::Fill;
};

// One drawing of an icon: its style and the byte range of its markup in the pack text.
struct Drawing {
  uint8_t style = 0;
  uint32_t start = 0;
  uint32_t end = 0;
};

struct Icon {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> tags;
  std::string category;
  std::string category_lower;
  std::vector<Drawing> glyphs;
  bool brand = false;
};

struct Pack {
  std::string id;
  std::string title;
  std::string version;
  std::string licence;
  std::string url;
  std::vector<Style> styles;
  std::vector<Icon> icons;
  std::string text;
  std::unordered_map<std::string, uint32_t> names;  // names, then unclaimed aliases

  // Decompresses a zlib stream (at most kMaxPackText bytes of UTF-8) and parses it.
  static std::expected<Pack, std::string> from_bytes(std::span<const uint8_t> bytes);
  // Parses a pack text; the error names the first bad line.
  static std::expected<Pack, std::string> from_text(std::string text);
};

// A handle of one icon in one style: bits 0-31 icon index, 32-39 pack index, 40-47 style index.
struct Glyph {
  uint64_t bits = 0;

  static Glyph make(uint32_t icon, uint8_t pack, uint8_t style) {
    return Glyph{uint64_t{icon} | (uint64_t{pack} << 32) | (uint64_t{style} << 40)};
  }
  uint32_t icon() const { return static_cast<uint32_t>(bits & 0xffff'ffffu); }
  uint8_t pack() const { return static_cast<uint8_t>((bits >> 32) & 0xff); }
  uint8_t style() const { return static_cast<uint8_t>((bits >> 40) & 0xff); }
  bool operator==(const Glyph&) const = default;
};

}  // namespace pelm::editor::icons
