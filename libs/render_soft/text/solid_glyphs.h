// Glyphs of one plain colour composited straight onto the surface, each through its own
// coverage image, instead of through a text-sized mask. A pixel that one glyph alone covers
// gets the bytes the mask would give it (its mask byte is that glyph's coverage); glyphs whose
// boxes overlap are merged first, in a mask of their own box.
//
//   SolidRows colour(solid_bytes(rgba));
//   colour.over(row_pixels, coverage_row, n, room);    // = over_solid_into through that coverage
//   auto groups = overlap_groups(boxes);               // boxes sharing a pixel share a group
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/geometry.h"

namespace pelm::soft {

// Source-over of one premultiplied colour through a row of 8-bit weights: the bytes of
// `over_solid_into` with those weights as the clip's mask. Weight 0 keeps the target; an opaque
// colour at weight 255 is stored as it is (what the blend gives there).
class SolidRows {
 public:
  explicit SolidRows(const std::array<uint8_t, 4>& bytes);

  // n pixels (4 bytes each) at `dst` and their weights. `room` (at least n) is how many pixels
  // the row holds from `dst` on: past n they are read and written back unchanged, so that a
  // short run can take whole blocks.
  struct Run {
    uint8_t* dst;
    const uint8_t* weights;
    uint32_t n;
    uint32_t room;
  };

  // Composites each run in turn.
  void over(std::span<const Run> runs) const;
  void over(uint8_t* dst, const uint8_t* weights, size_t n, size_t room) const;

  const std::array<uint8_t, 4>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, 4> bytes_;
  std::array<uint8_t, 32> block_{};  // eight pixels of the colour
  // Per weight w, as four 16-bit channels: the colour scaled by w, and 255 − its alpha.
  std::array<uint64_t, 256> scaled_{};
  std::array<uint64_t, 256> rest_{};
};

// Groups of boxes that overlap (share a pixel), directly or through other boxes: for each box the
// index of the first box of its group. Boxes are taken cut to `bounds`; empty ones are alone.
// None when more than `crowd` boxes reach one 32 × 32 cell of `bounds` (finding groups there
// would take more than linear time) or when memory runs out.
std::optional<std::vector<uint32_t>> overlap_groups(std::span<const raster::IntRect> boxes,
                                                    const raster::IntRect& bounds,
                                                    size_t crowd = 64);

}  // namespace pelm::soft
