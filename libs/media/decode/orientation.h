// EXIF orientation of JPEG files, turning pixels upright, and the truncation test.
//
//   uint8_t o = jpeg_orientation(bytes);                  // 1 to 8, 1 when none is found
//   Oriented up = orient(pixels, w, h, 4, o);             // 6: a quarter turn clockwise
//   bool cut = jpeg_truncated(bytes);                     // no end marker after the last scan
//
// Orientation values follow EXIF: 1 as stored, 2 mirrored left to right, 3 turned by 180 degrees,
// 4 mirrored top to bottom, 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8 turned a
// quarter counter-clockwise. 5 to 8 swap width and height.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/mip/bytes.h"

namespace pelm::media {

// The orientation tag (274, SHORT, value 1 to 8) of the first directory of a TIFF block ("II" or
// "MM"), searching at most 512 entries; nothing when the block has none.
std::optional<uint8_t> tiff_orientation(std::span<const uint8_t> tiff);

// The EXIF orientation of a JPEG: walks the marker segments before the first scan and searches each
// "Exif\0\0" APP1 segment; 1 when none is found.
uint8_t jpeg_orientation(std::span<const uint8_t> jpeg);

// True when the data has no start of scan, or no end-of-image marker after the last one.
bool jpeg_truncated(std::span<const uint8_t> jpeg);

// Whether an orientation swaps width and height.
inline bool swaps_sides(uint8_t orientation) {
  return orientation >= 5 && orientation <= 8;
}

struct Oriented {
  Bytes pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Pixels of `bytes_per_pixel` bytes turned upright. An orientation outside 2 to 8, or a buffer
// shorter than width x height pixels, comes back unchanged with its size.
Oriented orient(Bytes pixels, uint32_t width, uint32_t height, uint32_t bytes_per_pixel,
                uint8_t orientation);

// Copies stored row `y` (of a stored width x height image) to where `orientation` puts it in the
// upright buffer `out`. Lets a decoder turn rows as they arrive, without a second full-size copy.
void place_row(std::span<const uint8_t> row, uint32_t y, uint32_t width, uint32_t height,
               uint32_t bytes_per_pixel, uint8_t orientation, uint8_t* out);

}  // namespace pelm::media
