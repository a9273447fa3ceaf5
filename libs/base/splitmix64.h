// SplitMix64: a tiny, fast 64-bit generator and its finaliser.
//
// New element ids come from a SplitMix64 sequence, and the finaliser `splitmix64_mix` is the
// mixing step of `IdHash`.
//
//   pelm::base::SplitMix64 rng{42};
//   uint64_t a = rng.next();
#pragma once

#include <cstdint>

namespace pelm::base {

// The SplitMix64 finaliser: three xor-shift-multiply steps, all modulo 2^64.
constexpr uint64_t splitmix64_mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// The generator: each call adds the golden-ratio increment to the state and mixes it.
struct SplitMix64 {
  uint64_t state = 0;

  constexpr uint64_t next() {
    state += 0x9e3779b97f4a7c15ULL;
    return splitmix64_mix(state);
  }
};

}  // namespace pelm::base
