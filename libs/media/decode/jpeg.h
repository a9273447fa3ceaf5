// The JPEG branch of decoding (decode.h is the entry point; these are its steps).
//
//   Result<Decoded> d = decode_jpeg_full(bytes, PIXEL_LIMIT);   // upright straight RGBA
//
// libjpeg-turbo decodes to RGBA with: sides of at most 16,384 pixels (checked before decoding
// starts), at most 100 scans (a progress monitor counts them), 1 GiB of working memory, and lenient
// reading of data that ends early (missing rows come out grey). Its errors become
// "jpeg: <description>", its warnings are dropped, and it never ends the process.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "media/decode/decode.h"

namespace pelm::media {

inline constexpr uint32_t JPEG_MAX_SIDE = 16384;
inline constexpr int JPEG_MAX_SCANS = 100;
inline constexpr long JPEG_MAX_MEMORY = 1L << 30;

Result<std::pair<uint32_t, uint32_t>> probe_jpeg(std::span<const uint8_t> bytes, uint64_t limit);
Result<Decoded> decode_jpeg_full(std::span<const uint8_t> bytes, uint64_t limit);
Result<DecodedLevel> decode_jpeg_level(std::span<const uint8_t> bytes, uint64_t limit,
                                       const LevelChooser& chooser);

}  // namespace pelm::media
