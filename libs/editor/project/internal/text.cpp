/*
 * Checks, repairs, trims and escapes UTF-8, and converts 64-bit values to and from hexadecimal.
 * The UTF-8 functions handle ASCII bytes directly and pass the rest to one validator, which gives
 * either a sequence length or the size of the ill-formed part. Decoding relies on that validation
 * having succeeded. Repair and JSON output share the same replacement step, so they treat
 * ill-formed bytes alike.
 */
#include "editor/project/internal/text.h"

#include <cstring>

namespace pelm::editor::project::internal {
namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0 when the bytes there are ill-formed.
// `bad` receives the length of the maximal ill-formed part to replace with one U+FFFD.
size_t sequence_at(std::string_view s, size_t i, size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  size_t need = 0;
  // These bounds apply to the second byte only. They exclude overlong forms after E0 and F0,
  // surrogates after ED, and values above U+10FFFF after F4.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, the always overlong C0 and C1, and F5 to FF cannot start a
    // sequence.
    bad = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is not counted, so it is read again as a possible start. In E2 82 41
      // the check fails at k = 2: E2 82 becomes one U+FFFD and 41 survives as "A".
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// The code point of the well-formed sequence of `len` bytes at `i`.
char32_t decode_at(std::string_view s, size_t i, size_t len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) return b0;
  // The lead byte gives its low 5, 4 or 3 bits and each later byte adds 6. E2 82 AC goes 0x2,
  // 0x82, 0x20AC.
  char32_t c = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// Appends the character at byte `i` (not ASCII), or U+FFFD for its maximal ill-formed part;
// gives the number of bytes consumed.
size_t append_lossy(std::string& out, std::string_view s, size_t i) {
  // On failure this becomes at least 1, so callers that advance by the result always move on.
  size_t bad = 0;
  const size_t n = sequence_at(s, i, bad);
  if (n == 0) {
    out += "\xEF\xBF\xBD";
    return bad;
  }
  out.append(s.substr(i, n));
  return n;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

constexpr char HEX[] = "0123456789abcdef";

}  // namespace

// Requires `i` to be inside `s`. An ill-formed byte advances by 1, not by the maximal part, so a
// cut-off E2 82 gives two U+FFFD here but one in `lossy_utf8`.
Decoded decode_utf8(std::string_view s, size_t i) {
  if (static_cast<unsigned char>(s[i]) < 0x80) return {static_cast<unsigned char>(s[i]), 1};
  size_t bad = 0;
  const size_t n = sequence_at(s, i, bad);
  if (n == 0) return {0xFFFD, 1};
  return {decode_at(s, i, n), n};
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    const size_t n = sequence_at(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i++]);
      continue;
    }
    i += append_lossy(out, s, i);
  }
  return out;
}

std::string_view trim_white_space(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t bad = 0;
    const size_t n = static_cast<unsigned char>(s[b]) < 0x80 ? 1 : sequence_at(s, b, bad);
    // The zero test must come first, as `decode_at` needs a well-formed sequence. Ill-formed bytes
    // therefore stop the trimming and are kept.
    if (n == 0 || !is_white_space(decode_at(s, b, n))) break;
    b += n;
  }
  size_t e = s.size();
  while (e > b) {
    // Step back to the start of the last character (at most three continuation bytes).
    size_t start = e - 1;
    while (start > b && e - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    size_t bad = 0;
    const size_t n = static_cast<unsigned char>(s[start]) < 0x80 ? 1 : sequence_at(s, start, bad);
    // The sequence must end exactly at `e`. Trailing C2 A0 steps back to C2, has length 2 and is
    // trimmed, while "A" followed by a stray 80 gives 1 against 2 and stops. A length of 0 never
    // matches, so ill-formed bytes are not decoded.
    if (n != e - start || !is_white_space(decode_at(s, start, n))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    // Copy the longest run that needs no escaping in one go.
    size_t j = i;
    while (j < s.size()) {
      const auto b = static_cast<unsigned char>(s[j]);
      if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
      ++j;
    }
    out.append(s.substr(i, j - i));
    i = j;
    if (i >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      // Ill-formed input becomes U+FFFD, so the appended literal is valid UTF-8; well-formed
      // characters are copied unescaped.
      i += append_lossy(out, s, i);
      continue;
    }
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out.push_back(HEX[b >> 4]);
        out.push_back(HEX[b & 15]);
    }
    ++i;
  }
  out.push_back('"');
}

// True for an empty text, so callers that need digits must check the length themselves.
bool all_hex(std::string_view s) {
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

std::optional<uint64_t> parse_hex16(std::string_view s) {
  if (s.size() != 16 || !all_hex(s)) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    // Works because ASCII puts digits before capitals and capitals before small letters, and
    // `all_hex` has already ruled out everything else. Sixteen digits of 4 bits exactly fill the
    // result.
    const uint64_t d = c <= '9'   ? uint64_t(c - '0')
                       : c <= 'F' ? uint64_t(c - 'A' + 10)
                                  : uint64_t(c - 'a' + 10);
    v = (v << 4) | d;
  }
  return v;
}

std::string hex16(uint64_t v) {
  std::string s(16, '0');
  // Fills from the last digit backwards, leaving leading zeros: 0x2A gives "000000000000002a",
  // which `parse_hex16` turns back into the same value.
  for (int k = 15; k >= 0; --k) {
    s[static_cast<size_t>(k)] = HEX[v & 15];
    v >>= 4;
  }
  return s;
}

}  // namespace pelm::editor::project::internal
