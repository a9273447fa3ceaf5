// PNG writer: 8 bits per channel, RGB when every alpha is 255 (else RGBA), an sRGB chunk with
// the perceptual intent and no ICC profile, the encoder's default compression and filters.
//
//   auto bytes = encode::png(straight_rgba, 640, 480);   // or ExportError::Encode "png: ..."
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "export/source/export_error.h"

namespace pelm::exporter::encode {

std::expected<std::vector<uint8_t>, ExportError> png(std::span<const uint8_t> pixels,
                                                     uint32_t width, uint32_t height);

}  // namespace pelm::exporter::encode
