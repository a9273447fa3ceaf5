// Test support: the icon library of the six packs the build makes from the open icon sets, read
// from the build's pack folder and parsed once per test program (the library is immutable).
//
//   const Library& lib = testing::real_library();
//   IconSource src = *lib.source(*lib.resolve(*IconRef::parse("lucide/regular/house")), 2);
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "editor/icons/library.h"

namespace pelm::editor::icons::testing {

inline constexpr std::string_view PACK_NAMES[] = {"lucide",    "phosphor", "tabler",
                                                  "heroicons", "material", "bootstrap"};

inline std::vector<uint8_t> read_pack(std::string_view name) {
  const std::string path =
      std::string(PELM_ICON_PACK_DIR) + "/" + std::string(name) + ".vyxicons.z";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline const Library& real_library() {
  static const Library library = [] {
    std::vector<Pack> packs;
    for (std::string_view name : PACK_NAMES) {
      auto pack = Pack::from_bytes(read_pack(name));
      if (!pack) {
        ADD_FAILURE() << name << ": " << pack.error();
        continue;
      }
      packs.push_back(std::move(*pack));
    }
    return Library::make(std::move(packs));
  }();
  return library;
}

// The source of a tag in the real packs; fails the test when it does not resolve.
inline IconSource real_source(std::string_view tag, std::optional<double> stroke = std::nullopt) {
  const Library& lib = real_library();
  const auto ref = IconRef::parse(tag);
  const auto glyph = ref ? lib.resolve(*ref) : std::nullopt;
  const auto src = glyph ? lib.source(*glyph, stroke) : std::nullopt;
  EXPECT_TRUE(src) << tag;
  return src.value_or(IconSource{});
}

}  // namespace pelm::editor::icons::testing
