// Image decoding: PNG and JPEG bytes to 8-bit RGBA, whole or streamed into one mip level.
//
//   Result<Decoded> d = decode(bytes);              // straight RGBA, JPEG turned upright
//   Result<std::pair<uint32_t, uint32_t>> s = probe(bytes, PIXEL_LIMIT);
//   Result<DecodedLevel> l = decode_level(bytes, PIXEL_LIMIT, [](uint32_t w, uint32_t h) {
//     return uint32_t{3};                            // halvings wanted, chosen from the full size
//   });                                              // premultiplied, colour-managed sRGB
//
// Only PNG (89 50 4E 47) and JPEG (FF D8) are decoded. Every failure is a MediaError whose text
// begins "png: " or "jpeg: " (or is `unsupported()`); decoder errors and warnings never reach the
// terminal and never end the process. The pixel limit is checked before any pixel buffer exists.
// JPEG sides above 16,384 pixels and JPEGs of more than 100 scans are refused, as are ancillary PNG
// chunks that decompress to more than 16 MiB; the JPEG decoder's own working memory is capped at
// 1 GiB.
//
// Memory: a whole decode holds one full-size RGBA buffer (JPEG rows are turned as they leave the
// decoder). `decode_level` of a non-interlaced PNG, or of a JPEG stored upright or mirrored left to
// right, holds only the level plus a few rows; an interlaced PNG or a turned JPEG needs one
// full-size buffer first. A level decode of a million pixels or more converts and halves rows on
// one helper thread of its own while the decoder reads on (see row_pipe.h).
//
// Every function is pure and may run on any thread at the same time as the others.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "media/decode/error.h"
#include "media/icc/transform.h"
#include "media/mip/bytes.h"

namespace pelm::media {

// The pixel limit every caller passes: 2^28 (16,384 x 16,384).
inline constexpr uint64_t PIXEL_LIMIT = 268'435'456;

// A whole image as stored: straight RGBA, no colour conversion, a JPEG already upright.
struct Decoded {
  Bytes rgba;                         // width x height x 4
  std::vector<std::string> warnings;  // a JPEG's truncation warning at most
  std::optional<Bytes> icc;           // the embedded ICC profile, not applied
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

// One mip level straight from the decoder: premultiplied, converted to sRGB when the file carried
// a usable ICC profile.
struct DecodedLevel {
  Bytes rgba;  // level_width x level_height x 4
  uint32_t level_width = 0;
  uint32_t level_height = 0;
  std::vector<std::string> warnings;  // the ICC fallback, then the JPEG truncation warning
  uint32_t width = 0;                 // the full size, upright
  uint32_t height = 0;
  uint32_t level = 0;  // halvings made; fewer than asked when 1x1 came first
  friend bool operator==(const DecodedLevel&, const DecodedLevel&) = default;
};

// Called once with the full upright size, before any pixel reaches the level; returns how many
// halvings are wanted.
using LevelChooser = std::function<uint32_t(uint32_t width, uint32_t height)>;

inline constexpr const char* TRUNCATED_WARNING =
    "jpeg: data ends before the end-of-image marker (truncated): missing rows decode grey";
inline constexpr const char* ICC_WARNING = "unsupported ICC profile ignored (treated as sRGB)";

bool is_png(std::span<const uint8_t> bytes);
bool is_jpeg(std::span<const uint8_t> bytes);

// "unsupported image format (only PNG and JPEG are decoded)"
std::string unsupported();

// Fails with "<what>: <width>x<height> exceeds the <limit> pixel limit" when width x height is
// above `limit`.
Result<void> check_size(const char* what, uint32_t width, uint32_t height, uint64_t limit);

// The pixel size without decoding pixels (a JPEG's sides swapped by its EXIF orientation).
Result<std::pair<uint32_t, uint32_t>> probe(std::span<const uint8_t> bytes, uint64_t limit);

// The whole image at full size.
Result<Decoded> decode(std::span<const uint8_t> bytes);
Result<Decoded> decode_with(std::span<const uint8_t> bytes, uint64_t limit);

// Decodes straight into the level the chooser asks for.
Result<DecodedLevel> decode_level(std::span<const uint8_t> bytes, uint64_t limit,
                                  const LevelChooser& chooser);

// The colour transform for an optional embedded profile: none without a profile or for an
// identity; a refused profile adds ICC_WARNING to `warnings` and gives none.
std::optional<Transform> icc_transform(const std::optional<Bytes>& profile,
                                       std::vector<std::string>& warnings);

}  // namespace pelm::media
