/*
 * Encodes three bytes at a time into four characters, then pads what is left over.
 */
#include "base/base64.h"

namespace pelm::base {

void base64_into(std::string& out, std::span<const uint8_t> bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t n = bytes.size();
  const size_t start = out.size();
  // Sized once for the padded result, keeping the text already there: 4 bytes add (4 + 2) / 3 * 4
  // = 8 characters.
  out.resize(start + (n + 2) / 3 * 4);
  char* o = out.data() + start;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    *o++ = ALPHABET[v >> 18];
    *o++ = ALPHABET[(v >> 12) & 63];
    *o++ = ALPHABET[(v >> 6) & 63];
    *o++ = ALPHABET[v & 63];
  }
  // One or two bytes remain; "f" gives "Zg==" and "fo" gives "Zm8=".
  if (i < n) {
    const bool two = i + 1 < n;
    const uint32_t v = uint32_t{bytes[i]} << 16 | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    *o++ = ALPHABET[v >> 18];
    *o++ = ALPHABET[(v >> 12) & 63];
    *o++ = two ? ALPHABET[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
}

}  // namespace pelm::base
