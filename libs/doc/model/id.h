// Id: the 64-bit identity of an element, unique within a page, written as exactly 16 lower-case
// hexadecimal digits.
//
//   auto id = pelm::doc::Id::parse("00a3f1c29b7e4d10");   // std::optional<Id>
//   std::string s = id->to_string();                      // "00a3f1c29b7e4d10"
//   std::unordered_map<Id, int, pelm::base::IdHash> m;    // ids hash through IdHash
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/id_hash.h"

namespace pelm::doc {

struct Id {
  uint64_t value = 0;

  // Exactly 16 ASCII hex digits, either case; no sign, prefix, "#" or spaces.
  static std::optional<Id> parse(std::string_view text);

  // The 16-digit lower-case text, zero-padded on the left.
  std::string to_string() const;
  // "Id(" + the 16 digits + ")", for diagnostics.
  std::string debug_string() const;

  friend constexpr auto operator<=>(Id, Id) = default;
};

inline void hash_append(base::IdHasher& h, Id id) { h.write_u64(id.value); }

}  // namespace pelm::doc
