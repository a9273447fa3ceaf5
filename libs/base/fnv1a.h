// FNV-1a, 64-bit: a simple, stable byte-string hash for values that must be the same in every
// process (file names, cache keys on disk). Not for maps that face outside input; use `IdHash`.
//
//   uint64_t h = pelm::base::fnv1a64("Assets/3f9c.png");
#pragma once

#include <cstdint>
#include <string_view>

namespace pelm::base {

inline constexpr uint64_t FNV1A64_OFFSET = 0xcbf29ce484222325ULL;
inline constexpr uint64_t FNV1A64_PRIME = 0x100000001b3ULL;

// Continues a hash `h` over `bytes`; start from FNV1A64_OFFSET.
constexpr uint64_t fnv1a64_continue(uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= FNV1A64_PRIME;
  }
  return h;
}

constexpr uint64_t fnv1a64(std::string_view bytes) {
  return fnv1a64_continue(FNV1A64_OFFSET, bytes);
}

}  // namespace pelm::base
