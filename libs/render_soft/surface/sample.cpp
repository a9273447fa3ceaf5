/*
 * Turns a span of device pixels into premultiplied floats read from an image. Sampler::make
 * inverts the placement, and the constructor notes whether that inverse is a pure whole-pixel
 * shift. For such a shift, row copies columns by offset and direct_row can hand out the image's
 * bytes; otherwise row maps each pixel centre and filters. Reads outside the image are folded back
 * by spread_index. The sampler keeps a pointer to the image, which must outlive it.
 */
#include "render_soft/surface/sample.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render_soft/internal/bytes.h"

namespace pelm::soft {

namespace {

// Keeps mapped coordinates far from the integer limits before floor and conversion.
constexpr double COORD_LIMIT = 1099511627776.0;  // 2^40

// NaN gives 0 and infinities stop at the limit, so the conversion stays in range. Floor rather
// than truncation keeps -0.25 in pixel -1 instead of 0.
int64_t floor_i64(double v) {
  if (!(v == v)) return 0;
  if (v < -COORD_LIMIT) v = -COORD_LIMIT;
  if (v > COORD_LIMIT) v = COORD_LIMIT;
  return static_cast<int64_t>(std::floor(v));
}

float clamp_opacity(double opacity) {
  if (!std::isfinite(opacity) || opacity <= 0.0) return 0.0f;
  return opacity >= 1.0 ? 1.0f : static_cast<float>(opacity);
}

// With n = 3, Repeat maps -1 to ((-1 % 3) + 3) % 3 = 2; adding n is needed because % keeps the
// sign of i. Pad maps -1 to 0 and 5 to 2. n must be positive.
int64_t spread_index(int64_t i, int64_t n, SpreadMode spread) {
  if (spread == SpreadMode::Repeat) return ((i % n) + n) % n;
  return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

}  // namespace

// A whole-pixel shift takes centres to centres, so bilinear weights would be 0 and both filters
// agree. The comparisons fail for NaN, and the limit keeps the casts below in range.
Sampler::Sampler(const raster::Pixmap& image, const Affine& inverse, FilterQuality quality,
                 SpreadMode spread, float opacity)
    : image_(&image),
      inverse_(inverse),
      quality_(quality),
      spread_(spread),
      opacity_(opacity),
      whole_shift_(inverse.a == 1.0 && inverse.b == 0.0 && inverse.c == 0.0 && inverse.d == 1.0 &&
                   inverse.e == std::floor(inverse.e) && inverse.f == std::floor(inverse.f) &&
                   std::fabs(inverse.e) < COORD_LIMIT && std::fabs(inverse.f) < COORD_LIMIT) {
  if (whole_shift_) {
    shift_x_ = static_cast<int64_t>(inverse.e);
    shift_y_ = static_cast<int64_t>(inverse.f);
  }
}

std::optional<Sampler> Sampler::make(const raster::Pixmap& image, const Affine& to_device,
                                     FilterQuality quality, SpreadMode spread, double opacity) {
  const std::optional<Affine> inv = to_device.invert();
  if (!inv) return std::nullopt;
  return Sampler(image, *inv, quality, spread, clamp_opacity(opacity));
}

int64_t Sampler::wrap_x(int64_t i) const {
  return spread_index(i, image_->width(), spread_);
}
int64_t Sampler::wrap_y(int64_t j) const {
  return spread_index(j, image_->height(), spread_);
}

void Sampler::texel(int64_t i, int64_t j, float* out) const {
  const std::array<float, 256>& unit = internal::unit_table();
  const uint8_t* p = image_->row(static_cast<int32_t>(wrap_y(j))).data() + wrap_x(i) * 4;
  for (int c = 0; c < 4; ++c) out[c] = unit[p[c]];
}

// Only the columns have to lie inside the image; the row goes through wrap_y, so a span below a
// padded image still yields its last row.
const uint8_t* Sampler::direct_row(int32_t x0, int32_t y, size_t n) const {
  if (!whole_shift_) return nullptr;
  const int64_t i0 = int64_t{x0} + shift_x_;
  if (i0 < 0 || i0 + static_cast<int64_t>(n) > image_->width()) return nullptr;
  return image_->row(static_cast<int32_t>(wrap_y(int64_t{y} + shift_y_))).data() + i0 * 4;
}

void Sampler::row(int32_t x0, int32_t y, size_t n, float* out) const {
  if (whole_shift_) {
    // Columns inside the image are read straight from the row; the rest through the spread.
    const int64_t i0 = int64_t{x0} + shift_x_, w = image_->width();
    const int64_t count = static_cast<int64_t>(n);
    // ka to kb is the part of the span inside the image. With w = 4, i0 = -2 and count = 8, ka = 2
    // and kb = 6, leaving 0, 1, 6 and 7 to the spread. The lower bound ka on kb makes the part
    // empty when the span misses the image.
    const int64_t ka = std::clamp<int64_t>(-i0, 0, count);
    const int64_t kb = std::clamp<int64_t>(w - i0, ka, count);
    const int64_t j = int64_t{y} + shift_y_;
    const uint8_t* row = image_->row(static_cast<int32_t>(wrap_y(j))).data();
    const uint8_t* p = row + (i0 + ka) * 4;
    float* o = out + ka * 4;
    const size_t m = static_cast<size_t>(kb - ka) * 4;
    for (size_t c = 0; c < m; ++c) o[c] = static_cast<float>(p[c]) / 255.0f * opacity_;
    for (int64_t k = 0; k < count; ++k) {
      // Jumps over the columns already written; kb may equal count, hence the check that follows.
      if (k == ka) k = kb;
      if (k >= count) break;
      texel(i0 + k, j, out + k * 4);
      for (int c = 0; c < 4; ++c) out[k * 4 + c] = out[k * 4 + c] * opacity_;
    }
    return;
  }
  const double cy = y + 0.5;
  for (size_t k = 0; k < n; ++k) {
    const double cx = static_cast<double>(x0) + static_cast<double>(k) + 0.5;
    const double u = inverse_.a * cx + inverse_.c * cy + inverse_.e;
    const double v = inverse_.b * cx + inverse_.d * cy + inverse_.f;
    float* o = out + k * 4;
    if (quality_ == FilterQuality::Nearest) {
      texel(floor_i64(u), floor_i64(v), o);
    } else {
      // Pixel centres sit at half units, so u = 2.25 gives fu = 1.75, i = 1 and tx = 0.75: a
      // quarter of pixel 1 and three quarters of pixel 2.
      const double fu = u - 0.5, fv = v - 0.5;
      const int64_t i = floor_i64(fu), j = floor_i64(fv);
      // Beyond the limit, or for NaN, the index no longer follows fu, so the weight is set to 0.
      const float tx = static_cast<float>(std::fabs(fu) < COORD_LIMIT ? fu - std::floor(fu) : 0.0);
      const float ty = static_cast<float>(std::fabs(fv) < COORD_LIMIT ? fv - std::floor(fv) : 0.0);
      float p00[4], p10[4], p01[4], p11[4];
      texel(i, j, p00);
      texel(i + 1, j, p10);
      texel(i, j + 1, p01);
      texel(i + 1, j + 1, p11);
      for (int c = 0; c < 4; ++c) {
        o[c] = (1.0f - ty) * ((1.0f - tx) * p00[c] + tx * p10[c]) +
               ty * ((1.0f - tx) * p01[c] + tx * p11[c]);
      }
    }
    for (int c = 0; c < 4; ++c) o[c] = o[c] * opacity_;
  }
}

}  // namespace pelm::soft
