// Test fixtures for image decoding: PNG and JPEG writers with every option the decoder must
// handle, and plain reference decodes (a straightforward libpng read, a TurboJPEG decode turned by
// a naive rotation) to compare against.
//
//   auto png = make_png({.width = 5, .height = 3, .colour_type = 3, .bit_depth = 2, .trns = true});
//   Plain want = plain_png(png);
//   auto jpg = make_jpeg({.width = 40, .height = 30, .orientation = 6});
//   Plain want_jpg = plain_jpeg(jpg, 6);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/mip/bytes.h"

namespace pelm::media::testing {

using Bytes = media::Bytes;

// Photo-like pixels: smooth gradients with noise, `channels` bytes a pixel.
Bytes photo_pixels(uint32_t width, uint32_t height, uint32_t channels, uint64_t seed);

struct PngSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int colour_type = 6;  // 0 grey, 2 RGB, 3 indexed, 4 grey-alpha, 6 RGBA
  int bit_depth = 8;
  bool interlaced = false;
  bool trns = false;  // a tRNS chunk (grey, RGB and indexed only)
  std::optional<Bytes> icc;
  uint64_t seed = 1;
  bool photo = false;   // photo-like 8-bit samples in place of mixed random ones
  int compression = 6;  // zlib level
};
Bytes make_png(const PngSpec& spec);

// The same PNG with other IHDR sizes (the chunk's CRC recomputed).
Bytes with_png_size(Bytes png, uint32_t width, uint32_t height);

struct Plain {
  Bytes rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

// libpng's png_read_image with expand and strip-16, then each colour type spelled out as RGBA.
Plain plain_png(std::span<const uint8_t> png);

struct JpegSpec {
  uint32_t width = 16;
  uint32_t height = 16;
  int components = 3;      // 1 grey, 3 colour, 4 CMYK
  bool subsampled = true;  // 4:2:0 in place of 4:4:4 (colour only)
  bool progressive = false;
  int restart_rows = 0;     // restart markers every that many MCU rows
  uint8_t orientation = 0;  // an EXIF orientation tag when 1 to 8
  std::optional<Bytes> icc;
  int scans = 0;  // a progressive grey file of exactly this many scans (2 to 127)
  int quality = 90;
  uint64_t seed = 1;
};
Bytes make_jpeg(const JpegSpec& spec);

// Output pixel (column j, row i) is stored pixel (x, y) by the EXIF orientation table, spelled out
// pixel by pixel.
Plain naive_orient(const Plain& stored, uint8_t orientation);

// tjDecompress2 to RGBA (warnings of truncated data accepted), turned by naive_orient.
Plain plain_jpeg(std::span<const uint8_t> jpeg, uint8_t orientation);

// A level chooser that keeps the full size.
inline uint32_t full_size(uint32_t, uint32_t) {
  return 0;
}

// Straight RGBA to premultiplied, spelled out.
Bytes naive_premultiply(std::span<const uint8_t> rgba);

}  // namespace pelm::media::testing
