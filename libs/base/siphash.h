// SipHash-1-3 with a 128-bit key (two u64 halves), over a byte string.
//
//   uint64_t h = pelm::base::siphash13(k0, k1, bytes);
#pragma once

#include <cstdint>
#include <span>

namespace pelm::base {

uint64_t siphash13(uint64_t k0, uint64_t k1, std::span<const uint8_t> bytes);

}  // namespace pelm::base
