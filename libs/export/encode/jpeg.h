// JPEG writer: RGB (alpha dropped), quality clamped to 1..100, the sRGB ICC profile embedded in
// APP2 segments; subsampling is the encoder's default.
//
//   auto bytes = encode::jpeg(straight_rgba, 640, 480, 90);   // or ExportError::Encode "jpeg: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "export/source/export_error.h"

namespace pelm::exporter::encode {

std::expected<std::vector<uint8_t>, ExportError> jpeg(std::span<const uint8_t> pixels,
                                                      uint32_t width, uint32_t height, int quality);

}  // namespace pelm::exporter::encode
