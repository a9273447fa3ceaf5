#include "render_soft/effects/blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "render_soft/internal/bytes.h"
#include "render_soft/internal/plane.h"
#include "render_soft/internal/simd.h"

namespace pelm::soft {

namespace {

using internal::plane_ok;
using internal::plane_size;

constexpr double TWO_PI = 6.283185307179586;
constexpr double VISIBLE = 0.00048828125;  // 2^-11
// Sigmas beyond this are refused by the single methods (their buffers would grow with it).
constexpr double SIGMA_LIMIT = 1048576.0;
// Columns (or rows) blurred side by side; their sums stay separate, only the loops interleave.
constexpr size_t LANES = 16;
// Width of the column strips of the exact vertical pass, sized for the cache.
constexpr size_t STRIP = 512;

bool usable_sigma(double sigma) { return sigma > 0.0 && sigma <= SIGMA_LIMIT; }

std::vector<float> gaussian_kernel(double sigma) {
  const size_t s = std::max<size_t>(static_cast<size_t>(std::ceil(3.0 * sigma)), 1);
  std::vector<double> k(2 * s + 1);
  const double denom = sigma * (2.0 * sigma);
  double sum = 0.0;
  for (size_t i = 0; i < k.size(); ++i) {
    const double x = static_cast<double>(i) - static_cast<double>(s);
    k[i] = std::exp(-(x * x) / denom);
  }
  for (double v : k) sum += v;
  std::vector<float> out(k.size());
  for (size_t i = 0; i < k.size(); ++i) out[i] = static_cast<float>(k[i] / sum);
  return out;
}

// acc[x] += src[x] × k for x < n: one kernel tap over a run of outputs.
PELM_SOFT_CLONES void add_tap(float* __restrict acc, const float* __restrict src, float k,
                              size_t n) {
  for (size_t x = 0; x < n; ++x) acc[x] = acc[x] + src[x] * k;
}

PELM_SOFT_CLONES void add_zero_tap(float* __restrict acc, float zero, size_t n) {
  for (size_t x = 0; x < n; ++x) acc[x] = acc[x] + zero;
}

void exact_rows(float* plane, size_t w, size_t h, const std::vector<float>& k) {
  const size_t s = k.size() / 2;
  std::vector<float> line(2 * s + w, 0.0f), acc(w);
  for (size_t y = 0; y < h; ++y) {
    float* row = plane + y * w;
    std::memcpy(line.data() + s, row, w * sizeof(float));
    std::fill(acc.begin(), acc.end(), -0.0f);
    for (size_t i = 0; i < k.size(); ++i) add_tap(acc.data(), line.data() + i, k[i], w);
    std::memcpy(row, acc.data(), w * sizeof(float));
  }
}

// Each output sums its column's taps in kernel order, rows outside the plane adding the
// product of 0 and the weight, exactly as a padded column would.
void exact_columns(float* plane, size_t w, size_t h, const std::vector<float>& k) {
  const size_t s = k.size() / 2;
  std::vector<float> src(plane, plane + w * h);
  std::vector<float> acc(std::min(w, STRIP));
  for (size_t x0 = 0; x0 < w; x0 += STRIP) {
    const size_t n = std::min(STRIP, w - x0);
    for (size_t y = 0; y < h; ++y) {
      std::fill(acc.begin(), acc.begin() + static_cast<ptrdiff_t>(n), -0.0f);
      for (size_t i = 0; i < k.size(); ++i) {
        const int64_t r = static_cast<int64_t>(y + i) - static_cast<int64_t>(s);
        if (r < 0 || r >= static_cast<int64_t>(h)) {
          add_zero_tap(acc.data(), 0.0f * k[i], n);
        } else {
          add_tap(acc.data(), src.data() + static_cast<size_t>(r) * w + x0, k[i], n);
        }
      }
      std::memcpy(plane + y * w + x0, acc.data(), n * sizeof(float));
    }
  }
}

// One box pass over LANES interleaved lines: `in` holds len × LANES values, `out` receives
// (len + 2r) × LANES.
PELM_SOFT_CLONES void box_pass(const float* __restrict in, size_t len, size_t r,
                               float* __restrict out) {
  const double inv = 1.0 / static_cast<double>(2 * r + 1);
  std::array<double, LANES> sum{};
  const size_t total = len + 2 * r;
  for (size_t i = 0; i < total; ++i) {
    if (i < len) {
      for (size_t l = 0; l < LANES; ++l) sum[l] = sum[l] + in[i * LANES + l];
    }
    if (i >= 2 * r + 1 && i - 2 * r - 1 < len) {
      const float* old = in + (i - 2 * r - 1) * LANES;
      for (size_t l = 0; l < LANES; ++l) sum[l] = sum[l] - old[l];
    }
    for (size_t l = 0; l < LANES; ++l) out[i * LANES + l] = static_cast<float>(inv * sum[l]);
  }
}

struct BoxScratch {
  std::vector<float> lines, a, b;
};

// Runs the three passes over up to LANES lines of n values. Line j's element i is at
// base[j × line_stride + i × elem_stride].
void box3_group(float* base, size_t n, size_t count, size_t elem_stride, size_t line_stride,
                const BoxRadii& r, BoxScratch& sc) {
  const size_t total = n + 2 * (r.r0 + r.r1 + r.r2);
  sc.lines.assign(n * LANES, 0.0f);
  sc.a.resize(total * LANES);
  sc.b.resize(total * LANES);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < count; ++j) sc.lines[i * LANES + j] = base[j * line_stride + i * elem_stride];
  }
  box_pass(sc.lines.data(), n, r.r0, sc.a.data());
  box_pass(sc.a.data(), n + 2 * r.r0, r.r1, sc.b.data());
  box_pass(sc.b.data(), n + 2 * (r.r0 + r.r1), r.r2, sc.a.data());
  const size_t skip = r.r0 + r.r1 + r.r2;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < count; ++j) {
      base[j * line_stride + i * elem_stride] = sc.a[(skip + i) * LANES + j];
    }
  }
}

