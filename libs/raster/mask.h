// An 8-bit coverage mask (one byte per pixel, 0 = uncovered, 255 = fully covered) and views of
// rectangular parts of it. Fills write into views, so a part of a larger mask can be filled as a
// window of its own.
//
//   using namespace pelm::raster;
//   std::optional<Mask> mask = Mask::create(256, 128);        // all zero; none when too large
//   fill_path(mask->view(), path, FillRule::EvenOdd, Transform::identity());
//   std::span<const uint8_t> row = mask->row(10);
//   std::optional<MaskView> corner = mask->view().sub_view({0, 0, 64, 64});
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/geometry.h"

namespace pelm::raster {

// The largest width or height of a mask or pixmap (fills keep pixel positions in 32-bit fixed
// point with 8 fractional bits, so 2^22 leaves room).
inline constexpr int32_t MAX_DIMENSION = 1 << 22;
// The largest number of pixels of a mask or pixmap.
inline constexpr int64_t MAX_PIXELS = int64_t{1} << 30;

// A mutable view of a rectangle of mask bytes. It does not own the bytes: it stays valid while
// the mask it came from lives and is not moved.
class MaskView {
 public:
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  IntRect bounds() const { return {0, 0, width_, height_}; }
  // Distance in bytes between the starts of two rows.
  size_t stride() const { return stride_; }

  std::span<uint8_t> row(int32_t y) const {
    return {data_ + static_cast<size_t>(y) * stride_, static_cast<size_t>(width_)};
  }
  uint8_t at(int32_t x, int32_t y) const { return row(y)[static_cast<size_t>(x)]; }

  // The part of this view inside `rect` (in this view's pixels); none unless `rect` is
  // non-empty and lies within bounds().
  std::optional<MaskView> sub_view(const IntRect& rect) const;

  // Sets every byte of the view.
  void fill(uint8_t value) const;

 private:
  friend class Mask;
  MaskView(uint8_t* data, int32_t width, int32_t height, size_t stride)
      : data_(data), width_(width), height_(height), stride_(stride) {}

  uint8_t* data_;
  int32_t width_;
  int32_t height_;
  size_t stride_;
};

class Mask {
 public:
  // A zeroed mask; none when a side is not in 1 .. MAX_DIMENSION, the area exceeds MAX_PIXELS
  // or the memory is not there.
  static std::optional<Mask> create(int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  IntRect bounds() const { return {0, 0, width_, height_}; }

  // All bytes, rows back to back (the stride equals the width).
  std::span<uint8_t> data() { return bytes_; }
  std::span<const uint8_t> data() const { return bytes_; }
  std::span<uint8_t> row(int32_t y) {
    return std::span<uint8_t>(bytes_).subspan(static_cast<size_t>(y) * width_, width_);
  }
  std::span<const uint8_t> row(int32_t y) const {
    return std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(y) * width_, width_);
  }
  uint8_t at(int32_t x, int32_t y) const { return row(y)[static_cast<size_t>(x)]; }

  MaskView view() { return {bytes_.data(), width_, height_, static_cast<size_t>(width_)}; }

  // Sets every byte back to 0.
  void clear();

  friend bool operator==(const Mask&, const Mask&) = default;

 private:
  Mask(int32_t width, int32_t height, std::vector<uint8_t> bytes)
      : width_(width), height_(height), bytes_(std::move(bytes)) {}

  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> bytes_;
};

}  // namespace pelm::raster
