#include "media/mip/image.h"

#include <algorithm>

namespace pelm::media {

std::optional<Image> Image::from_rgba(uint32_t width, uint32_t height,
                                      std::span<const uint8_t> straight) {
  auto full = premultiplied(width, height, straight);
  if (!full) return std::nullopt;
  Image image;
  image.width_ = width;
  image.height_ = height;
  image.levels_.push_back(std::make_shared<const MipLevel>(std::move(*full)));
  return image;
}

LevelRef Image::level(uint32_t n) const {
  const size_t want = std::min(n, MAX_LEVEL_INDEX);
  while (levels_.size() - 1 < want) {
    auto next = halve(*levels_.back());
    if (!next) break;
    levels_.push_back(std::make_shared<const MipLevel>(std::move(*next)));
  }
  const auto& level = levels_[std::min(want, levels_.size() - 1)];
  const double scale = static_cast<double>(level->width) / std::max<double>(width_, 1);
  return {level, scale};
}

}  // namespace pelm::media
