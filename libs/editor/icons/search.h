// Icon search: a query of a few words (terms, plus optional words naming a pack or a style)
// scored against every admitted icon's name, aliases, tags and category, best hits first.
//
//   Index index = Index::make(packs);
//   auto hits = index.search(packs, "lucide arrow", SearchFilter{});   // Lucide's arrows
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "editor/icons/pack.h"

namespace pelm::editor::icons {

// Which styles of a found icon are returned.
struct StyleDefault {};  // one result per icon, in its first style
struct StyleAll {};      // every style the icon has
struct StyleKindOf {     // stroke styles (true) or every other kind (false)
  bool stroke = true;
};
struct StyleSingle {  // only this style index
  uint8_t index = 0;
};
using StyleFilter = std::variant<StyleDefault, StyleAll, StyleKindOf, StyleSingle>;

struct SearchFilter {
  std::optional<uint8_t> set;  // only this pack
  bool brands = false;         // only brand logos, none demoted
  StyleFilter style = StyleDefault{};
};

// One scored icon.
struct Hit {
  bool demoted = false;
  uint8_t rank = 0;  // 0-5, lower is better
  uint16_t name_len = 0;
  uint8_t pack = 0;
  uint32_t icon = 0;
};

// Lower-case pack ids, titles and style ids, made once for a library's packs, with a byte
// summary of every icon that lets a search pass over icons that cannot match.
struct Index {
  struct Entry {
    std::string id;
    std::string title;
    std::vector<std::string> styles;
    // Per icon in file order: the bytes found in its name and aliases ([0]) and in its tags and
    // lower-case category ([1]), one bit per byte value modulo 64. Every rank needs each byte of
    // the query (separators aside) in one of the two, so an icon lacking one is no hit.
    std::vector<std::array<uint64_t, 2>> bytes;
  };
  std::vector<Entry> entries;

  static Index make(const std::vector<Pack>& packs);
  // Glyphs best first; `packs` must be the packs the index was made from, in the same order.
  std::vector<Glyph> search(const std::vector<Pack>& packs, std::string_view query,
                            const SearchFilter& filter) const;
};

}  // namespace pelm::editor::icons
