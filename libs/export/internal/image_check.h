// Checks shared by the three encoders: the size check and the opacity test.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "export/source/export_error.h"

namespace pelm::exporter::internal {

// ExportError::Encode "{w}x{h} image with {n} bytes" unless both sides are positive and the
// bytes number exactly w·h·4.
inline std::optional<ExportError> check_image(std::span<const uint8_t> px, uint32_t width,
                                              uint32_t height) {
  if (width > 0 && height > 0 && px.size() / 4 / width == height &&
      px.size() == uint64_t{width} * height * 4)
    return std::nullopt;
  return ExportError::Encode{std::to_string(width) + "x" + std::to_string(height) + " image with " +
                             std::to_string(px.size()) + " bytes"};
}

// Every alpha byte is 255.
inline bool is_opaque(std::span<const uint8_t> px) {
  uint8_t all = 255;
  for (size_t i = 3; i < px.size(); i += 4) all &= px[i];
  return all == 255;
}

}  // namespace pelm::exporter::internal
