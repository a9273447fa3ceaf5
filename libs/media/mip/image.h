// Image: a decoded picture as premultiplied RGBA with its lazily grown chain of mip levels.
//
//   std::optional<Image> img = Image::from_rgba(w, h, straight_rgba);
//   LevelRef ref = img->level(3);   // computes levels 1 to 3 on the way and keeps them
//   draw(ref.level->rgba, ref.scale);
//
// The chain holds at most 17 levels (indices 0 to 16). Levels are shared, so a caller may keep one
// while the chain grows. An Image belongs to one thread: `level` grows the chain of a const Image
// without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "media/mip/level.h"

namespace pelm::media {

// A level of an Image and its scale: the level's width over the image's width.
struct LevelRef {
  std::shared_ptr<const MipLevel> level;
  double scale = 1;
};

class Image {
 public:
  static constexpr uint32_t MAX_LEVEL_INDEX = 16;

  // An image whose only level is the premultiplied copy of `straight`, or nothing when
  // `premultiplied` refuses.
  static std::optional<Image> from_rgba(uint32_t width, uint32_t height,
                                        std::span<const uint8_t> straight);

  // The level with index min(n, 16), or the last level when the chain ends earlier (1x1).
  LevelRef level(uint32_t n) const;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // How many levels exist so far (at least 1).
  size_t computed_levels() const { return levels_.size(); }

 private:
  mutable std::vector<std::shared_ptr<const MipLevel>> levels_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

}  // namespace pelm::media
