#include "doc/model/color.h"

#include <array>
#include <cstdint>

namespace pelm::doc {
namespace {

// The value of each hex digit, -1 for every other byte: colours are read by the hundred thousand,
// and one look-up per character replaces three unpredictable range tests.
constexpr std::array<int8_t, 256> HEX_DIGIT = [] {
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
  return t;
}();

int hex_digit(char c) {
  return HEX_DIGIT[static_cast<unsigned char>(c)];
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
