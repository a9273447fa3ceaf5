// Small UTF-8 decoding helpers shared by the text engine. Text is expected to be valid UTF-8; a
// malformed byte decodes as U+FFFD of length one so that every walk still moves forward.
//
//   size_t i = 0;
//   while (i < s.size()) { auto [c, n] = utf8::decode(s, i); i += n; }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelm::text::utf8 {

struct Decoded {
  char32_t c;
  size_t len;
};

inline bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the character starting at byte `i` (which must be below s.size()).
inline Decoded decode(std::string_view s, size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t need = 0;
  char32_t c = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  if (i + need >= s.size()) return {0xFFFD, 1};
  for (size_t k = 1; k <= need; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if (!is_continuation(b)) return {0xFFFD, 1};
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms and surrogates are malformed.
  if ((need == 2 && c < 0x800) || (need == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return {0xFFFD, 1};
  return {c, need + 1};
}

// The start of the character before byte `i` (i > 0).
inline size_t prev_start(std::string_view s, size_t i) {
  size_t j = i - 1;
  size_t steps = 0;
  while (j > 0 && steps < 3 && is_continuation(static_cast<unsigned char>(s[j]))) {
    --j;
    ++steps;
  }
  // Accept the lead byte only when it really spans up to i; otherwise step one byte.
  if (j + decode(s, j).len == i) return j;
  return i - 1;
}

// The number of bytes of `c` in UTF-8.
inline size_t encoded_len(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

inline void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// True when every byte is below 0x80, checked eight bytes at a time.
inline bool is_ascii(std::string_view s) {
  size_t i = 0;
  uint64_t acc = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    __builtin_memcpy(&w, s.data() + i, 8);
    acc |= w;
  }
  for (; i < s.size(); ++i) acc |= static_cast<unsigned char>(s[i]);
  return (acc & 0x8080808080808080ULL) == 0;
}

}  // namespace pelm::text::utf8
