// Shrink: builds one chosen mip level from full-size rows as they arrive, without ever holding the
// full-size image. Each halving is a stage that keeps at most one pending row; the target level is
// the only large buffer.
//
//   auto shrink = Shrink::create(width, height, 3);     // level 3, or 1x1 if that comes first
//   for (auto row : premultiplied_rows) shrink->push(row);
//   std::optional<MipLevel> level = std::move(*shrink).finish();
//
// Pushing every row of a premultiplied image through a Shrink for k halvings gives exactly the
// bytes of `halve` applied k times to the whole image.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/mip/level.h"

namespace pelm::media {

// One halving step: pairs rows 2i and 2i + 1 of the rows it receives.
struct Stage {
  Bytes pending;         // first row of a pair, width x 4 bytes (room made at creation)
  bool waiting = false;  // whether `pending` holds a row waiting for its partner
  uint32_t width = 0;    // size of the rows this stage receives
  uint32_t height = 0;
  uint32_t seen = 0;  // rows received so far
};

class Shrink {
 public:
  // A halver towards the level `levels` halvings down (or 1x1, whichever comes first); nothing when
  // a side is 0, the target is wider than MAX_LEVEL_WIDTH, or its buffers cannot be had. Every
  // buffer is made here, so pushing rows never allocates.
  static std::optional<Shrink> create(uint32_t width, uint32_t height, uint32_t levels);

  // Hands on the next full-size premultiplied row (at least width x 4 bytes; shorter rows are
  // dropped). Rows come from the top.
  void push(std::span<const uint8_t> row);

  // The target level when every one of its rows was written, else nothing.
  std::optional<MipLevel> finish() &&;

  uint32_t width() const { return width_; }  // of the target level
  uint32_t height() const { return height_; }
  uint32_t halvings() const { return static_cast<uint32_t>(stages_.size()); }

 private:
  std::vector<Stage> stages_;
  Bytes out_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t rows_ = 0;
  uint32_t full_width_ = 0;
  Bytes carry_[2];  // halved rows passed between stages
};

// The level `levels` halvings down of straight RGBA, premultiplied row by row into a Shrink;
// nothing when fewer than width x height x 4 bytes are given or the Shrink cannot be made.
std::optional<MipLevel> premultiplied_level(uint32_t width, uint32_t height,
                                            std::span<const uint8_t> straight, uint32_t levels);

}  // namespace pelm::media
