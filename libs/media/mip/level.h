// Mip levels: premultiplied 8-bit RGBA images and the 2x2 box halving that makes each smaller
// level.
//
// A chain starts at full size and ceil-halves each side down to 1x1 (sides of 0 count as 1):
// 1000x3 -> 500x2 -> 250x1 -> ... -> 1x1. Halving averages premultiplied values, rounding halves
// up, and an odd right column or bottom row averages only the pixels that exist.
//
//   std::optional<MipLevel> full = premultiplied(w, h, straight_rgba);
//   std::optional<MipLevel> half = halve(*full);          // ceil(w/2) x ceil(h/2)
//   uint32_t last = level_count(w, h);                     // index of the 1x1 level
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "media/mip/bytes.h"

namespace pelm::media {

// One level: width x height pixels, rows top to bottom, R G B A with premultiplied alpha.
struct MipLevel {
  Bytes rgba;
  uint32_t width = 0;
  uint32_t height = 0;
  bool opaque = false;  // every alpha byte is 255 (false: not known to be)
  friend bool operator==(const MipLevel&, const MipLevel&) = default;
};

// The widest level these functions build: 4 bytes a pixel must stay below 2^31 per row.
inline constexpr uint32_t MAX_LEVEL_WIDTH = 536'870'911;

// Number of halvings from (width, height) down to 1x1; level_count(3, 3) == 2.
uint32_t level_count(uint32_t width, uint32_t height);

// Size after up to n halvings, stopping once both sides are below 2; level_size(5, 3, 1) == {3, 2}.
std::pair<uint32_t, uint32_t> level_size(uint32_t width, uint32_t height, uint32_t n);

// Straight RGBA to a premultiplied level of the same size, or nothing when the width is 0 or above
// MAX_LEVEL_WIDTH, the height is 0, fewer than width x height x 4 bytes are given, or the
// level's buffer cannot be had.
std::optional<MipLevel> premultiplied(uint32_t width, uint32_t height,
                                      std::span<const uint8_t> straight);

// The next level, or nothing for a 1x1 level (or one whose half width is too wide, or whose buffer
// cannot be had).
std::optional<MipLevel> halve(const MipLevel& level);

// One halved row of max(1, ceil(width/2)) pixels from one or two rows of `width` pixels, written to
// `out` (resized to fit). Each row must hold at least width x 4 bytes.
void halve_rows(std::span<const uint8_t> first, std::optional<std::span<const uint8_t>> second,
                uint32_t width, Bytes& out);

// Premultiplies whole pixels of `straight` into `out` (at least as long): each colour c becomes
// (c x a + 127) / 255, alpha is copied.
void premultiply_row(std::span<const uint8_t> straight, std::span<uint8_t> out);

}  // namespace pelm::media
