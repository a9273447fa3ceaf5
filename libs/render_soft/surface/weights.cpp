/*
 * Combines coverage, clip and factor into one row of byte weights. Weights::row either points
 * straight into a mask or multiplies the sources into its own buffer, which later calls reuse.
 */
#include "render_soft/surface/weights.h"

#include <algorithm>

#include "render_soft/internal/bytes.h"

namespace pelm::soft {

namespace {

// y and x0 must lie inside the coverage rectangle, as the offsets are not checked here.
const uint8_t* coverage_row(const Coverage& c, int32_t y, int32_t x0) {
  return c.mask->row(y - c.rect.y0).data() + (x0 - c.rect.x0);
}

const uint8_t* clip_row(const Clip& c, int32_t y, int32_t x0) {
  return c.mask->row(y - c.region.y0).data() + (x0 - c.region.x0);
}

void multiply(std::span<uint8_t> buf, const uint8_t* src) {
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = internal::mul255(buf[i], src[i]);
}

}  // namespace

std::optional<std::span<const uint8_t>> Weights::row(int32_t y, int32_t x0, int32_t x1) {
  if (!coverage_ && !clip_) return std::nullopt;
  const size_t n = x1 > x0 ? static_cast<size_t>(x1 - x0) : 0;
  if (factor_ == 255 && !(coverage_ && clip_)) {
    return std::span<const uint8_t>(
        coverage_ ? coverage_row(*coverage_, y, x0) : clip_row(*clip_, y, x0), n);
  }
  // The buffer only grows, and a span handed out from it holds its values only until the next call
  // to row.
  if (buf_.size() < n) buf_.resize(n);
  std::span<uint8_t> out(buf_.data(), n);
  std::fill(out.begin(), out.end(), factor_);
  if (coverage_) multiply(out, coverage_row(*coverage_, y, x0));
  if (clip_) multiply(out, clip_row(*clip_, y, x0));
  return std::span<const uint8_t>(out);
}

}  // namespace pelm::soft
