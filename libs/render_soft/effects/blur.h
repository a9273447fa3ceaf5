// Gaussian blur of single-channel f32 planes and of rectangles of premultiplied RGBA8 pixels:
// the numeric core of shadows, glows, layer blurs and background blurs. The GPU effect passes
// reproduce this arithmetic step for step, so every constant, threshold and rounding here is
// fixed; nothing uses fused multiply-adds and no sum is reordered.
//
//   using namespace pelm::soft;
//   std::vector<float> plane(w * h);       // coverage in [0, 1], row-major
//   blur_plane(plane, w, h, 4.0);           // picks the method by sigma
//   blur_rgba(pixels, width, height, {10, 10, 90, 60}, 6.0);
//
// A plane is w values per row, h rows, in a slice holding at least w × h values (only those
// are touched). Everything outside the plane counts as 0. Functions never fail: a zero size, a
// short slice or a sigma they cannot use (NaN, not positive, or for the single methods beyond
// 2^20) leaves the buffer unchanged. Should scratch memory run out, the function stops where it
// is (the buffer may be partly processed) and throws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "raster/geometry.h"

namespace pelm::soft {

// Picks the method: unchanged for sigma ≤ 0.1; cleared when sigma is +∞ or the blur of the
// plane's mass (1.25 × Σ|v|) could not reach 2^-11 anywhere (mass / (sigma·(sigma·2π)) <
// 2^-11); else exact for sigma ≤ 32, three boxes for sigma ≤ 64, downsampled above.
// Σ|v| is summed in f64 in a fixed order: eight running sums over the indices ≡ 0 … 7 (mod 8)
// of the whole groups of eight, added in lane order, then the remaining values in order.
void blur_plane(std::span<float> plane, uint32_t w, uint32_t h, double sigma);

// Separable truncated Gaussian: radius S = max(ceil(3·sigma), 1), weights
// exp(−(i − S)² / (sigma·2·sigma)) normalised in f64 and used as f32; each output is the f32
// sum over the kernel in order, starting from −0.0. Rows first, then columns.
void blur_exact(std::span<float> plane, uint32_t w, uint32_t h, double sigma);

// Three box passes per axis with widths from sigma (sigma 40 gives radii 39, 39, 40).
void blur_box3(std::span<float> plane, uint32_t w, uint32_t h, double sigma);

// The three box radii `blur_box3` uses for a sigma.
struct BoxRadii {
  size_t r0 = 0;
  size_t r1 = 0;
  size_t r2 = 0;
  friend bool operator==(const BoxRadii&, const BoxRadii&) = default;
};
BoxRadii box3_radii(double sigma);

// The three box passes on one line of n values, in place: exactly the convolution with the
// three boxes, zero outside (running sums in f64, each output (1/(2r + 1))·S stored as f32).
// The scratch buffers are resized as needed and may be reused between calls.
void box3_line(std::span<float> line, size_t n, const BoxRadii& radii, std::vector<float>& a,
               std::vector<float>& b);

// Averages blocks of a × a pixels (a the smallest power of two with sigma / a ≤ 64), blurs the
// small plane by the residual sigma and samples it back bilinearly.
void blur_downsampled(std::span<float> plane, uint32_t w, uint32_t h, double sigma);

// The block size `blur_downsampled` uses for a sigma.
uint32_t downsample_factor(double sigma);

// Blurs the four channels of `rect` (clipped to the image) of premultiplied RGBA8 pixels,
// rows packed at 4 × width bytes; pixels outside the rectangle do not contribute. Each channel
// goes through `blur_plane` on its own; colour bytes never exceed the new alpha byte.
void blur_rgba(std::span<uint8_t> pixels, uint32_t width, uint32_t height,
               const raster::IntRect& rect, double sigma);

}  // namespace pelm::soft
