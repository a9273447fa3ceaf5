/*
 * Checks bytes for well-formed UTF-8, replaces what is malformed, and tests for or trims white
 * space. Checking, replacing and trimming all step through the text by `sequence_length`, whose 0
 * marks a bad sequence, and `decode` runs only on a length already found valid. No state is kept
 * between calls.
 */
#include "mcp/internal/text.h"

#include <cstdint>

namespace pelm::mcp::internal {

namespace {

// The length of the valid UTF-8 sequence at `at`, or 0 when it is invalid.
size_t sequence_length(std::string_view s, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b = byte(at);
  if (b < 0x80) return 1;
  // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
  // none of them may lead a sequence.
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (n == 0 || b > 0xF4 || at + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  unsigned char b1 = byte(at + 1);
  if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
  if (b == 0xED && b1 >= 0xA0) return 0;  // surrogate
  if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
  if (b == 0xF4 && b1 >= 0x90) return 0;  // beyond U+10FFFF
  return n;
}

uint32_t decode(std::string_view s, size_t at, size_t n) {
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
  if (n == 1) return byte(at);
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. C2 A0 gives 2,
  // then (2 << 6) | 0x20 = 0xA0.
  uint32_t cp = byte(at) & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
  return cp;
}

bool is_white_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t at = 0; at < bytes.size();) {
    size_t n = sequence_length(bytes, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Advancing a single byte keeps a good byte that follows a broken lead; one bad sequence can
      // therefore give several replacements.
      ++at;
    } else {
      out.append(bytes.substr(at, n));
      at += n;
    }
  }
  return out;
}

bool valid_utf8(std::string_view bytes) {
  for (size_t at = 0; at < bytes.size();) {
    size_t n = sequence_length(bytes, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

bool is_blank(std::string_view bytes) {
  for (char c : bytes) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') return false;
  }
  return true;
}

// The result is a view into the caller's bytes and lives no longer than they do.
std::string_view trim_unicode_space(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t n = sequence_length(text, start);
    if (n == 0 || !is_white_space(decode(text, start, n))) break;
    start += n;
  }
  size_t end = text.size();
  while (end > start) {
    size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    size_t n = sequence_length(text, begin);
    // The sequence must reach exactly to `end`; a stray continuation byte or a cut sequence does
    // not, and ends the trimming.
    if (n != end - begin || !is_white_space(decode(text, begin, n))) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace pelm::mcp::internal
