// Test helpers: zlib-compressing a pack text and a small two-pack library.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/icons/library.h"

namespace pelm::editor::icons::testing {

// compressBound gives the worst-case size; compress2 then overwrites size with the length written,
// and the resize trims the buffer to it.
inline std::vector<uint8_t> deflate_text(std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
            static_cast<uLong>(text.size()), 1);
  out.resize(size);
  return out;
}

// Throws the parser's message when the text is malformed, so a broken fixture fails its test at
// once.
inline Pack pack_of(std::string text) {
  auto p = Pack::from_text(std::move(text));
  if (!p) throw std::runtime_error(p.error());
  return std::move(*p);
}

inline constexpr std::string_view kHeader = "vyx-icons\t1\n";

}  // namespace pelm::editor::icons::testing
