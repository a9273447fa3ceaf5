// Image sampling for pattern blits and image drawing: pixel centres of the device are taken
// through the inverse of the image's transform and read nearest or bilinearly, with padded or
// repeated edges. Values are premultiplied f32 (byte / 255) times the opacity.
//
//   using namespace pelm::soft;
//   std::optional<Sampler> s = Sampler::make(image, Affine::translate(10, 20),
//                                            FilterQuality::Bilinear, SpreadMode::Pad, 1.0);
//   std::vector<float> px(4 * 64);
//   s->row(0, 5, 64, px.data());    // device pixels (0, 5) … (63, 5)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "raster/pixmap.h"
#include "render_soft/surface/affine.h"

namespace pelm::soft {

// 0 is nearest-neighbour, 1 bilinear.
enum class FilterQuality : uint8_t { Nearest, Bilinear };
// What lies outside the image: its edge pixels repeated outward, or the image tiled.
enum class SpreadMode : uint8_t { Pad, Repeat };

class Sampler {
 public:
  // `to_device` maps image pixels to device pixels. None when it cannot be inverted. The
  // opacity is clamped to [0, 1]; a non-finite one counts as 0.
  static std::optional<Sampler> make(const raster::Pixmap& image, const Affine& to_device,
                                     FilterQuality quality, SpreadMode spread, double opacity);

  // The n values of device pixels x0 … x0 + n − 1 of row y, four floats each.
  // Nearest: the image pixel holding the mapped centre (u, v). Bilinear: with
  // fu = u − 0.5 = i + tx (tx in [0, 1)) and likewise fv = j + ty, the value
  // (1 − ty)·((1 − tx)·p[j][i] + tx·p[j][i+1]) + ty·((1 − tx)·p[j+1][i] + tx·p[j+1][i+1]).
  // Mapping is done in doubles, the weights and the mix in f32.
  void row(int32_t x0, int32_t y, size_t n, float* out) const;

  // The image's own bytes for those pixels when they are read as they are (a whole-pixel
  // placement with the span inside the image): `row` would give byte / 255 × opacity for
  // each. Null otherwise.
  const uint8_t* direct_row(int32_t x0, int32_t y, size_t n) const;

  float opacity() const { return opacity_; }

 private:
  Sampler(const raster::Pixmap& image, const Affine& inverse, FilterQuality quality,
          SpreadMode spread, float opacity);

  int64_t wrap_x(int64_t i) const;
  int64_t wrap_y(int64_t j) const;
  void texel(int64_t i, int64_t j, float* out) const;

  const raster::Pixmap* image_;
  Affine inverse_;
  FilterQuality quality_;
  SpreadMode spread_;
  float opacity_;
  // Set when the inverse is a whole-pixel translation: every filter then reads pixels as they
  // are, by offset.
  bool whole_shift_;
  int64_t shift_x_ = 0;
  int64_t shift_y_ = 0;
};

}  // namespace pelm::soft
