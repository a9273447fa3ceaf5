#include "doc/model/color.h"

namespace pelm::doc {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_pair(std::string& s, uint8_t v) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  s.push_back(DIGITS[v >> 4]);
  s.push_back(DIGITS[v & 0xf]);
}

}  // namespace

std::string Color::to_hex() const {
  std::string s = "#";
  append_pair(s, r);
  append_pair(s, g);
  append_pair(s, b);
  if (a != 255) append_pair(s, a);
  return s;
}

std::optional<Color> Color::parse_hex(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return std::nullopt;
  uint8_t ch[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    ch[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Color{ch[0], ch[1], ch[2], ch[3]};
}

}  // namespace pelm::doc
