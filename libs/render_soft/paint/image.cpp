#include "render_soft/paint/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/placement/placement.h"
#include "render_soft/internal/bytes.h"
#include "render_soft/paint/coverage.h"
#include "render_soft/paint/shade.h"

namespace pelm::soft {

namespace {

// Index of a texel along one side: clamped (pad) or wrapped (repeat).
inline uint32_t texel(int64_t i, uint32_t n, bool repeat) {
  if (repeat) {
    const int64_t m = i % int64_t{n};
    return static_cast<uint32_t>(m < 0 ? m + n : m);
  }
  return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, int64_t{n} - 1));
}

Affine of(const media::Matrix& m) {
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

// Device pixels to level points for one level: the inverse of element ∘ level matrix.
std::optional<Affine> level_inverse(const Affine& m, const media::FillPlacement& p,
                                    double level_scale) {
  return m.mul(of(media::level_matrix(p, level_scale))).invert();
}

double image_opacity(Warnings& warnings, const doc::ImageFill& fill, const Tokens* tokens) {
  if (!fill.opacity) return 1.0;
  if (std::isfinite(*fill.opacity)) return std::clamp(*fill.opacity, 0.0, 1.0);
  if (fill.opacity_token && tokens && tokens->styles) {
    if (auto v = tokens->styles->resolve(*fill.opacity_token, tokens->scope)) {
      const auto* n = std::get_if<doc::ds::TokenValue::Number>(&v->v);
      if (n && std::isfinite(n->value)) return std::clamp(n->value, 0.0, 1.0);
    }
  }
  warnings.insert("unresolved image opacity token $" + fill.opacity_token.value_or("?") +
                  ": using 1");
  return 1.0;
}

constexpr uint64_t LANE_MASK = 0x00FF00FF00FF00FFull;
constexpr uint64_t HALF = 0x0080008000800080ull;

// Four bytes spread into the low halves of four 16-bit lanes, and back.
inline uint64_t lanes(const uint8_t* p) {
  uint32_t x = 0;
  std::memcpy(&x, p, 4);
  uint64_t v = x;
  v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
  return (v | (v << 8)) & LANE_MASK;
}

inline uint32_t unlanes(uint64_t v) {
  v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
  return static_cast<uint32_t>(v | (v >> 16));
}

// Bilinear samples of n device pixels of row y (from x0) in fixed point: positions in 1/256
// texel, weights of 8 bits, rounded; pixel centres land exactly on texels at integral offsets.
void sample_row(const media::MipLevel& level, const Affine& inv, int32_t x0, int32_t y, size_t n,
                bool repeat, uint8_t* out) {
  const double cx = x0 + 0.5, cy = y + 0.5;
  constexpr double LIMIT = 1 << 30;
  const double u0 = inv.a * cx + inv.c * cy + inv.e - 0.5,
               v0 = inv.b * cx + inv.d * cy + inv.f - 0.5;
  const auto w = static_cast<int64_t>(level.width), h = static_cast<int64_t>(level.height);
  const uint8_t* px = level.rgba.data();
  const size_t stride = static_cast<size_t>(w) * 4;
  for (size_t i = 0; i < n; ++i) {
    const double u = std::clamp(u0 + static_cast<double>(i) * inv.a, -LIMIT, LIMIT);
    const double v = std::clamp(v0 + static_cast<double>(i) * inv.b, -LIMIT, LIMIT);
    // floor(x) as a truncation of a positive number (|x| < 2^39 after the clamp).
    constexpr double BIAS = 549755813888.0;  // 2^39
    const int64_t fu = static_cast<int64_t>(u * 256.0 + 0.5 + BIAS) - static_cast<int64_t>(BIAS);
    const int64_t fv = static_cast<int64_t>(v * 256.0 + 0.5 + BIAS) - static_cast<int64_t>(BIAS);
    const int64_t ix = fu >> 8, iy = fv >> 8;
    const auto tx = static_cast<uint32_t>(fu & 255), ty = static_cast<uint32_t>(fv & 255);
    uint32_t xa = 0, xb = 0, ya = 0, yb = 0;
#if defined(__SSE2__)
    if (ix >= 0 && ix + 1 < w && iy >= 0 && iy + 1 < h) {
      const uint8_t* a = px + static_cast<size_t>(iy) * stride + static_cast<size_t>(ix) * 4;
      const uint32_t packed = bilinear_mix(a, a + stride, tx, ty);
      std::memcpy(out + 4 * i, &packed, 4);
      continue;
    }
#endif
    if (ix >= 0 && ix + 1 < w && iy >= 0 && iy + 1 < h) {
      xa = static_cast<uint32_t>(ix);
      xb = xa + 1;
      ya = static_cast<uint32_t>(iy);
      yb = ya + 1;
    } else {
      xa = texel(ix, level.width, repeat);
      xb = texel(ix + 1, level.width, repeat);
      ya = texel(iy, level.height, repeat);
      yb = texel(iy + 1, level.height, repeat);
    }
    const uint8_t* row_a = px + ya * stride;
    const uint8_t* row_b = px + yb * stride;
    // The four channels side by side in 16-bit lanes: horizontal then vertical weights of 8 bits,
    // each step rounded to nearest.
    const uint64_t top = lanes(row_a + xa * 4) * (256 - tx) + lanes(row_a + xb * 4) * tx;
    const uint64_t bottom = lanes(row_b + xa * 4) * (256 - tx) + lanes(row_b + xb * 4) * tx;
    const uint64_t t8 = ((top + HALF) >> 8) & LANE_MASK, b8 = ((bottom + HALF) >> 8) & LANE_MASK;
    const uint64_t mixed = (((t8 * (256 - ty) + b8 * ty) + HALF) >> 8) & LANE_MASK;
    const uint32_t packed = unlanes(mixed);
    std::memcpy(out + 4 * i, &packed, 4);
  }
}

}  // namespace

