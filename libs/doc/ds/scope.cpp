/*
 * Derives the scope of a nested element from its parent's scope, and hashes scopes for use as
 * cache keys. Entering copies the parent, trims the binding's brand by decoding UTF-8 by hand,
 * then sets the modes one pair at a time through the rvalue `with`, so the growing list is moved
 * along instead of copied. The hash walks the fields that equality compares, in stored order, so
 * equal scopes hash alike.
 */
#include "doc/ds/scope.h"

#include <cstdint>

#include "base/fnv1a.h"

namespace pelm::doc::ds {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at s[i] and its length in bytes; malformed bytes read as one byte that
// is no white space.
std::pair<char32_t, size_t> decode(std::string_view s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the lead byte give the length; 0 marks a byte that cannot start a character,
  // such as a stray continuation byte.
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  // The mask keeps the payload bits of the lead byte: for length 3, 0x7F >> 3 is 0x0F. The bytes
  // E3 80 80 thus give 3, then 0xC0, then 0x3000.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (cont & 0x3F);
  }
  return {c, len};
}

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    auto [c, len] = decode(s, start);
    if (!is_white_space(c)) break;
    start += len;
  }
  // Scan forward, remembering where the last non-space character ends.
  size_t end = start;
  for (size_t i = start; i < s.size();) {
    auto [c, len] = decode(s, i);
    i += len;
    if (!is_white_space(c)) end = i;
  }
  return s.substr(start, end - start);
}

uint64_t hash_text(uint64_t h, std::string_view text) {
  const uint64_t n = text.size();
  char len[sizeof n];
  // The length goes in first, lowest byte first whatever the machine's byte order, so that moving
  // a character from one text to the next changes the input.
  for (size_t i = 0; i < sizeof n; ++i) len[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return base::fnv1a64_continue(base::fnv1a64_continue(h, {len, sizeof n}), text);
}

}  // namespace

Modes Modes::with(std::string_view axis, std::string_view value) && {
  for (auto& [a, v] : pairs) {
    if (a == axis) {
      v = value;
      return std::move(*this);
    }
  }
  pairs.emplace_back(axis, value);
  return std::move(*this);
}

Modes Modes::with(std::string_view axis, std::string_view value) const& {
  // The copy is a temporary, so this calls the rvalue overload and does not recurse.
  return Modes(*this).with(axis, value);
}

Modes Modes::from_pairs(std::span<const std::pair<std::string, std::string>> pairs) {
  Modes out;
  for (const auto& [axis, value] : pairs) out = std::move(out).with(axis, value);
  return out;
}

std::optional<std::string_view> Modes::get(std::string_view axis) const {
  for (const auto& [a, v] : pairs)
    if (a == axis) return v;
  return std::nullopt;
}

DsScope DsScope::enter(const doc::DsBinding& binding) const {
  DsScope child = *this;
  if (std::string_view brand = trim(binding.brand); !brand.empty()) child.brand = brand;
  for (const auto& [axis, value] : binding.modes)
    child.modes = std::move(child.modes).with(axis, value);
  return child;
}

size_t hash_value(const DsScope& scope) {
  uint64_t h = base::fnv1a64(scope.brand ? "1" : "0");
  if (scope.brand) h = hash_text(h, *scope.brand);
  for (const auto& [axis, value] : scope.modes.pairs) h = hash_text(hash_text(h, axis), value);
  return static_cast<size_t>(h);
}

}  // namespace pelm::doc::ds
