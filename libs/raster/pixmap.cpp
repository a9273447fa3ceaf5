/*
 * Creates four-byte RGBA pixmaps and reads, writes, crops and fills their pixels. Colours are held
 * premultiplied: from_rgba scales each channel by alpha, and from_bytes takes a buffer only if no
 * channel exceeds its alpha.
 */
#include "raster/pixmap.h"

#include <new>

namespace pelm::raster {

namespace {

// a * b / 255 rounded to nearest without a division, for inputs 0 .. 255. For 255 and 128, x is
// 32768, and (32768 + 128) >> 8 gives 128, so full alpha leaves a channel unchanged.
uint8_t mul255(unsigned a, unsigned b) {
  const unsigned x = a * b + 128;
  return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

// The area is computed in 64 bits because two sides of 2^22 multiply to 2^44.
bool size_ok(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && width <= MAX_DIMENSION && height <= MAX_DIMENSION &&
         int64_t{width} * height <= MAX_PIXELS;
}

}  // namespace

PremultipliedColor PremultipliedColor::from_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {mul255(r, a), mul255(g, a), mul255(b, a), a};
}

PremultipliedColor PixmapView::pixel(int32_t x, int32_t y) const {
  const uint8_t* p = row(y).data() + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void PixmapView::set_pixel(int32_t x, int32_t y, PremultipliedColor c) const {
  uint8_t* p = row(y).data() + static_cast<size_t>(x) * 4;
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = c.a;
}

std::optional<PixmapView> PixmapView::sub_view(const IntRect& rect) const {
  if (rect.is_empty() || !bounds().contains(rect)) return std::nullopt;
  return PixmapView(
      data_ + static_cast<size_t>(rect.y0) * stride_ + static_cast<size_t>(rect.x0) * 4,
      rect.x1 - rect.x0, rect.y1 - rect.y0, stride_);
}

void PixmapView::fill(PremultipliedColor c) const {
  for (int32_t y = 0; y < height_; ++y) {
    uint8_t* p = row(y).data();
    for (int32_t x = 0; x < width_; ++x, p += 4) {
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
}

std::optional<Pixmap> Pixmap::create(int32_t width, int32_t height) {
  if (!size_ok(width, height)) return std::nullopt;
  try {
    return Pixmap(width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<Pixmap> Pixmap::from_bytes(int32_t width, int32_t height,
                                         std::vector<uint8_t> bytes) {
  // size_ok goes first so that the casts in the byte count see only positive sides.
  if (!size_ok(width, height) || bytes.size() != static_cast<size_t>(width) * height * 4) {
    return std::nullopt;
  }
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint8_t a = bytes[i + 3];
    // With alpha 100, a red of 100 passes and 101 refuses the whole buffer. Reading i + 3 stays in
    // range because the size was checked to be a multiple of 4.
    if (bytes[i] > a || bytes[i + 1] > a || bytes[i + 2] > a) return std::nullopt;
  }
  return Pixmap(width, height, std::move(bytes));
}

PremultipliedColor Pixmap::pixel(int32_t x, int32_t y) const {
  const uint8_t* p = row(y).data() + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace pelm::raster