uint32_t bilinear_mix(const uint8_t* upper, const uint8_t* lower, uint32_t tx, uint32_t ty) {
#if defined(__SSE2__)
  // On 16-bit lanes: the upper pair's four channels of each texel side by side, weighed, the two
  // texels added (the high half onto the low), rounded; the same for the lower pair; then the rows.
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  const auto wl = static_cast<short>(256 - tx), wr = static_cast<short>(tx);
  const __m128i wx = _mm_set_epi16(wr, wr, wr, wr, wl, wl, wl, wl);
  __m128i t = _mm_mullo_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper)), zero), wx);
  __m128i u = _mm_mullo_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower)), zero), wx);
  t = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), half), 8);
  u = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(u, _mm_srli_si128(u, 8)), half), 8);
  __m128i m = _mm_add_epi16(_mm_mullo_epi16(t, _mm_set1_epi16(static_cast<short>(256 - ty))),
                            _mm_mullo_epi16(u, _mm_set1_epi16(static_cast<short>(ty))));
  m = _mm_srli_epi16(_mm_add_epi16(m, half), 8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(m, m)));
#else
  const uint64_t top = lanes(upper) * (256 - tx) + lanes(upper + 4) * tx;
  const uint64_t bottom = lanes(lower) * (256 - tx) + lanes(lower + 4) * tx;
  const uint64_t t8 = ((top + HALF) >> 8) & LANE_MASK, b8 = ((bottom + HALF) >> 8) & LANE_MASK;
  return unlanes((((t8 * (256 - ty) + b8 * ty) + HALF) >> 8) & LANE_MASK);
#endif
}

std::array<float, 4> sample_bilinear(const media::MipLevel& level, double x, double y,
                                     bool repeat) {
  const double fx = x - 0.5, fy = y - 0.5;
  const double x0 = std::floor(fx), y0 = std::floor(fy);
  const auto tx = static_cast<float>(fx - x0), ty = static_cast<float>(fy - y0);
  const auto ix = static_cast<int64_t>(std::clamp(x0, -4e9, 4e9)),
             iy = static_cast<int64_t>(std::clamp(y0, -4e9, 4e9));
  const uint32_t xa = texel(ix, level.width, repeat), xb = texel(ix + 1, level.width, repeat);
  const uint32_t ya = texel(iy, level.height, repeat), yb = texel(iy + 1, level.height, repeat);
  const uint8_t* px = level.rgba.data();
  const size_t stride = size_t{level.width} * 4;
  const uint8_t* p00 = px + ya * stride + xa * 4;
  const uint8_t* p10 = px + ya * stride + xb * 4;
  const uint8_t* p01 = px + yb * stride + xa * 4;
  const uint8_t* p11 = px + yb * stride + xb * 4;
  std::array<float, 4> out{};
  for (int c = 0; c < 4; ++c) {
    const float top = p00[c] + (p10[c] - p00[c]) * tx;
    const float bottom = p01[c] + (p11[c] - p01[c]) * tx;
    out[c] = top + (bottom - top) * ty;
  }
  return out;
}

