/*
 * Saturating size arithmetic, and the check that admits or refuses a charge against the render's
 * live-memory limit.
 */
#include "render_soft/render/cx.h"

namespace pelm::soft {

uint64_t plane_bytes(int64_t w, int64_t h, uint64_t per_pixel) {
  if (w <= 0 || h <= 0) return 0;
  const auto uw = static_cast<uint64_t>(w), uh = static_cast<uint64_t>(h);
  if (uw > UINT64_MAX / uh) return UINT64_MAX;
  const uint64_t n = uw * uh;
  if (per_pixel != 0 && n > UINT64_MAX / per_pixel) return UINT64_MAX;
  return n * per_pixel;
}

bool Cx::reserve(Warnings& warnings, uint64_t bytes) {
  // Subtracting from the limit, once the first test has passed, keeps a saturated UINT64_MAX from
  // wrapping the sum.
  if (bytes > live_limit || live_bytes > live_limit - bytes) {
    warnings.insert(MEMORY_LIMIT_WARNING);
    return false;
  }
  live_bytes += bytes;
  live_peak = std::max(live_peak, live_bytes);
  return true;
}

}  // namespace pelm::soft
