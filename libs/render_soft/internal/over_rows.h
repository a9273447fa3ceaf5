// The source-over row loops, one per instruction set, declared for the tests that hold each
// to the same bytes. Compositing calls the widest one the processor runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pelm::soft::internal {

// Composites n source pixels onto n target pixels, each weighted by weights[i] (or `factor`
// when `weights` is null).
void over_row_sse2(uint8_t* dst, const uint8_t* src, const uint8_t* weights, uint32_t factor,
                   size_t n);
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
void over_row_avx2(uint8_t* dst, const uint8_t* src, const uint8_t* weights, uint32_t factor,
                   size_t n);
#endif

}  // namespace pelm::soft::internal
