/*
 * Quotes a text by walking it one character at a time: ASCII goes through the escapes, a valid
 * longer sequence is copied whole, and a bad byte is replaced. The counter counts characters while
 * the index counts bytes, so the limit never splits a sequence.
 */
#include "agent/util/quote.h"

#include <cstdio>

namespace pelm::agent::util {

namespace {

// The length of the valid UTF-8 sequence starting at `i`, or 0 when it is not one.
size_t sequence_length(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  // These bounds apply to the second byte, where some lead bytes narrow the range: E0 and F0
  // exclude overlong forms, ED excludes surrogates, F4 excludes values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return 0;
    // Bytes after the second take the full continuation range again.
    lo = 0x80, hi = 0xBF;
  }
  return n;
}

void append_ascii(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\0': out += "\\0"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) {
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
    out += buffer;
  } else {
    out += static_cast<char>(c);
  }
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  for (size_t shown = 0; i < text.size() && shown < QUOTE_LIMIT; ++shown) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      append_ascii(out, c);
      ++i;
    } else if (size_t n = sequence_length(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // read.
      ++i;
    }
  }
  if (i < text.size()) out += "\xE2\x80\xA6";
  out += '"';
  return out;
}

}  // namespace pelm::agent::util
