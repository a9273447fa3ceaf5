// The PNG branch of decoding (decode.h is the entry point; these are its steps).
//
//   Result<Decoded> d = decode_png_full(bytes, PIXEL_LIMIT);
//   expand_row(0, grey_row, rgba);   // g -> g g g 255
//
// libpng runs with its expand, strip-16 and tRNS-to-alpha transforms and hands out RGBA rows; its
// errors become "png: <message>", its warnings are dropped, and it never aborts the process.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "media/decode/decode.h"

namespace pelm::media {

// PNG colour types as stored in the header.
inline constexpr uint8_t PNG_GREY = 0, PNG_RGB = 2, PNG_INDEXED = 3, PNG_GREY_ALPHA = 4,
                         PNG_RGBA = 6;

// Replaces `out` by `row` as RGBA for an 8-bit output colour type: grey g -> g g g 255, RGB ->
// r g b 255, grey-alpha g a -> g g g a, RGBA copied (whole groups only); indexed fails with
// "png: palette not expanded".
Result<void> expand_row(uint8_t colour_type, std::span<const uint8_t> row, Bytes& out);

Result<std::pair<uint32_t, uint32_t>> probe_png(std::span<const uint8_t> bytes, uint64_t limit);
Result<Decoded> decode_png_full(std::span<const uint8_t> bytes, uint64_t limit);
Result<DecodedLevel> decode_png_level(std::span<const uint8_t> bytes, uint64_t limit,
                                      const LevelChooser& chooser);

}  // namespace pelm::media
