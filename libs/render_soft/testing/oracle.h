// Plain transcriptions of the renderer's formulas, written apart from the library code, for the
// tests and the exhaustive checks run by `make bench`: scalar f32 and f64 blend functions, the
// byte result of a blended pixel, a straightforward exact blur and a brute-force dilation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render_soft/surface/blend.h"

namespace pelm::soft::testing {

// The blend of premultiplied `s` over `d` (r, g, b, a), scalar f32, no vectorisation.
std::array<float, 4> blend_f32(int mode, const std::array<float, 4>& s,
                               const std::array<float, 4>& d);
// The same in f64.
std::array<double, 4> blend_f64(int mode, const std::array<double, 4>& s,
                                const std::array<double, 4>& d);

// A blit's bytes for one pixel: d + (blend(s × opacity, d) − d) × cov/255, clamped, stored as
// floor(v × 255 + 0.5); in f32, or in f64 when `wide`.
std::array<uint8_t, 4> blended_pixel(int mode, const std::array<uint8_t, 4>& src,
                                     const std::array<uint8_t, 4>& dst, float opacity, uint8_t cov,
                                     bool wide = false);

// Checks every premultiplied (s, sa, d, da) of a separable mode whose sa ≡ offset (mod stride)
// through `blend_row` against `blended_pixel`, on `threads` threads. Returns the number of
// channel mismatches with the f32 oracle (describing the first) and the largest difference
// from the f64 one.
struct ExhaustiveResult {
  uint64_t cases = 0;
  uint64_t mismatches = 0;
  int worst_wide = 0;
  std::string first;
};
ExhaustiveResult check_separable(BlendMode mode, uint32_t stride, uint32_t offset,
                                 unsigned threads);

// The exact blur as a plain scalar loop: each row, then each column, copied into a
// zero-padded line and summed in kernel order from −0.0 in f32.
std::vector<float> exact_blur_f32(const std::vector<float>& plane, uint32_t w, uint32_t h,
                                  double sigma);
// Separable convolution in f64 with a kernel given in f64 (plane outside counts as 0).
std::vector<double> convolve_f64(const std::vector<double>& plane, uint32_t w, uint32_t h,
                                 const std::vector<double>& kernel);
// The truncated Gaussian of `blur_exact` in f64, normalised.
std::vector<double> gaussian_f64(double sigma);

// Dilation by searching every site for each pixel (ties: topmost row, then leftmost column).
std::vector<float> dilate_brute(const std::vector<float>& plane, uint32_t w, uint32_t h, double r);

}  // namespace pelm::soft::testing
