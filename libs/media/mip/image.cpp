/*
 * Holds the full-size premultiplied picture as level 0 and grows smaller levels from it on
 * request. Each new level is halved from the last one kept, so asking for a deep level also
 * computes and stores those before it.
 */
#include "media/mip/image.h"

#include <algorithm>

namespace pelm::media {
namespace {

// Whether every alpha byte of the level is 255.
bool all_opaque(const MipLevel& level) {
  const uint8_t* p = level.rgba.data();
  const size_t n = size_t{level.width} * level.height;
  // ANDing keeps 255 only if every alpha has all bits set; a single 254 clears the lowest bit for
  // good.
  uint8_t all = 255;
  for (size_t i = 0; i < n; ++i) all &= p[4 * i + 3];
  return all == 255;
}

}  // namespace

std::optional<Image> Image::from_rgba(uint32_t width, uint32_t height,
                                      std::span<const uint8_t> straight) {
  auto full = premultiplied(width, height, straight);
  if (!full) return std::nullopt;
  full->opaque = all_opaque(*full);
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
    // halve gives nothing at 1x1 or when memory is refused; the last level kept is then returned.
    if (!next) break;
    // Averages of opaque pixels are opaque.
    next->opaque = levels_.back()->opaque;
    levels_.push_back(std::make_shared<const MipLevel>(std::move(*next)));
  }
  const auto& level = levels_[std::min(want, levels_.size() - 1)];
  const double scale = static_cast<double>(level->width) / std::max<double>(width_, 1);
  return {level, scale};
}

}  // namespace pelm::media
