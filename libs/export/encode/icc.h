// The sRGB ICC profile embedded in JPEG and WebP files: built by the colour-management library
// once per process on first use and shared by every later call (empty if it cannot be built).
//
//   std::span<const uint8_t> icc = srgb_icc_profile();
#pragma once

#include <cstdint>
#include <span>

namespace pelm::exporter::encode {

std::span<const uint8_t> srgb_icc_profile();

}  // namespace pelm::exporter::encode
