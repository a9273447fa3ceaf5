// A premultiplied RGBA8 pixmap (four bytes per pixel: red, green, blue, alpha, each colour
// byte at most the alpha byte) and views of rectangular parts of it. This library only holds
// pixels; compositing belongs to the renderers that use it.
//
//   using namespace pelm::raster;
//   std::optional<Pixmap> pm = Pixmap::create(64, 64);           // transparent black
//   pm->fill(PremultipliedColor::from_rgba(255, 0, 0, 128));     // half-transparent red
//   std::span<uint8_t> bytes = pm->row(3);                       // 64 * 4 bytes
//   std::optional<PixmapView> part = pm->view().sub_view({8, 8, 16, 16});
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/geometry.h"
#include "raster/mask.h"

namespace pelm::raster {

struct PremultipliedColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;

  // Premultiplies a straight colour: each colour byte becomes round(byte × a / 255).
  //   from_rgba(255, 0, 0, 128) -> {128, 0, 0, 128}
  static PremultipliedColor from_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

  friend bool operator==(const PremultipliedColor&, const PremultipliedColor&) = default;
};

// A mutable view of a rectangle of pixmap pixels; valid while its pixmap lives and stays put.
class PixmapView {
 public:
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  IntRect bounds() const { return {0, 0, width_, height_}; }
  size_t stride() const { return stride_; }

  // The bytes of one row: width × 4.
  std::span<uint8_t> row(int32_t y) const {
    return {data_ + static_cast<size_t>(y) * stride_, static_cast<size_t>(width_) * 4};
  }
  PremultipliedColor pixel(int32_t x, int32_t y) const;
  void set_pixel(int32_t x, int32_t y, PremultipliedColor c) const;

  std::optional<PixmapView> sub_view(const IntRect& rect) const;
  void fill(PremultipliedColor c) const;

 private:
  friend class Pixmap;
  PixmapView(uint8_t* data, int32_t width, int32_t height, size_t stride)
      : data_(data), width_(width), height_(height), stride_(stride) {}

  uint8_t* data_;
  int32_t width_;
  int32_t height_;
  size_t stride_;
};

class Pixmap {
 public:
  // A transparent pixmap; none when a side is not in 1 .. MAX_DIMENSION, the area exceeds
  // MAX_PIXELS or memory runs out.
  static std::optional<Pixmap> create(int32_t width, int32_t height);
  // Takes over `bytes` (width × height × 4, premultiplied); none when the size does not match
  // or a colour byte exceeds its pixel's alpha.
  static std::optional<Pixmap> from_bytes(int32_t width, int32_t height,
                                          std::vector<uint8_t> bytes);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  IntRect bounds() const { return {0, 0, width_, height_}; }

  // All bytes, rows back to back (stride width × 4).
  std::span<uint8_t> data() { return bytes_; }
  std::span<const uint8_t> data() const { return bytes_; }
  std::span<uint8_t> row(int32_t y) { return view().row(y); }
  std::span<const uint8_t> row(int32_t y) const {
    return std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(y) * width_ * 4,
                                                    static_cast<size_t>(width_) * 4);
  }
  PremultipliedColor pixel(int32_t x, int32_t y) const;

  PixmapView view() { return {bytes_.data(), width_, height_, static_cast<size_t>(width_) * 4}; }
  void fill(PremultipliedColor c) { view().fill(c); }

  // The bytes, for handing the pixels on (encoders, uploads).
  std::vector<uint8_t> take_bytes() && { return std::move(bytes_); }

  friend bool operator==(const Pixmap&, const Pixmap&) = default;

 private:
  Pixmap(int32_t width, int32_t height, std::vector<uint8_t> bytes)
      : width_(width), height_(height), bytes_(std::move(bytes)) {}

  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> bytes_;
};

}  // namespace pelm::raster
