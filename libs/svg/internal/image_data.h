// Embedded images: `data:` URLs with base64 content, the image kind sniffed from the bytes and
// the pixel size read from the header. Nothing else is ever loaded.
//
//   std::optional<EmbeddedImage> img = decode_data_url("data:image/png;base64,iVBORw0K...");
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "svg/tree/tree.h"

namespace pelm::svg::internal {

struct EmbeddedImage {
  ImageKind kind = ImageKind::Png;
  std::vector<uint8_t> bytes;
  Size size;  // 0 × 0 when the header does not say
};

// None for anything but a base64 `data:` URL of at most `max_bytes` decoded bytes holding a PNG,
// JPEG, GIF or WebP image, or a `data:image/svg+xml` URL (kind Svg, no bytes, no size).
std::optional<EmbeddedImage> decode_data_url(std::string_view href, size_t max_bytes);

std::optional<ImageKind> sniff(const std::vector<uint8_t>& b);

}  // namespace pelm::svg::internal
