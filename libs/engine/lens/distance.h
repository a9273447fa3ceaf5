// The exact nearest-seed transform of a texel grid: for every texel, the seed texel whose centre
// is nearest by squared Euclidean distance, found in two linear passes (per column the nearest
// seed row; per row the lower envelope of parabolas).
//
//   std::vector<int32_t> near = nearest_seeds(w, h, is_seed);   // texel index or -1
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pelm::engine {

// For each texel (row-major), the index of a nearest seed texel, or -1 when there is no seed.
// `is_seed` holds one byte per texel, non-zero for a seed. Ties go to either seed.
std::vector<int32_t> nearest_seeds(uint32_t width, uint32_t height, std::span<const uint8_t> is_seed);

}  // namespace pelm::engine
