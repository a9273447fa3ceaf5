#include "doc/model/id.h"

namespace pelm::doc {

std::optional<Id> Id::parse(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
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
