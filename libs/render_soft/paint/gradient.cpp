/*
 * Paints gradients through a table of premultiplied colours. gradient_map reduces the paint to
 * geometry in the element's box, normalize_stops puts the stops in order, and gradient_lut bakes
 * stops and opacity into the table. fill_gradient then inverts the matrix, gets the shape's
 * coverage and lets shade_into request rows; shade_row maps pixel centres back to local points,
 * finds t for each and copies the table entry. The AVX2 loops repeat the scalar arithmetic in the
 * same order, so a change to one must be made in the other or the bytes will differ between
 * processors.
 */
#include "render_soft/paint/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render_soft/internal/simd.h"
#include "render_soft/paint/shade.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
// Defined under the same condition as the AVX2 attribute in simd.h, so the intrinsics are compiled
// only where that attribute takes effect.
#define PELM_GRADIENT_AVX2 1
#endif

namespace pelm::soft {

namespace {

uint8_t byte_of(double v) {
  // Rounded half away from zero and capped; v is never negative here.
  return static_cast<uint8_t>(std::min(std::floor(v + 0.5), 255.0));
}

// A percentage as a fraction: 50 % when absent or not finite.
double percent(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? *v / 100.0 : 0.5;
}

// A box-relative position value (−1 … 1 are the box edges) as a fraction; 0.5 when not finite.
double pos_fraction(double v) {
  // A value of 0.5 gives 0.75; values beyond ±1 are kept and lie outside the box.
  return std::isfinite(v) ? (v + 1.0) / 2.0 : 0.5;
}

GradientMap linear(double angle, double w, double h) {
  const double th = angle * std::numbers::pi / 180.0;
  const double s = std::sin(th), c = std::cos(th);
  // Half the length of the box projected on the gradient direction, which makes t reach 0 and 1
  // exactly at the box's extreme corners or edges. A 100 × 50 box at 90° gives l = 50, a start at
  // (0, 25) and a step of (100, 0); at 0° the axis runs from bottom to top.
  const double l = (w * std::fabs(s) + h * std::fabs(c)) / 2.0;
  GradientMap::Linear g;
  g.x = w / 2.0 - l * s;
  g.y = h / 2.0 + l * c;
  g.dx = 2.0 * l * s;
  g.dy = -2.0 * l * c;
  const double len2 = g.dx * g.dx + g.dy * g.dy;
  // Zero marks an axis without usable length, as from an empty box or a non-finite angle. t_at and
  // shade_row test for it and use the end of the table instead of projecting.
  g.inv_len2 = std::isfinite(len2) && len2 > 1e-12 ? 1.0 / len2 : 0.0;
  return {g};
}

std::optional<GradientMap> radial(const doc::PaintCases::Radial& p, double w, double h) {
  double cx = 0, cy = 0, fx = 0, fy = 0;
  if (p.pos) {
    const auto& q = *p.pos;
    cx = pos_fraction(q[0]);
    cy = pos_fraction(q[1]);
    // The last two values are a point on the edge. Its distance is measured in box fractions and
    // used for both axes, so a box that is not square gives an ellipse: (0, 0, 1, 0) yields 0.5,
    // which is radii 100 and 50 in a 200 × 100 box.
    fx = fy = std::hypot(pos_fraction(q[2]) - cx, pos_fraction(q[3]) - cy);
  } else {
    cx = percent(p.cx);
    cy = percent(p.cy);
    // Each axis falls back to the common radius, then to 50 % through `percent`.
    fx = percent(p.rx ? p.rx : p.r);
    fy = percent(p.ry ? p.ry : p.r);
  }
  // A zero or negative radius becomes 1e-6, which keeps the divisions below finite; nearly the
  // whole box then lies beyond t = 1.
  const double rx = std::max(w * fx, 1e-6), ry = std::max(h * fy, 1e-6);
  const double ccx = w * cx, ccy = h * cy;
  // The map takes the ellipse to the unit circle around the origin, so that t is simply the length
  // of the mapped point.
  GradientMap::Radial g;
  g.a = 1.0 / rx;
  g.d = 1.0 / ry;
  const double det = g.a * g.d;
  // The determinant is 1 / (rx × ry), so radii whose product exceeds about 1e12 give no map, and
  // neither do NaN sizes. The caller then paints nothing.
  if (!std::isfinite(det) || det < 1e-12) return std::nullopt;
  g.ox = -ccx / rx;
  g.oy = -ccy / ry;
  if (!std::isfinite(g.ox) || !std::isfinite(g.oy)) return std::nullopt;
  return GradientMap{g};
}

GradientMap diamond(const doc::PaintCases::Diamond& p, double w, double h) {
  double cx = 0, cy = 0, ex = 0, ey = 0;
  if (p.pos) {
    const auto& q = *p.pos;
    cx = pos_fraction(q[0]);
    cy = pos_fraction(q[1]);
    // As for the radial gradient, one distance in box fractions serves both axes.
    ex = ey = std::hypot(pos_fraction(q[2]) - cx, pos_fraction(q[3]) - cy);
  } else {
    cx = percent(p.cx);
    cy = percent(p.cy);
    ex = percent(p.ex);
    ey = percent(p.ey);
  }
  // The extents are kept above zero because t divides by them. t is 1 on the diamond whose corners
  // lie ex to the sides and ey above and below the centre.
  return {GradientMap::Diamond{w * cx, h * cy, std::max(w * ex, 1e-6), std::max(h * ey, 1e-6)}};
}

}  // namespace

std::vector<RStop> normalize_stops(std::span<const StopIn> stops) {
  std::vector<RStop> out;
  out.reserve(stops.size());
  const size_t n = stops.size();
  double prev = 0;
  for (size_t i = 0; i < n; ++i) {
    const StopIn& s = stops[i];
    // Stops without a finite position are spread by index: three of them land at 0, 0.5 and 1. A
    // lone stop gets 0, which avoids dividing by n - 1 = 0.
    double pos = s.pos && std::isfinite(*s.pos) ? *s.pos
                 : n == 1                       ? 0.0
                                                : static_cast<double>(i) / (n - 1);
    // Positions never go down, as the search in gradient_lut requires. Stops at 0.6 and then 0.4
    // both end at 0.6 and make a hard edge there.
    pos = std::max(std::clamp(pos, 0.0, 1.0), prev);
    prev = pos;
    const double op = std::isnan(s.opacity) ? 0.0 : s.opacity;
    out.push_back({s.color.r / 255.0, s.color.g / 255.0, s.color.b / 255.0,
                   std::clamp(op * s.color.a / 255.0, 0.0, 1.0), pos});
  }
  return out;
}

GradientLut gradient_lut(std::span<const RStop> stops, double opacity) {
  GradientLut lut{};
  // The table is still all zeros here, which is transparent black.
  if (stops.empty()) return lut;
  const double op = std::isnan(opacity) ? 0.0 : opacity;
  for (size_t i = 0; i < LUT_SIZE; ++i) {
    // Entry 0 stands for t = 0 and the last entry for t = 1, so both ends of the gradient are hit
    // exactly.
    const double t = static_cast<double>(i) / (LUT_SIZE - 1);
    // Stays in force when t lies beyond the last stop, where the search below finds nothing.
    RStop c = stops.back();
    if (t <= stops.front().pos) {
      c = stops.front();
    } else {
      for (size_t k = 1; k < stops.size(); ++k) {
        // The first stop at or after t ends the segment. With stops at 0, 0.5, 0.5 and 1, entries
        // up to 0.5 blend towards the first of the pair and later ones start from the second,
        // which gives the hard edge.
        if (stops[k].pos >= t) {
          const RStop& p = stops[k - 1];
          const RStop& q = stops[k];
          const double gap = q.pos - p.pos;
          const double f = gap > 0 ? (t - p.pos) / gap : 1.0;
          // Straight channels are blended and alpha is multiplied in only afterwards, so a nearly
          // transparent stop still tints its neighbourhood with its own colour.
          c = {p.r + (q.r - p.r) * f, p.g + (q.g - p.g) * f, p.b + (q.b - p.b) * f,
               p.a + (q.a - p.a) * f, t};
          break;
        }
      }
    }
    const double alpha = std::clamp(op * c.a, 0.0, 1.0);
    // Rounded once, from the unrounded product: full red at alpha 0.5 is 127.5 and is stored as
    // 128, with alpha 128 as well.
    lut[i] = {byte_of(std::clamp(c.r, 0.0, 1.0) * alpha * 255.0),
              byte_of(std::clamp(c.g, 0.0, 1.0) * alpha * 255.0),
              byte_of(std::clamp(c.b, 0.0, 1.0) * alpha * 255.0), byte_of(alpha * 255.0)};
  }
  return lut;
}

size_t lut_index(double t) {
  // NaN takes this way out too, so it never reaches the integer conversion.
  if (!(t > 0)) return 0;
  // Rounds to the nearest entry: with 1024 entries, t = 0.5 gives 511.5 + 0.5 = 512. Anything
  // above 1 uses the last entry.
  return static_cast<size_t>(std::min(t, 1.0) * (LUT_SIZE - 1) + 0.5);
}

double GradientMap::t_at(double x, double y) const {
  if (const auto* g = std::get_if<Linear>(&kind)) {
    if (g->inv_len2 == 0) return 1.0;
    // Projects the point on the axis: 0 at its start, 1 at its end. Values outside that range are
    // returned as they are, and lut_index clamps them.
    return g->inv_len2 * ((x - g->x) * g->dx + (y - g->y) * g->dy);
  }
  if (const auto* g = std::get_if<Radial>(&kind)) {
    const double u = g->a * x + g->c * y + g->ox, v = g->b * x + g->d * y + g->oy;
    return std::sqrt(u * u + v * v);
  }
  if (const auto* g = std::get_if<Angular>(&kind)) {
    // The arguments are swapped from the usual order, so the angle starts straight up and grows
    // clockwise: right of the centre is 0.25, below 0.5, and left comes out as -0.25 and is
    // returned as 0.75.
    double t = std::atan2(x - g->cx, g->cy - y) / (2.0 * std::numbers::pi);
    return t < 0 ? t + 1.0 : t;
  }
  const auto& g = std::get<Diamond>(kind);
  return std::fabs(x - g.cx) / g.ex + std::fabs(y - g.cy) / g.ey;
}

namespace {

// atan(a) for a in [0, 1], within about 1e-5 radians.
inline double atan_unit(double a) {
  const double s = a * a;
  return a * (0.99997726 +
              s * (-0.33262347 +
                   s * (0.19354346 + s * (-0.11643287 + s * (0.05265332 + s * -0.01172120)))));
}

// The angular t of (dx, ny) = (x − cx, cy − y): atan2(dx, ny) / 2π, plus 1 when negative (the
// centre itself has t = 0). A fast estimate is used when its table index is certain; near an
// index boundary the exact value.
inline size_t angular_index(double dx, double ny) {
  const double X = ny, Y = dx, ax = std::fabs(X), ay = std::fabs(Y);
  const double hi = std::max(ax, ay), lo = std::min(ax, ay);
  // Both finite: std::max and std::min would drop a NaN.
  if (hi > 0 && std::isfinite(ax) && std::isfinite(ay)) {
    // The smaller side over the larger keeps the ratio in [0, 1], where the polynomial holds; the
    // next lines unfold the result to the full circle in this order. For dx = -3, ny = -1 the
    // angle goes 0.322, 1.249, 1.893, -1.893, and t ends near 0.699.
    double a = atan_unit(lo / hi);
    if (ay > ax) a = std::numbers::pi / 2 - a;
    if (X < 0) a = std::numbers::pi - a;
    if (Y < 0) a = -a;
    double t = a * (0.5 * std::numbers::inv_pi);
    if (t < 0) t += 1.0;
    const double k = t * (LUT_SIZE - 1) + 0.5;
    const double f = k - std::floor(k);
    // An error of 1e-5 radians moves k by about 0.0016, less than the 0.005 kept from the
    // neighbouring integers, so truncation gives the same entry as the exact path. The ends of t
    // are left out because there the estimate could fall on the other side of the jump between 1
    // and 0.
    if (t > 1e-3 && t < 1 - 1e-3 && f > 5e-3 && f < 1 - 5e-3) return static_cast<size_t>(k);
  }
  // Also serves the centre and non-finite differences; a NaN ends at entry 0.
  double t = std::atan2(dx, ny) / (2.0 * std::numbers::pi);
  return lut_index(t < 0 ? t + 1.0 : t);
}

// Table indices of n pixels along a row, starting at local point (px, py) and stepping by
// (sx, sy), with (cx, cy) the centre. Scalar: one pixel per step.
void angular_row(double px, double py, double sx, double sy, double cx, double cy,
                 const GradientLut& lut, size_t from, size_t n, uint8_t* out) {
  // Each position is computed from i rather than by adding steps, so a pixel gets the same bytes
  // whether a row is done here from the start or only finished here.
  for (size_t i = from; i < n; ++i) {
    const double x = px + static_cast<double>(i) * sx, y = py + static_cast<double>(i) * sy;
    std::memcpy(out + 4 * i, lut[angular_index(x - cx, cy - y)].data(), 4);
  }
}

#ifdef PELM_GRADIENT_AVX2
// The same estimate as `angular_index`, four pixels per step with the same operations in the same
// order (no fused multiply-adds), so each lane's value equals the scalar one; lanes whose index
// is uncertain take the exact scalar path.
PELM_SOFT_AVX2 void angular_row_avx2(double px, double py, double sx, double sy, double cx,
                                     double cy, const GradientLut& lut, size_t n, uint8_t* out) {
  const __m256d vpx = _mm256_set1_pd(px), vpy = _mm256_set1_pd(py);
  const __m256d vsx = _mm256_set1_pd(sx), vsy = _mm256_set1_pd(sy);
  const __m256d vcx = _mm256_set1_pd(cx), vcy = _mm256_set1_pd(cy);
  const __m256d sign = _mm256_set1_pd(-0.0), zero = _mm256_setzero_pd();
  const __m256d inf = _mm256_set1_pd(INFINITY), one = _mm256_set1_pd(1.0);
  const __m256d half_pi = _mm256_set1_pd(std::numbers::pi / 2), pi = _mm256_set1_pd(std::numbers::pi);
  const __m256d inv_two_pi = _mm256_set1_pd(0.5 * std::numbers::inv_pi);
  const __m256d scale = _mm256_set1_pd(LUT_SIZE - 1), halfv = _mm256_set1_pd(0.5);
  const __m256d t_lo = _mm256_set1_pd(1e-3), t_hi = _mm256_set1_pd(1 - 1e-3);
  const __m256d f_lo = _mm256_set1_pd(5e-3), f_hi = _mm256_set1_pd(1 - 5e-3);
  // An entry's four bytes are moved as one integer and never interpreted, so their order is kept.
  const auto* table = reinterpret_cast<const int*>(lut.data());
  // The lanes hold pixel numbers as doubles; adding 4 to such small whole numbers is exact, so
  // each lane equals the scalar loop's converted i.
  __m256d idx = _mm256_set_pd(3, 2, 1, 0);
  const __m256d four = _mm256_set1_pd(4);
  size_t i = 0;
  for (; i + 4 <= n; i += 4, idx = _mm256_add_pd(idx, four)) {
    const __m256d x = _mm256_add_pd(vpx, _mm256_mul_pd(idx, vsx));
    const __m256d y = _mm256_add_pd(vpy, _mm256_mul_pd(idx, vsy));
    const __m256d X = _mm256_sub_pd(vcy, y), Y = _mm256_sub_pd(x, vcx);
    const __m256d ax = _mm256_andnot_pd(sign, X), ay = _mm256_andnot_pd(sign, Y);
    const __m256d hi = _mm256_max_pd(ax, ay), lo = _mm256_min_pd(ax, ay);
    // At the centre this is 0 / 0 and gives NaN; the `hi > 0` test below sends that lane to the
    // scalar path.
    const __m256d r = _mm256_div_pd(lo, hi);
    const __m256d s = _mm256_mul_pd(r, r);
    __m256d p = _mm256_add_pd(_mm256_set1_pd(0.05265332),
                              _mm256_mul_pd(s, _mm256_set1_pd(-0.01172120)));
    p = _mm256_add_pd(_mm256_set1_pd(-0.11643287), _mm256_mul_pd(s, p));
    p = _mm256_add_pd(_mm256_set1_pd(0.19354346), _mm256_mul_pd(s, p));
    p = _mm256_add_pd(_mm256_set1_pd(-0.33262347), _mm256_mul_pd(s, p));
    p = _mm256_add_pd(_mm256_set1_pd(0.99997726), _mm256_mul_pd(s, p));
    __m256d a = _mm256_mul_pd(r, p);
    // Both outcomes are computed and each lane selects one, in the same order as the three tests
    // in angular_index. Reordering them would yield wrong angles.
    a = _mm256_blendv_pd(a, _mm256_sub_pd(half_pi, a), _mm256_cmp_pd(ay, ax, _CMP_GT_OQ));
    a = _mm256_blendv_pd(a, _mm256_sub_pd(pi, a), _mm256_cmp_pd(X, zero, _CMP_LT_OQ));
    a = _mm256_blendv_pd(a, _mm256_xor_pd(a, sign), _mm256_cmp_pd(Y, zero, _CMP_LT_OQ));
    __m256d t = _mm256_mul_pd(a, inv_two_pi);
    t = _mm256_blendv_pd(t, _mm256_add_pd(t, one), _mm256_cmp_pd(t, zero, _CMP_LT_OQ));
    const __m256d k = _mm256_add_pd(_mm256_mul_pd(t, scale), halfv);
    const __m256d kf = _mm256_floor_pd(k);
    const __m256d f = _mm256_sub_pd(k, kf);
    // Both finite (ordered compares fail on NaN, which max and min would drop).
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(ax, inf, _CMP_LT_OQ),
                               _mm256_cmp_pd(ay, inf, _CMP_LT_OQ));
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(hi, zero, _CMP_GT_OQ));
    ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(t, t_lo, _CMP_GT_OQ),
                                         _mm256_cmp_pd(t, t_hi, _CMP_LT_OQ)));
    ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(f, f_lo, _CMP_GT_OQ),
                                         _mm256_cmp_pd(f, f_hi, _CMP_LT_OQ)));
    const int mask = _mm256_movemask_pd(ok);
    // Uncertain lanes read entry 0 here and are overwritten below.
    const __m128i ki = _mm256_cvttpd_epi32(_mm256_and_pd(kf, ok));
    const __m128i px4 = _mm_i32gather_epi32(table, ki, 4);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), px4);
    // At least one lane failed the checks, so the scalar routine rewrites just those pixels over
    // the placeholder.
    if (mask != 0xF) {
      for (size_t l = 0; l < 4; ++l) {
        if (mask & (1 << l)) continue;
        const double xs = px + static_cast<double>(i + l) * sx;
        const double ys = py + static_cast<double>(i + l) * sy;
        std::memcpy(out + 4 * (i + l), lut[angular_index(xs - cx, cy - ys)].data(), 4);
      }
    }
  }
  // The last pixels, at most three, that do not fill a vector.
  angular_row(px, py, sx, sy, cx, cy, lut, i, n, out);
}
#endif

}  // namespace

