/*
 * Converts file lists and text entries to and from the bytes put on the clipboard. Both decoders
 * pass their strings through valid_utf8, so what they return is valid UTF-8 whatever the input
 * held. A malformed line costs decode_uri_list just that line, while decode_private gives up the
 * whole entry.
 */
#include "platform/clipboard/clipboard_codec.h"

#include <algorithm>

namespace pelm::platform {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      if (s[i] == '\0') return std::nullopt;  // no path holds one: it would be cut short there
      out += s[i];
      continue;
    }
    // Both digits must exist: in "a%4" i is 1 and i + 2 equals the size, so it is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    int a = hex(s[i + 1]), b = hex(s[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    char c = char(a * 16 + b);
    if (c == '\0') return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one.
size_t sequence_length(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  if (c < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 could start just overlong forms, so they get 0, as do stray
  // continuation bytes.
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
  }
  // Refuses overlong forms such as E0 80 80 and the surrogates U+D800 to U+DFFF; the next line
  // refuses overlong 4-byte forms and values above U+10FFFF.
  if (n == 3 && ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) >= 0xA0))) return 0;
  if (n == 4 && ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) >= 0x90))) return 0;
  return n;
}

}  // namespace

std::string encode_uri_list(std::span<const std::string> paths) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  for (const std::string& p : paths) {
    out += "file://";
    // unsigned char keeps c >> 4 within 0 to 15 for bytes above 0x7F.
    for (unsigned char c : p) {
      if (unreserved(c)) {
        out += char(c);
      } else {
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 15];
      }
    }
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> decode_uri_list(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    constexpr std::string_view SCHEME = "file://";
    if (line.substr(0, SCHEME.size()) != SCHEME) continue;
    line.remove_prefix(SCHEME.size());
    // "file:///path" or "file://localhost/path"; other hosts are not ours to open.
    if (line.substr(0, 9) == "localhost") line.remove_prefix(9);
    if (line.empty() || line[0] != '/') continue;
    // The repair follows the decoding, since an escape such as %FF can bring in a bad byte.
    if (auto path = percent_decode(line)) out.push_back(valid_utf8(*path));
  }
  return out;
}

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t n = sequence_length(bytes);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte, so a good sequence right after a bad byte is kept; a cut-off E2 82
      // yields two replacements.
      n = 1;
    } else {
      out.append(bytes.substr(0, n));
    }
    bytes.remove_prefix(n);
  }
  return out;
}

std::string encode_private(const ClipboardText& text) {
  // Absent and empty metadata are both written as length 0, which decode_private reads as absent.
  std::string meta = text.metadata.value_or("");
  uint32_t n = uint32_t(std::min<size_t>(meta.size(), 0xFFFFFFFFu));
  std::string out;
  for (int i = 0; i < 4; ++i) out += char((n >> (8 * i)) & 0xFF);
  out += meta.substr(0, n);
  out += text.text;
  return out;
}

std::optional<ClipboardText> decode_private(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= uint32_t(static_cast<unsigned char>(bytes[size_t(i)])) << (8 * i);
  // The check above keeps size - 4 from wrapping; n equal to it is allowed and leaves an empty
  // text.
  if (n > bytes.size() - 4) return std::nullopt;
  ClipboardText t;
  if (n > 0) t.metadata = valid_utf8(bytes.substr(4, n));
  t.text = valid_utf8(bytes.substr(4 + n));
  return t;
}

}  // namespace pelm::platform
