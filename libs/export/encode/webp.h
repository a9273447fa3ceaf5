// Lossless WebP writer: RGBA, or RGB when every alpha is 255, pixels kept exactly (also under
// zero alpha), in the extended container with the sRGB ICC profile as its ICCP chunk.
//
//   auto bytes = encode::webp_lossless(straight_rgba, 640, 480);   // or "webp: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "export/source/export_error.h"

namespace pelm::exporter::encode {

std::expected<std::vector<uint8_t>, ExportError> webp_lossless(std::span<const uint8_t> pixels,
                                                               uint32_t width, uint32_t height);

}  // namespace pelm::exporter::encode