#ifdef PELM_GRADIENT_AVX2
namespace {

// lut_index of four t values: 0 unless t > 0, else trunc(min(t, 1) × 1023 + 0.5).
PELM_SOFT_AVX2 inline __m128i lut_index4(__m256d t) {
  // Clearing by this mask matters for NaN as well as for t ≤ 0: the minimum below returns its
  // second operand, 1, for a NaN, which would otherwise pick the last entry.
  const __m256d positive = _mm256_cmp_pd(t, _mm256_setzero_pd(), _CMP_GT_OQ);
  const __m256d v = _mm256_add_pd(
      _mm256_mul_pd(_mm256_min_pd(t, _mm256_set1_pd(1.0)), _mm256_set1_pd(double(LUT_SIZE - 1))),
      _mm256_set1_pd(0.5));
  return _mm256_cvttpd_epi32(_mm256_and_pd(v, positive));
}

// Writes the table entries of eight indices.
PELM_SOFT_AVX2 inline void put8(const GradientLut& lut, __m128i lo, __m128i hi, uint8_t* out) {
  const __m256i idx = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  const __m256i px = _mm256_i32gather_epi32(reinterpret_cast<const int*>(lut.data()), idx, 4);
  // Stores 32 bytes, so `out` needs room for eight whole pixels; the loops below call this only
  // when that many remain.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), px);
}

// Linear rows (t = t0 + i·dt) and radial rows (t = |(ux, uy) + i·(dux, duy)|) eight pixels per
// step, with the scalar operations in the same order; returns how many pixels were written.
PELM_SOFT_AVX2 size_t linear_row_avx2(double t0, double dt, const GradientLut& lut, size_t n,
                                      uint8_t* out) {
  const __m256d vt = _mm256_set1_pd(t0), vdt = _mm256_set1_pd(dt), eight = _mm256_set1_pd(8);
  __m256d lo = _mm256_set_pd(3, 2, 1, 0), hi = _mm256_set_pd(7, 6, 5, 4);
  size_t i = 0;
  // Only whole groups of eight are done; the count returned tells shade_row where its scalar loop
  // must go on.
  for (; i + 8 <= n; i += 8, lo = _mm256_add_pd(lo, eight), hi = _mm256_add_pd(hi, eight)) {
    put8(lut, lut_index4(_mm256_add_pd(vt, _mm256_mul_pd(lo, vdt))),
         lut_index4(_mm256_add_pd(vt, _mm256_mul_pd(hi, vdt))), out + 4 * i);
  }
  return i;
}

PELM_SOFT_AVX2 size_t radial_row_avx2(double ux, double uy, double dux, double duy,
                                      const GradientLut& lut, size_t n, uint8_t* out) {
  const __m256d vx = _mm256_set1_pd(ux), vy = _mm256_set1_pd(uy);
  const __m256d vdx = _mm256_set1_pd(dux), vdy = _mm256_set1_pd(duy), eight = _mm256_set1_pd(8);
  // The lambda is a function of its own and needs the target attribute itself, or the AVX2
  // intrinsics could not be inlined into it.
  auto t_of = [&](__m256d k) PELM_SOFT_AVX2 {
    const __m256d x = _mm256_add_pd(vx, _mm256_mul_pd(k, vdx));
    const __m256d y = _mm256_add_pd(vy, _mm256_mul_pd(k, vdy));
    return _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)));
  };
  __m256d lo = _mm256_set_pd(3, 2, 1, 0), hi = _mm256_set_pd(7, 6, 5, 4);
  size_t i = 0;
  for (; i + 8 <= n; i += 8, lo = _mm256_add_pd(lo, eight), hi = _mm256_add_pd(hi, eight))
    put8(lut, lut_index4(t_of(lo)), lut_index4(t_of(hi)), out + 4 * i);
  return i;
}

}  // namespace
#endif

