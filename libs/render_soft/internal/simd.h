// Run-time choice of vector width for the hot loops: each marked function is compiled twice,
// for AVX2 and for the baseline (SSE2), and the loader (or `has_avx2`) picks one. The library
// builds with -ffp-contract=off, so neither version fuses a multiply with an add and both give the
// same bytes as the plain scalar reading of the code.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PELM_SOFT_CLONES __attribute__((target_clones("avx2", "default")))
#define PELM_SOFT_AVX2 __attribute__((target("avx2")))
#else
#define PELM_SOFT_CLONES
#define PELM_SOFT_AVX2
#endif

namespace pelm::soft::internal {

// True when the processor runs AVX2 (always false off x86-64).
inline bool has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace pelm::soft::internal

// Helpers called from a cloned function are inlined into each clone, so they are compiled
// for its instruction set too.
#define PELM_SOFT_INLINE inline __attribute__((always_inline))
