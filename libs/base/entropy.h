// Random bytes from the operating system's entropy source (getrandom).
//
//   uint64_t k = pelm::base::random_u64();
#pragma once

#include <cstdint>
#include <span>

namespace pelm::base {

// Fills `out` with random bytes; blocks only until the kernel's pool is initialised.
// Aborts the process if the kernel refuses, since no caller can continue safely without it.
void fill_random(std::span<uint8_t> out);

uint64_t random_u64();

}  // namespace pelm::base