double image_lod(const Affine& m, const media::Matrix& p) {
  const double a = m.a * p.a + m.c * p.b, b = m.b * p.a + m.d * p.b;
  const double c = m.a * p.c + m.c * p.d, d = m.b * p.c + m.d * p.d;
  return std::log2(1.0 / std::sqrt(std::fabs(a * d - b * c)));
}

void fill_image(Warnings& warnings, Surface& surface, const raster::Path& path,
                raster::FillRule rule, const doc::ImageFill& fill, const Affine& m,
                const Clip* clip, double w, double h, double opacity, FillCache& cache,
                const media::ImageCache& images) {
  std::vector<std::string> notes;
  auto got = images.get(fill.src, notes);
  for (std::string& n : notes) warnings.insert(std::move(n));
  if (!got) {
    warnings.insert(got.error().message);
    return;
  }
  const media::Image& img = **got;
  const media::FillPlacement p = media::placement(fill, w, h, img.width(), img.height());
  if (p.cropped) warnings.insert(CROP_WARNING);
  const double alpha = std::clamp(opacity * image_opacity(warnings, fill, cache.tokens), 0.0, 1.0);
  if (!(alpha > 0)) return;
  // A placed image that leaves part of the box empty is clipped to its own rectangle.
  std::optional<Clip> own;
  if (p.partial) {
    const auto corners = media::image_corners(p, img.width(), img.height());
    raster::PathBuilder b;
    b.move_to(static_cast<float>(corners[0].x), static_cast<float>(corners[0].y));
    for (size_t i = 1; i < 4; ++i)
      b.line_to(static_cast<float>(corners[i].x), static_cast<float>(corners[i].y));
    b.close();
    std::optional<raster::Path> quad = b.finish();
    if (!quad) return;
    own = clip_inside(clip, surface.bounds(), *quad, m);
    if (!own) return;
    clip = &*own;
  }
  raster::IntRect region = surface.bounds();
  if (clip) region = region.intersect(clip->rect);
  const std::optional<Coverage> cov = cache.coverage(path, rule, m, region);
  if (!cov) return;
  const double lod = image_lod(m, p.matrix);
  const bool repeat = p.tiled;
  const auto lo_level =
      static_cast<uint32_t>(std::isfinite(lod) && lod > 0 ? std::min(std::floor(lod), 16.0) : 0.0);
  const double f =
      std::isfinite(lod) && lod > 0 ? std::clamp(lod - std::floor(lod), 0.0, 1.0) : 0.0;
  const media::LevelRef lo = img.level(lo_level);
  const std::optional<Affine> lo_inv = level_inverse(m, p, lo.scale);
  if (!lo_inv || !lo.level || lo.level->width == 0 || lo.level->height == 0) return;
  media::LevelRef hi;
  std::optional<Affine> hi_inv;
  const bool blend = lo_level > 0 || (std::isfinite(lod) && lod > 0);
  if (blend && f > std::ldexp(1.0, -150)) {
    hi = img.level(lo_level + 1);
    hi_inv = level_inverse(m, p, hi.scale);
    if (!hi_inv || !hi.level || hi.level->width == 0) hi_inv.reset();
  }
  const auto k8 = static_cast<uint32_t>(std::lround(alpha * 255.0));
  const auto f8 = static_cast<uint32_t>(std::lround(f * 255.0));
  std::vector<uint8_t> upper;
  shade_into(surface, *cov, clip, false, [&](int32_t x0, int32_t y, size_t n, uint8_t* out) {
    sample_row(*lo.level, *lo_inv, x0, y, n, repeat, out);
    if (hi_inv && f8 > 0) {
      // The smaller level over the larger one at opacity f (source-over).
      upper.resize(n * 4);
      sample_row(*hi.level, *hi_inv, x0, y, n, repeat, upper.data());
      for (size_t i = 0; i < n; ++i) {
        uint8_t* c = out + 4 * i;
        const uint8_t* u = upper.data() + 4 * i;
        const uint32_t ua = internal::mul255(u[3], f8);
        for (int ch = 0; ch < 4; ++ch) {
          c[ch] = static_cast<uint8_t>(std::min<uint32_t>(
              255, internal::mul255(u[ch], f8) + internal::mul255(c[ch], 255 - ua)));
        }
      }
    }
    if (k8 < 255) {
      for (size_t i = 0; i < n * 4; ++i) out[i] = internal::mul255(out[i], k8);
    }
  });
}

}  // namespace pelm::soft
