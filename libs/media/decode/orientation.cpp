/*
 * Finds the EXIF orientation in a JPEG's marker segments, detects data that ends early, and moves
 * stored pixels to their upright places. jpeg_orientation walks the segments and hands each EXIF
 * block to tiff_orientation, falling back to 1. orient turns a whole buffer by calling place_row
 * for each stored row, and a decoder can call place_row itself as rows arrive. Offsets read from
 * the file are kept in 64 bits and checked against the data before use.
 */
#include "media/decode/orientation.h"

#include <algorithm>
#include <cstring>

#include "media/internal/bytes.h"

namespace pelm::media {

using internal::Endian;
using internal::read_u16;
using internal::read_u32;

std::optional<uint8_t> tiff_orientation(std::span<const uint8_t> t) {
  if (t.size() < 2) return std::nullopt;
  Endian e;
  if (t[0] == 'I' && t[1] == 'I') {
    e = Endian::Little;
  } else if (t[0] == 'M' && t[1] == 'M') {
    e = Endian::Big;
  } else {
    return std::nullopt;
  }
  if (t.size() < 8 || read_u16(t, 2, e) != 42) return std::nullopt;
  // The size check above guarantees these four bytes, so the result can be dereferenced; the
  // directory offset itself may point anywhere and is checked by the next read.
  const uint64_t dir = *read_u32(t, 4, e);
  const auto declared = read_u16(t, dir, e);
  if (!declared) return std::nullopt;
  const uint64_t count = std::min<uint64_t>(*declared, 512);
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t at = dir + 2 + 12 * k;
    // Entries are 12 bytes long, but a SHORT value ends at byte 10, so a last entry missing its
    // two padding bytes still counts.
    if (!internal::fits(t.size(), at, 10)) continue;
    if (read_u16(t, at, e) != 274 || read_u16(t, at + 2, e) != 3) continue;
    const uint16_t value = *read_u16(t, at + 8, e);
    if (value >= 1 && value <= 8) return static_cast<uint8_t>(value);
  }
  return std::nullopt;
}

uint8_t jpeg_orientation(std::span<const uint8_t> b) {
  static constexpr uint8_t EXIF[6] = {'E', 'x', 'i', 'f', 0, 0};
  uint64_t at = 2;
  while (internal::fits(b.size(), at, 4)) {
    if (b[at] != 0xFF) return 1;
    const uint8_t m = b[at + 1];
    // These markers stand alone with no length field, so reading one would misplace the walk.
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      at += 2;
      continue;
    }
    if (m == 0xD9 || m == 0xDA) return 1;
    // Repeated FF bytes are padding before a marker; moving by one lets the second FF start the
    // next try.
    if (m == 0xFF) {
      at += 1;
      continue;
    }
    const uint64_t length = *read_u16(b, at + 2, Endian::Big);
    const uint64_t end = std::min<uint64_t>(at + 2 + length, b.size());
    const uint64_t start = at + 4;
    if (m == 0xE1 && end >= start + 6 && std::memcmp(b.data() + start, EXIF, 6) == 0) {
      if (auto o = tiff_orientation(b.subspan(start + 6, end - start - 6))) return *o;
    }
    // The length includes its own two bytes. Treating 0 or 1 as 2 keeps the walk moving past the
    // field.
    at += 2 + std::max<uint64_t>(length, 2);
  }
  return 1;
}

bool jpeg_truncated(std::span<const uint8_t> b) {
  // One forward pass over the 0xFF bytes (memchr is fast on entropy-coded data): the answer is
  // whether an end marker follows the last start of scan.
  const uint8_t* data = b.data();
  const size_t size = b.size();
  bool scan = false, ended = false;
  for (size_t i = 0; i + 1 < size;) {
    // The search leaves out the last byte, so data[i + 1] exists for any hit.
    const void* hit = std::memchr(data + i, 0xFF, size - 1 - i);
    if (!hit) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data);
    if (data[i + 1] == 0xDA) {
      scan = true;
      // A later scan cancels an earlier end marker, so the one closing an embedded thumbnail does
      // not vouch for the main image.
      ended = false;
    } else if (data[i + 1] == 0xD9 && scan) {
      ended = true;
    }
    ++i;
  }
  return !scan || !ended;
}

void place_row(std::span<const uint8_t> row, uint32_t y, uint32_t w, uint32_t h, uint32_t bpp,
               uint8_t orientation, uint8_t* out) {
  const uint64_t px = bpp;
  const uint64_t row_bytes = uint64_t{w} * px;
  const uint8_t* src = row.data();
  switch (orientation) {
    case 2:
    case 3: {  // mirrored rows, at row y (2) or h - 1 - y (3)
      uint8_t* dst = out + (orientation == 2 ? y : h - 1 - y) * row_bytes;
      for (uint64_t x = 0; x < w; ++x) std::memcpy(dst + (w - 1 - x) * px, src + x * px, px);
      return;
    }
    case 4:
      std::memcpy(out + uint64_t{h - 1 - y} * row_bytes, src, row_bytes);
      return;
    case 5:
    case 6:
    case 7:
    case 8: {
      // The upright image is h wide and w tall; stored pixel (x, y) lands in upright row r, column
      // c, with r following x (5, 6) or running against it (7, 8), and c following y (5, 8) or
      // running against it (6, 7).
      const uint64_t up_stride = uint64_t{h} * px;
      // For orientation 6 and a stored 400x300 image, row 0 fills upright column 299 from top to
      // bottom, and row 299 fills column 0.
      const uint64_t col = (orientation == 5 || orientation == 8) ? y : h - 1 - y;
      const bool reverse = orientation == 7 || orientation == 8;
      for (uint64_t x = 0; x < w; ++x) {
        const uint64_t r = reverse ? w - 1 - x : x;
        std::memcpy(out + r * up_stride + col * px, src + x * px, px);
      }
      return;
    }
    default:
      std::memcpy(out + uint64_t{y} * row_bytes, src, row_bytes);
  }
}

Oriented orient(Bytes pixels, uint32_t w, uint32_t h, uint32_t bpp, uint8_t orientation) {
  const uint64_t bytes = uint64_t{w} * h * bpp;
  if (orientation < 2 || orientation > 8 || pixels.size() < bytes) {
    return {std::move(pixels), w, h};
  }
  // Turning needs a second buffer, because writing in place would overwrite rows not yet read.
  Bytes out(pixels.size());
  const uint64_t stride = uint64_t{w} * bpp;
  for (uint32_t y = 0; y < h; ++y) {
    place_row(std::span(pixels).subspan(y * stride, stride), y, w, h, bpp, orientation, out.data());
  }
  const bool swap = swaps_sides(orientation);
  return {std::move(out), swap ? h : w, swap ? w : h};
}

}  // namespace pelm::media
