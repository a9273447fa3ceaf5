/*
 * Blurs a mask in two one-dimensional passes, rows into a float buffer and then columns back into
 * the mask, so values are rounded to bytes just once, on the last write.
 */
#include "gui/paint/blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelm::gui {

void gaussian_blur(const raster::MaskView& mask, float sigma) {
  if (!(sigma > 0) || !std::isfinite(sigma)) return;
  sigma = std::min(sigma, 1024.0f);
  // For σ = 6 the radius is 18 and the kernel has 37 weights.
  int32_t radius = static_cast<int32_t>(std::ceil(3 * sigma));
  std::vector<float> kernel(size_t(radius) * 2 + 1);
  float sum = 0;
  for (int32_t i = -radius; i <= radius; ++i) {
    float v = std::exp(-float(i) * float(i) / (2 * sigma * sigma));
    kernel[size_t(i + radius)] = v;
    sum += v;
  }
  for (float& v : kernel) v /= sum;
  int32_t w = mask.width(), h = mask.height();
  std::vector<float> buf(size_t(w) * size_t(h));
  std::vector<float> line;
  // Rows into the float buffer.
  for (int32_t y = 0; y < h; ++y) {
    auto row = mask.row(y);
    for (int32_t x = 0; x < w; ++x) {
      float acc = 0;
      // Weights that fall outside the mask are dropped without rescaling the rest, so the outside
      // counts as zero coverage and a full mask fades towards its sides.
      int32_t lo = std::max(x - radius, 0), hi = std::min(x + radius, w - 1);
      for (int32_t k = lo; k <= hi; ++k) acc += row[size_t(k)] * kernel[size_t(k - x + radius)];
      buf[size_t(y) * w + x] = acc;
    }
  }
  // Columns back into the mask.
  line.resize(size_t(h));
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y) line[size_t(y)] = buf[size_t(y) * w + x];
    for (int32_t y = 0; y < h; ++y) {
      float acc = 0;
      int32_t lo = std::max(y - radius, 0), hi = std::min(y + radius, h - 1);
      for (int32_t k = lo; k <= hi; ++k) acc += line[size_t(k)] * kernel[size_t(k - y + radius)];
      float v = acc + 0.5f;
      // The 0.5 already added makes the truncating cast round to nearest.
      mask.row(y)[size_t(x)] = v >= 255 ? 255 : static_cast<uint8_t>(v > 0 ? v : 0);
    }
  }
}

}  // namespace pelm::gui