void GradientMap::shade_row(const Affine& inv, const GradientLut& lut, int32_t x0, int32_t y,
                            size_t n, uint8_t* out) const {
  // Sampled at the pixel's centre, then taken to local units by the inverse matrix.
  const double sx = x0 + 0.5, sy = y + 0.5;
  const double px = inv.a * sx + inv.c * sy + inv.e;
  const double py = inv.b * sx + inv.d * sy + inv.f;
  auto put = [&](size_t i, size_t idx) { std::memcpy(out + 4 * i, lut[idx].data(), 4); };
  if (const auto* g = std::get_if<Linear>(&kind)) {
    if (g->inv_len2 == 0) {
      // Matches t_at, which returns 1 for an axis without length.
      for (size_t i = 0; i < n; ++i) put(i, LUT_SIZE - 1);
      return;
    }
    // t is affine along the row.
    const double t0 = g->inv_len2 * ((px - g->x) * g->dx + (py - g->y) * g->dy);
    // One pixel to the right moves the local point by (inv.a, inv.b); projecting that step gives
    // the change in t.
    const double dt = g->inv_len2 * (inv.a * g->dx + inv.b * g->dy);
    size_t i = 0;
#ifdef PELM_GRADIENT_AVX2
    if (internal::has_avx2()) i = linear_row_avx2(t0, dt, lut, n, out);
#endif
    // Finishes what the vector loop left, or does the whole row when it did not run.
    for (; i < n; ++i) put(i, lut_index(t0 + static_cast<double>(i) * dt));
  } else if (const auto* g = std::get_if<Radial>(&kind)) {
    // The unit-circle point is affine along the row.
    const double ux = g->a * px + g->c * py + g->ox, uy = g->b * px + g->d * py + g->oy;
    // A step is a difference of two points, so the offsets ox and oy drop out.
    const double dux = g->a * inv.a + g->c * inv.b, duy = g->b * inv.a + g->d * inv.b;
    size_t i = 0;
#ifdef PELM_GRADIENT_AVX2
    if (internal::has_avx2()) i = radial_row_avx2(ux, uy, dux, duy, lut, n, out);
#endif
    for (; i < n; ++i) {
      const double x = ux + static_cast<double>(i) * dux, yy = uy + static_cast<double>(i) * duy;
      put(i, lut_index(std::sqrt(x * x + yy * yy)));
    }
  } else if (const auto* g = std::get_if<Angular>(&kind)) {
#ifdef PELM_GRADIENT_AVX2
    if (internal::has_avx2()) {
      angular_row_avx2(px, py, inv.a, inv.b, g->cx, g->cy, lut, n, out);
      return;
    }
#endif
    angular_row(px, py, inv.a, inv.b, g->cx, g->cy, lut, 0, n, out);
  } else {
    const auto& dm = std::get<Diamond>(kind);
    // The reciprocals are taken once per row; diamond() keeps both extents above zero.
    const double rx = 1.0 / dm.ex, ry = 1.0 / dm.ey;
    for (size_t i = 0; i < n; ++i) {
      const double x = px + static_cast<double>(i) * inv.a,
                   yy = py + static_cast<double>(i) * inv.b;
      put(i, lut_index(std::fabs(x - dm.cx) * rx + std::fabs(yy - dm.cy) * ry));
    }
  }
}

