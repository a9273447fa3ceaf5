// Bounds-checked reads of 16- and 32-bit numbers from byte buffers, with 64-bit offsets so that
// offsets taken from a file (up to 2^32 - 1) plus a length can never wrap.
//
//   if (auto n = read_u32(bytes, 128, Endian::Big)) count = *n;
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace pelm::media::internal {

enum class Endian : uint8_t { Big, Little };

// True when [offset, offset + length) lies inside a buffer of `size` bytes.
inline bool fits(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

inline std::optional<uint16_t> read_u16(std::span<const uint8_t> b, uint64_t at, Endian e) {
  if (!fits(b.size(), at, 2)) return std::nullopt;
  const uint16_t hi = e == Endian::Big ? b[at] : b[at + 1];
  const uint16_t lo = e == Endian::Big ? b[at + 1] : b[at];
  return static_cast<uint16_t>(hi << 8 | lo);
}

inline std::optional<uint32_t> read_u32(std::span<const uint8_t> b, uint64_t at, Endian e) {
  const auto first = read_u16(b, at, e);
  const auto second = read_u16(b, at + 2, e);
  if (!first || !second) return std::nullopt;
  return e == Endian::Big ? (uint32_t{*first} << 16 | *second) : (uint32_t{*second} << 16 | *first);
}

}  // namespace pelm::media::internal