void box3_plane(float* plane, size_t w, size_t h, const BoxRadii& r) {
  BoxScratch sc;
  for (size_t y = 0; y < h; y += LANES) {
    box3_group(plane + y * w, w, std::min(LANES, h - y), 1, w, r, sc);
  }
  for (size_t x = 0; x < w; x += LANES) {
    box3_group(plane + x, h, std::min(LANES, w - x), w, 1, r, sc);
  }
}

void downsampled(float* plane, size_t w, size_t h, double sigma) {
  const size_t a = downsample_factor(sigma);
  const size_t cw = (w + a - 1) / a, ch = (h + a - 1) / a;
  std::vector<float> coarse(cw * ch, 0.0f);
  const float scale = 1.0f / (static_cast<float>(a) * static_cast<float>(a));
  for (size_t y = 0; y < h; ++y) {
    float* crow = coarse.data() + (y / a) * cw;
    for (size_t x = 0; x < w; ++x) crow[x / a] = crow[x / a] + plane[y * w + x] * scale;
  }
  const double ad = static_cast<double>(a);
  const double s2 = std::sqrt(std::max(sigma * sigma - (ad * ad - 1.0) / 12.0, 0.0)) / ad;
  if (s2 > 0.1) {
    if (s2 <= 32.0) {
      blur_exact(coarse, static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), s2);
    } else {
      blur_box3(coarse, static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), s2);
    }
  }
  struct Tap {
    size_t i0, i1;
    float f;
  };
  auto taps = [ad](size_t count, size_t fine) {
    std::vector<Tap> t(fine);
    for (size_t i = 0; i < fine; ++i) {
      const double u = std::clamp((static_cast<double>(i) + 0.5) / ad - 0.5, 0.0,
                                  static_cast<double>(count - 1));
      const size_t i0 = static_cast<size_t>(std::floor(u));
      t[i] = {i0, std::min(i0 + 1, count - 1), static_cast<float>(u - static_cast<double>(i0))};
    }
    return t;
  };
  const std::vector<Tap> tx = taps(cw, w), ty = taps(ch, h);
  for (size_t y = 0; y < h; ++y) {
    const float* c0 = coarse.data() + ty[y].i0 * cw;
    const float* c1 = coarse.data() + ty[y].i1 * cw;
    const float fy = ty[y].f;
    for (size_t x = 0; x < w; ++x) {
      const Tap& t = tx[x];
      const float fx = t.f;
      plane[y * w + x] = (1.0f - fy) * ((1.0f - fx) * c0[t.i0] + c0[t.i1] * fx) +
                         ((1.0f - fx) * c1[t.i0] + c1[t.i1] * fx) * fy;
    }
  }
}

uint8_t round_byte(float v, float limit) {
  const float r = std::round(v * 255.0f);
  if (!(r > 0.0f)) return 0;
  return static_cast<uint8_t>(r < limit ? r : limit);
}

}  // namespace

