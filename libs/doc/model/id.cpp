#include "doc/model/id.h"

#include <array>
#include <cstdint>

namespace pelm::doc {

namespace {

// The value of each hex digit, 0xFF for every other byte: ids are read for every row, and a table
// look-up per character replaces three unpredictable range tests.
constexpr std::array<uint8_t, 256> HEX_VALUE = [] {
  std::array<uint8_t, 256> t{};
  t.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}();

}  // namespace

std::optional<Id> Id::parse(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t v = 0;
  uint8_t bad = 0;
  for (char c : text) {
    const uint8_t d = HEX_VALUE[static_cast<unsigned char>(c)];
    bad |= d;
    v = (v << 4) | (d & 0xF);
  }
  // Only the 0xFF of a non-digit sets the high bits.
  if (bad & 0xF0) return std::nullopt;
  return Id{v};
}

std::string Id::to_string() const {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15, shift = 0; i >= 0; --i, shift += 4) s[i] = DIGITS[(value >> shift) & 0xf];
  return s;
}

std::string Id::debug_string() const { return "Id(" + to_string() + ")"; }

}  // namespace pelm::doc
