/*
 * Creates zeroed coverage masks and crops or fills views of them, where a cropped view shares its
 * parent's bytes, so writes through it land in the parent.
 */
#include "raster/mask.h"

#include <algorithm>
#include <new>

namespace pelm::raster {

std::optional<MaskView> MaskView::sub_view(const IntRect& rect) const {
  if (rect.is_empty() || !bounds().contains(rect)) return std::nullopt;
  // Keeping the parent's stride makes each row step skip the bytes outside the window: with stride
  // 256, rect {2, 3, 6, 5} starts at byte 3 * 256 + 2 = 770.
  return MaskView(data_ + static_cast<size_t>(rect.y0) * stride_ + static_cast<size_t>(rect.x0),
                  rect.x1 - rect.x0, rect.y1 - rect.y0, stride_);
}

void MaskView::fill(uint8_t value) const {
  for (int32_t y = 0; y < height_; ++y) std::ranges::fill(row(y), value);
}

std::optional<Mask> Mask::create(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > MAX_DIMENSION || height > MAX_DIMENSION ||
      int64_t{width} * height > MAX_PIXELS) {
    return std::nullopt;
  }
  try {
    return Mask(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

void Mask::clear() {
  std::ranges::fill(bytes_, 0);
}

}  // namespace pelm::raster
