// 64-bit FNV-1a over little-endian bytes, the engine's cache keys: values are fed as their
// IEEE bit patterns or integer bytes, lowest byte first.
//
//   internal::Fnv h;                 // starts at the standard offset basis
//   h.byte(1); h.f64(frost); h.f32(tint[0]);
//   uint64_t key = h.value;
#pragma once

#include <bit>
#include <cstdint>

#include "base/fnv1a.h"

namespace pelm::engine::internal {

struct Fnv {
  uint64_t value = base::FNV1A64_OFFSET;

  void byte(uint8_t b) {
    value ^= b;
    value *= base::FNV1A64_PRIME;
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f64(double v) { u64(std::bit_cast<uint64_t>(v)); }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
};

}  // namespace pelm::engine::internal