std::optional<GradientMap> gradient_map(const doc::Paint& paint, double w, double h) {
  using P = doc::Paint;
  if (const auto* g = paint.get_if<P::Linear>()) return linear(g->angle, w, h);
  if (const auto* g = paint.get_if<P::Radial>()) return radial(*g, w, h);
  if (paint.is<P::Angular>()) return GradientMap{GradientMap::Angular{w / 2.0, h / 2.0}};
  if (const auto* g = paint.get_if<P::Diamond>()) return diamond(*g, w, h);
  return std::nullopt;
}

void fill_gradient(Surface& surface, const raster::Path& path, raster::FillRule rule,
                   const GradientMap& map, std::span<const RStop> stops, const Affine& m,
                   const Clip* clip, double opacity, FillCache& cache) {
  // Written so that a NaN opacity also draws nothing.
  if (stops.empty() || !(opacity > 0)) return;
  if (clip && !clip->masks_fit()) return;
  raster::IntRect region = surface.bounds();
  if (clip) region = region.intersect(clip->rect);
  const double det = m.a * m.d - m.b * m.c;
  // A matrix that flattens the shape cannot take pixels back to local points. This is checked
  // before the coverage, so no mask is rasterised in vain.
  if (!std::isfinite(det) || !(std::fabs(det) >= 1e-12)) return;
  const std::optional<Affine> inv = m.invert();
  if (!inv) return;
  const std::optional<Coverage> cov = cache.coverage(path, rule, m, region);
  if (!cov) return;
  // The opacity goes into the table here, which is why shade_into is not given it.
  const GradientLut lut = gradient_lut(stops, opacity);
  // Judged on the stored bytes: opacity 0.999 over opaque stops gives 254.7, rounds to 255 and
  // still counts as opaque.
  const bool opaque =
      std::ranges::all_of(lut, [](const std::array<uint8_t, 4>& e) { return e[3] == 255; });
  // The callback holds `inv` and `lut` by reference, so it must not be kept beyond this call.
  shade_into(surface, *cov, clip, opaque, [&](int32_t x0, int32_t y, size_t n, uint8_t* out) {
    map.shade_row(*inv, lut, x0, y, n, out);
  });
}

}  // namespace pelm::soft
