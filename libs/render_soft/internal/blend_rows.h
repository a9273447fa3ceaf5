// The baseline build of the blend row loops, for the tests that hold it to the same bytes as
// the AVX2 build that `blend_row` picks on processors that have it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render_soft/surface/blend.h"

namespace pelm::soft::internal {

void blend_row_baseline(BlendMode mode, const float* src, uint8_t* dst, const uint8_t* coverage,
                        size_t n);
void blend_row_bytes_baseline(BlendMode mode, const uint8_t* src, float opacity, uint8_t* dst,
                              const uint8_t* coverage, size_t n);

}  // namespace pelm::soft::internal
