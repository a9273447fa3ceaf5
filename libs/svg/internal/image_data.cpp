/*
 * Turns a data URL into image bytes with a kind and a pixel size. The text after the first comma
 * is decoded under a byte limit, the kind is found from the decoded signature rather than the
 * declared media type, and the matching header reader picks out the size. Those readers check
 * length but not signature, so they must run after sniff. A header that yields no size gives 0 × 0
 * and the image is still returned.
 */
#include "svg/internal/image_data.h"

#include <cstring>

#include "svg/internal/lexer.h"

namespace pelm::svg::internal {
namespace {

// Takes both the standard and the URL-safe alphabet. White space and '=' also give -1, so the
// decoding loop tests for them first.
int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

// Decodes base64 (white space skipped, padding optional); none when too long or malformed.
std::optional<std::vector<uint8_t>> decode_base64(std::string_view s, size_t max_bytes) {
  // Refuse early by the encoded length so a huge text is never decoded.
  if (s.size() / 4 * 3 > max_bytes + max_bytes / 64 + 16) {
    // White space can inflate the length, so only characters that carry data are counted before
    // refusing. The exact limit is kept by the loop further down.
    size_t chars = 0;
    for (char c : s) chars += b64_value(c) >= 0;
    if (chars / 4 * 3 > max_bytes + 2) return std::nullopt;
  }
  std::vector<uint8_t> out;
  out.reserve(std::min(s.size() / 4 * 3 + 3, max_bytes + 3));
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    if (is_ws(c)) continue;
    if (c == '=') break;
    const int v = b64_value(c);
    if (v < 0) return std::nullopt;
    // Each character adds 6 bits and a byte leaves once 8 are there: "iV" gives 34 and 21, so acc
    // is 2197 with 12 bits, and 2197 >> 4 is 0x89.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t((acc >> bits) & 0xff));
      if (out.size() > max_bytes) return std::nullopt;
    }
  }
  return out;
}

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint32_t le16(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t le24(const uint8_t* p) {
  return le16(p) | uint32_t(p[2]) << 16;
}

Size png_size(const std::vector<uint8_t>& b) {
  if (b.size() < 24) return {};
  return {float(be32(&b[16])), float(be32(&b[20]))};
}

Size gif_size(const std::vector<uint8_t>& b) {
  if (b.size() < 10) return {};
  return {float(le16(&b[6])), float(le16(&b[8]))};
}

Size jpeg_size(const std::vector<uint8_t>& b) {
  size_t i = 2;
  // The furthest read in the body is b[i + 8], which this bound covers.
  while (i + 9 < b.size()) {
    if (b[i] != 0xff) return {};
    const uint8_t marker = b[i + 1];
    const size_t len = size_t(b[i + 2]) << 8 | b[i + 3];
    // Three codes inside the frame header range mean something else and must be stepped over like
    // other segments.
    const bool sof =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof)
      return {float(size_t(b[i + 7]) << 8 | b[i + 8]), float(size_t(b[i + 5]) << 8 | b[i + 6])};
    if (len < 2) return {};
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16
    // leads to 20.
    i += 2 + len;
  }
  return {};
}

Size webp_size(const std::vector<uint8_t>& b) {
  if (b.size() < 30) return {};
  if (std::memcmp(&b[12], "VP8X", 4) == 0)
    return {float(le24(&b[24]) + 1), float(le24(&b[27]) + 1)};
  if (std::memcmp(&b[12], "VP8 ", 4) == 0)
    return {float(le16(&b[26]) & 0x3fff), float(le16(&b[28]) & 0x3fff)};
  if (std::memcmp(&b[12], "VP8L", 4) == 0 && b.size() >= 25) {
    // Width and height, each less one, are packed as 14 bits apiece from the lowest bit up.
    const uint32_t v =
        uint32_t(b[21]) | uint32_t(b[22]) << 8 | uint32_t(b[23]) << 16 | uint32_t(b[24]) << 24;
    return {float((v & 0x3fff) + 1), float(((v >> 14) & 0x3fff) + 1)};
  }
  return {};
}

}  // namespace

std::optional<ImageKind> sniff(const std::vector<uint8_t>& b) {
  static constexpr uint8_t PNG[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a};
  if (b.size() >= 8 && std::memcmp(b.data(), PNG, 8) == 0) return ImageKind::Png;
  if (b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return ImageKind::Jpeg;
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(&b[8], "WEBP", 4) == 0)
    return ImageKind::WebP;
  if (b.size() >= 6 &&
      (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0))
    return ImageKind::Gif;
  return std::nullopt;
}

std::optional<EmbeddedImage> decode_data_url(std::string_view href, size_t max_bytes) {
  href = trim(href);
  if (!href.starts_with("data:")) return std::nullopt;
  const size_t comma = href.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view meta = href.substr(5, comma - 5);
  if (meta.starts_with("image/svg+xml")) {
    // An SVG document as an image is never drawn: it is only marked, with no bytes or size.
    EmbeddedImage img;
    img.kind = ImageKind::Svg;
    return img;
  }
  if (!meta.ends_with(";base64")) return std::nullopt;
  auto bytes = decode_base64(href.substr(comma + 1), max_bytes);
  if (!bytes) return std::nullopt;
  auto kind = sniff(*bytes);
  if (!kind) return std::nullopt;
  EmbeddedImage img;
  img.kind = *kind;
  switch (*kind) {
    case ImageKind::Png:
      img.size = png_size(*bytes);
      break;
    case ImageKind::Jpeg:
      img.size = jpeg_size(*bytes);
      break;
    case ImageKind::Gif:
      img.size = gif_size(*bytes);
      break;
    case ImageKind::WebP:
      img.size = webp_size(*bytes);
      break;
    case ImageKind::Svg:
      break;
  }
  // Moved only now, since the size readers above still needed the bytes.
  img.bytes = std::move(*bytes);
  return img;
}

}  // namespace pelm::svg::internal