void blur_plane(std::span<float> plane, uint32_t w, uint32_t h, double sigma) {
  if (!plane_ok(plane, w, h) || std::isnan(sigma) || sigma <= 0.1) return;
  const size_t n = plane_size(w, h);
  double mass = 0.0;
  for (size_t i = 0; i < n; ++i) mass += std::fabs(static_cast<double>(plane[i]));
  mass *= 1.25;
  if (std::isinf(sigma) || mass / (sigma * (sigma * TWO_PI)) < VISIBLE) {
    std::fill(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(n), 0.0f);
    return;
  }
  if (sigma <= 32.0) {
    blur_exact(plane, w, h, sigma);
  } else if (sigma <= 64.0) {
    blur_box3(plane, w, h, sigma);
  } else {
    blur_downsampled(plane, w, h, sigma);
  }
}

void blur_exact(std::span<float> plane, uint32_t w, uint32_t h, double sigma) {
  if (!plane_ok(plane, w, h) || !usable_sigma(sigma)) return;
  const std::vector<float> k = gaussian_kernel(sigma);
  exact_rows(plane.data(), w, h, k);
  exact_columns(plane.data(), w, h, k);
}

BoxRadii box3_radii(double sigma) {
  const double v = sigma * (sigma * 12.0);
  const double c = std::floor(std::sqrt(v / 3.0 + 1.0));
  double wl = std::fmod(c, 2.0) == 1.0 ? c : c - 1.0;
  wl = std::max(wl, 1.0);
  const double m = std::round((v - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0));
  std::array<size_t, 3> r{};
  for (size_t k = 0; k < 3; ++k) {
    const double width = static_cast<double>(k) < m ? wl : wl + 2.0;
    r[k] = static_cast<size_t>(std::max((width - 1.0) / 2.0, 0.0));
  }
  return {r[0], r[1], r[2]};
}

void blur_box3(std::span<float> plane, uint32_t w, uint32_t h, double sigma) {
  if (!plane_ok(plane, w, h) || !usable_sigma(sigma)) return;
  box3_plane(plane.data(), w, h, box3_radii(sigma));
}

void box3_line(std::span<float> line, size_t n, const BoxRadii& radii, std::vector<float>& a,
               std::vector<float>& b) {
  if (n == 0 || line.size() < n) return;
  BoxScratch sc{{}, std::move(a), std::move(b)};
  box3_group(line.data(), n, 1, 1, 0, radii, sc);
  a = std::move(sc.a);
  b = std::move(sc.b);
}

uint32_t downsample_factor(double sigma) {
  uint32_t a = 1;
  while (sigma / a > 64.0 && a < (1u << 20)) a *= 2;
  return a;
}

void blur_downsampled(std::span<float> plane, uint32_t w, uint32_t h, double sigma) {
  if (!plane_ok(plane, w, h) || !(sigma > 0.0) || std::isinf(sigma)) return;
  downsampled(plane.data(), w, h, sigma);
}

void blur_rgba(std::span<uint8_t> pixels, uint32_t width, uint32_t height,
               const raster::IntRect& rect, double sigma) {
  const raster::IntRect r = rect.intersect(
      {0, 0, internal::saturate_i32(width), internal::saturate_i32(height)});
  if (r.is_empty() || !(sigma > 0.1)) return;
  if (pixels.size() / 4 / std::max<size_t>(width, 1) < height) return;
  const size_t w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  const std::array<float, 256>& unit = internal::unit_table();
  std::vector<float> plane(w * h);
  std::vector<uint8_t> alpha(w * h);
  auto at = [&](size_t x, size_t y, size_t c) -> uint8_t& {
    return pixels[((static_cast<size_t>(r.y0) + y) * width + static_cast<size_t>(r.x0) + x) * 4 +
                  c];
  };
  for (size_t c : {size_t{3}, size_t{0}, size_t{1}, size_t{2}}) {
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) plane[y * w + x] = unit[at(x, y, c)];
    }
    blur_plane(plane, static_cast<uint32_t>(w), static_cast<uint32_t>(h), sigma);
    for (size_t i = 0; i < w * h; ++i) {
      if (c == 3) {
        alpha[i] = round_byte(plane[i], 255.0f);
      } else {
        at(i % w, i / w, c) = round_byte(plane[i], alpha[i]);
      }
    }
  }
  for (size_t i = 0; i < w * h; ++i) at(i % w, i / w, 3) = alpha[i];
}

}  // namespace pelm::soft
