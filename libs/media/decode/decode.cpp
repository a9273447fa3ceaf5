/*
 * Picks the PNG or JPEG decoder from the first bytes of the data and forwards the call, so a file
 * name or extension plays no part. Probing, whole decoding and level decoding test the formats in
 * the same order and share one error for anything else.
 */
#include "media/decode/decode.h"

#include "media/decode/jpeg.h"
#include "media/decode/png.h"

namespace pelm::media {

bool is_png(std::span<const uint8_t> b) {
  // The size is tested first, so empty or short input is never indexed.
  return b.size() > 3 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47;
}

bool is_jpeg(std::span<const uint8_t> b) {
  return b.size() > 1 && b[0] == 0xFF && b[1] == 0xD8;
}

std::string unsupported() {
  return "unsupported image format (only PNG and JPEG are decoded)";
}

Result<void> check_size(const char* what, uint32_t width, uint32_t height, uint64_t limit) {
  // One side is widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass
  // every limit.
  if (uint64_t{width} * height <= limit) return {};
  return fail(std::string(what) + ": " + std::to_string(width) + "x" + std::to_string(height) +
              " exceeds the " + std::to_string(limit) + " pixel limit");
}

Result<std::pair<uint32_t, uint32_t>> probe(std::span<const uint8_t> bytes, uint64_t limit) {
  if (is_png(bytes)) return probe_png(bytes, limit);
  if (is_jpeg(bytes)) return probe_jpeg(bytes, limit);
  return fail(unsupported());
}

Result<Decoded> decode(std::span<const uint8_t> bytes) {
  return decode_with(bytes, PIXEL_LIMIT);
}

Result<Decoded> decode_with(std::span<const uint8_t> bytes, uint64_t limit) {
  if (is_png(bytes)) return decode_png_full(bytes, limit);
  if (is_jpeg(bytes)) return decode_jpeg_full(bytes, limit);
  return fail(unsupported());
}

Result<DecodedLevel> decode_level(std::span<const uint8_t> bytes, uint64_t limit,
                                  const LevelChooser& chooser) {
  if (is_png(bytes)) return decode_png_level(bytes, limit, chooser);
  if (is_jpeg(bytes)) return decode_jpeg_level(bytes, limit, chooser);
  return fail(unsupported());
}

std::optional<Transform> icc_transform(const std::optional<Bytes>& profile,
                                       std::vector<std::string>& warnings) {
  if (!profile) return std::nullopt;
  auto transform = Transform::from_icc(*profile);
  if (!transform) {
    warnings.emplace_back(ICC_WARNING);
    return std::nullopt;
  }
  // An identity would change no pixel, so the caller gets none and skips the conversion; unlike a
  // refused profile, this adds no warning.
  if (transform->is_identity()) return std::nullopt;
  return transform;
}

}  // namespace pelm::media
