/*
 * Turns a shape into a half-float map of coverage, depth and outward normal, and supplies the
 * map's resolution and the paint's cache key. `lens_map` rasterises the shape, then passes one
 * `Planes` through the steps: edge texels become seeds, each texel takes depth and direction from
 * its nearest seed, steep depth fields correct the direction, and a smoothing pass writes the
 * texels. Each step reads planes filled by the ones before it, so their order is fixed. Distances
 * stay in texel units until the final write divides them by the resolution.
 */
#include "engine/lens/lens.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"
#include "engine/internal/le_hash.h"
#include "engine/internal/narrow.h"
#include "engine/lens/distance.h"
#include "engine/paint/half.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/transform.h"

namespace pelm::engine {

namespace {

// One side of a map in texels: ceil(side × res) + 2, clamped to 3 … MAX_LENS_SIDE (NaN: 0).
uint32_t side_texels(double side, double res) {
  // The two extra texels are a one-texel border on each side: side 10.2 at 2 texels per unit gives
  // 21 + 2 = 23.
  double n = std::ceil(side * res) + 2;
  // NaN has to go before the clamp, which would pass it on to an undefined integer conversion.
  if (std::isnan(n)) n = 2;
  return static_cast<uint32_t>(std::clamp(n, 3.0, static_cast<double>(MAX_LENS_SIDE)));
}

// A map's planes while it is made; every plane is row-major over w × h texels.
struct Planes {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> cov;
  std::vector<uint8_t> is_seed;
  std::vector<int32_t> slot;  // texel → seed slot, for seed texels
  std::vector<float> seed;    // per seed slot: point x, y, normal x, y (into the shape)
  std::vector<float> depth;   // texel units
  std::vector<float> dx, dy;  // direction, outward

  size_t at(uint32_t x, uint32_t y) const { return static_cast<size_t>(y) * w + x; }
};

// The coverage mask of the shape under `ts`; none when there is no outline or no memory.
std::optional<raster::Mask> coverage(const LensShape& shape, uint32_t w, uint32_t h, double res,
                                     const raster::Transform& ts) {
  std::optional<raster::Mask> mask = raster::Mask::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (!mask) return std::nullopt;
  if (!shape.stroke) {
    for (const geom::Path& p : shape.fills) {
      const std::optional<raster::Path> rp = geom::to_raster_path(p);
      // A fill that cannot be converted is skipped, so a shape without usable fills gives an empty
      // mask, not a failure. A stroke without an outline does fail.
      if (!rp) continue;
      raster::fill_path(mask->view(), *rp, p.even_odd ? raster::FillRule::EvenOdd : raster::FillRule::NonZero, ts);
    }
    return mask;
  }
  const LensStroke& s = *shape.stroke;
  const std::optional<raster::Path> outline =
      geom::stroke_outline(s.source, s.style, s.width, static_cast<float>(std::max(res, 0.01)));
  if (!outline) return std::nullopt;
  raster::fill_path(mask->view(), *outline, raster::FillRule::NonZero, ts);
  if (s.pos == LensStrokePos::Center) return mask;
  // Inside and outside strokes are cut by a second mask, the filled source path.
  const std::optional<raster::Path> own = geom::to_raster_path(s.source.path);
  if (!own) return std::nullopt;
  std::optional<raster::Mask> inner = raster::Mask::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
  if (!inner) return std::nullopt;
  raster::fill_path(inner->view(), *own, raster::FillRule::NonZero, ts);
  std::span<uint8_t> m = mask->data();
  std::span<const uint8_t> p = inner->data();
  const bool inside = s.pos == LensStrokePos::Inside;
  for (size_t i = 0; i < m.size(); ++i) {
    // Multiplies the coverages with rounding. For m = 200 and p = 64, inside keeps 50 and outside
    // keeps 150.
    const uint32_t keep = inside ? p[i] : 255u - p[i];
    m[i] = static_cast<uint8_t>((m[i] * keep + 127u) / 255u);
  }
  return mask;
}

// The Sobel gradient of a plane at (x, y), borders clamped.
template <class Get>
std::array<double, 2> sobel(const Planes& pl, uint32_t x, uint32_t y, Get get) {
  // At a border the missing neighbour is replaced by the texel itself. A plane rising by 1 per
  // texel gives a gradient of 8 away from the borders, the scale that `refine` relies on.
  const uint32_t xl = x ? x - 1 : 0, xr = std::min(x + 1, pl.w - 1);
  const uint32_t ya = y ? y - 1 : 0, yb = std::min(y + 1, pl.h - 1);
  const double gx = (get(xr, ya) + 2 * get(xr, y) + get(xr, yb)) - (get(xl, ya) + 2 * get(xl, y) + get(xl, yb));
  const double gy = (get(xl, yb) + 2 * get(x, yb) + get(xr, yb)) - (get(xl, ya) + 2 * get(x, ya) + get(xr, ya));
  return {gx, gy};
}

// Step: edge texels become seeds at their sub-texel edge point, with the normal into the shape.
void find_seeds(Planes& pl) {
  const auto in = [&](uint32_t x, uint32_t y) { return pl.cov[pl.at(x, y)] >= 128; };
  const auto cov = [&](uint32_t x, uint32_t y) { return pl.cov[pl.at(x, y)] / 255.0; };
  for (uint32_t y = 0; y < pl.h; ++y) {
    for (uint32_t x = 0; x < pl.w; ++x) {
      const uint8_t c = pl.cov[pl.at(x, y)];
      const bool me = c >= 128;
      // Partly covered texels are edges. A fully covered or empty one is an edge only if a direct
      // neighbour lies across the 128 threshold, which catches outlines running exactly between
      // texels.
      bool edge = c >= 1 && c <= 254;
      if (!edge) {
        const uint32_t xl = x ? x - 1 : 0, xr = std::min(x + 1, pl.w - 1);
        const uint32_t ya = y ? y - 1 : 0, yb = std::min(y + 1, pl.h - 1);
        edge = in(xr, y) != me || in(xl, y) != me || in(x, yb) != me || in(x, ya) != me;
      }
      if (!edge) continue;
      const auto [gx, gy] = sobel(pl, x, y, cov);
      const double len = std::sqrt(gx * gx + gy * gy);
      // Without a gradient there is no normal, as on a symmetric line one texel wide, so the texel
      // cannot be a seed.
      if (!(len > 1e-9)) continue;
      const double nx = gx / len, ny = gy / len;
      // The point moves from the texel centre against the inward normal by coverage minus one
      // half. A full texel shifts it 0.5 outward, onto the texel's border; an empty one shifts it
      // 0.5 inward.
      const double o = std::clamp(c / 255.0 - 0.5, -0.5, 0.5);
      pl.is_seed[pl.at(x, y)] = 1;
      // The slot is counted before the insert below adds this seed's four floats.
      pl.slot[pl.at(x, y)] = static_cast<int32_t>(pl.seed.size() / 4);
      pl.seed.insert(pl.seed.end(), {static_cast<float>(x + 0.5 - o * nx), static_cast<float>(y + 0.5 - o * ny),
                                     static_cast<float>(nx), static_cast<float>(ny)});
    }
  }
}

// Step: depth and outward direction from each texel's nearest seed.
void depth_and_direction(Planes& pl, const std::vector<int32_t>& nearest) {
  for (uint32_t y = 0; y < pl.h; ++y) {
    for (uint32_t x = 0; x < pl.w; ++x) {
      const size_t i = pl.at(x, y);
      // With no seed at all, depth and direction keep their zeros.
      if (nearest[i] < 0) continue;
      // `nearest` holds a texel index, so it goes through `slot` to reach the seed's floats. Only
      // seed texels are returned, and each of those has a slot.
      const float* s = &pl.seed[static_cast<size_t>(pl.slot[static_cast<size_t>(nearest[i])]) * 4];
      const double ddx = s[0] - (x + 0.5), ddy = s[1] - (y + 0.5);
      const double d = std::sqrt(ddx * ddx + ddy * ddy);
      const bool inside = pl.cov[i] >= 128;
      if (inside) pl.depth[i] = static_cast<float>(d);
      // The texel centre sits on the edge point, so the offset has no usable direction and the
      // seed's reversed normal stands in.
      if (d <= 1e-6) {
        pl.dx[i] = -s[2], pl.dy[i] = -s[3];
      } else {
        // The offset leads to the edge, which is outward from inside but inward from outside,
        // hence the flipped sign.
        const double k = inside ? 1 / d : -1 / d;
        pl.dx[i] = static_cast<float>(ddx * k), pl.dy[i] = static_cast<float>(ddy * k);
      }
    }
  }
}

// Step: inside texels where the depth field is steep point against its gradient.
void refine(Planes& pl) {
  const auto dep = [&](uint32_t x, uint32_t y) { return static_cast<double>(pl.depth[pl.at(x, y)]); };
  for (uint32_t y = 0; y < pl.h; ++y) {
    for (uint32_t x = 0; x < pl.w; ++x) {
      const size_t i = pl.at(x, y);
      if (pl.cov[i] < 128) continue;
      const auto [gx, gy] = sobel(pl, x, y, dep);
      const double len2 = gx * gx + gy * gy;
      // Depth growing by 1 per texel has squared length 64; 16 means half that slope. Flatter
      // spots, such as ridges midway between two edges, keep the direction from their nearest
      // seed.
      if (len2 > 16) {
        const double inv = 1 / std::sqrt(len2);
        pl.dx[i] = static_cast<float>(-gx * inv), pl.dy[i] = static_cast<float>(-gy * inv);
      }
    }
  }
}

// Step: the normal of each texel, the 1 2 1 weighted sum of its neighbourhood's directions, and
// the output words.
void smooth_and_write(const Planes& pl, double res, LensMap& out) {
  out.texels.assign(static_cast<size_t>(pl.w) * pl.h * 4, 0);
  double max_depth = 0;
  for (uint32_t y = 0; y < pl.h; ++y) {
    const uint32_t ya = y ? y - 1 : 0, yb = std::min(y + 1, pl.h - 1);
    for (uint32_t x = 0; x < pl.w; ++x) {
      const uint32_t xl = x ? x - 1 : 0, xr = std::min(x + 1, pl.w - 1);
      // Normals are written as half floats: f32 sums are exact enough and much cheaper.
      float sx = 0, sy = 0;
      const uint32_t xs[3] = {xl, x, xr}, ys[3] = {ya, y, yb};
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
          // The centre weighs 4, side neighbours 2 and corners 1. The sums read `pl` and write
          // only to `out`, so smoothed values never feed later texels.
          const float wgt = static_cast<float>((j == 1 ? 2 : 1) * (k == 1 ? 2 : 1));
          const size_t n = pl.at(xs[k], ys[j]);
          sx += wgt * pl.dx[n], sy += wgt * pl.dy[n];
        }
      }
      const size_t i = pl.at(x, y);
      const float len2 = sx * sx + sy * sy;
      float nx = pl.dx[i], ny = pl.dy[i];
      // Opposite directions can cancel in the sum, and the texel then keeps its own direction
      // instead of dividing by nearly zero.
      if (len2 > 1e-18f) {
        const float inv = 1.0f / std::sqrt(len2);
        nx = sx * inv, ny = sy * inv;
      }
      const double depth = pl.depth[i] / res;
      max_depth = std::max(max_depth, depth);
      uint16_t* t = &out.texels[i * 4];
      t[0] = to_half(static_cast<float>(pl.cov[i] / 255.0));
      t[1] = to_half(internal::to_f32(depth));
      t[2] = to_half(nx);
      t[3] = to_half(ny);
    }
  }
  out.max_depth = max_depth;
}

}  // namespace

uint64_t LensPaint::key() const {
  internal::Fnv h;
  if (const auto* g = std::get_if<Glass>(&paint)) {
    h.byte(1);
    for (double v : {g->frost, g->thickness, g->bevel, g->ior, g->chroma, g->glow, g->edge, g->angle,
                     g->saturation, g->gather, g->magnification})
      h.f64(v);
    for (float v : g->tint) h.f32(v);
  } else {
    const auto& f = std::get<Filter>(paint);
    h.byte(2);
    h.u32(f.kind);
    h.f64(f.opacity);
    h.f64(f.reach);
    h.byte(f.gaps ? 1 : 0);
    for (float v : f.params) h.f32(v);
  }
  return h.value;
}

double resolution(const LensRect& rect, double scale) {
  const auto side = [](double v) { return std::isnan(v) ? 1e-6 : std::max(v, 1e-6); };
  const double w = side(rect[2] - rect[0]), h = side(rect[3] - rect[1]);
  if (std::isinf(w) || std::isinf(h)) return 1;
  // For scale 1.5, log2(3) rounds up to 2, giving 4 texels per unit. An unusable scale falls back
  // to 2 texels per unit.
  double e = scale > 0 && std::isfinite(scale) ? std::ceil(std::log2(2 * scale)) : 1;
  e = std::clamp(e, -6.0, 8.0);
  double res = std::ldexp(1.0, static_cast<int>(e));
  res = std::min(res, 4094 / std::max(w, h));
  // Both caps leave room for the border. A 2000 × 1000 box at scale 1 starts at 2 and drops to
  // sqrt(2) here, so a capped resolution need not be a power of two.
  res = std::min(res, std::sqrt(4'000'000 / (w * h)));
  return std::max(res, 1e-6);
}

uint64_t texels(const LensRect& rect, double res) {
  return uint64_t{side_texels(rect[2] - rect[0], res)} * side_texels(rect[3] - rect[1], res);
}

std::optional<LensMap> lens_map(const LensShape& shape, double res) {
  // Written as a negation so that NaN is rejected too.
  if (!(res > 0) || !std::isfinite(res)) return std::nullopt;
  const LensRect& r = shape.rect;
  Planes pl;
  pl.w = side_texels(r[2] - r[0], res);
  pl.h = side_texels(r[3] - r[1], res);
  const size_t n = static_cast<size_t>(pl.w) * pl.h;
  // The side limit alone would allow 4098 × 4098, about four times this cap.
  if (n > MAX_LENS_TEXELS) return std::nullopt;
  LensMap out;
  out.res = res;
  out.width = pl.w;
  out.height = pl.h;
  // One texel up and left of the box, so the box's corner lands at texel coordinate (1, 1) under
  // the transform below.
  out.origin = {r[0] - 1 / res, r[1] - 1 / res};
  const raster::Transform ts = raster::Transform::from_row(
      internal::to_f32(res), 0, 0, internal::to_f32(res), internal::to_f32(-out.origin[0] * res),
      internal::to_f32(-out.origin[1] * res));
  try {
    std::optional<raster::Mask> mask = coverage(shape, pl.w, pl.h, res, ts);
    if (!mask) return std::nullopt;
    pl.cov.assign(mask->data().begin(), mask->data().end());
    pl.is_seed.assign(n, 0);
    pl.slot.assign(n, -1);
    pl.depth.assign(n, 0.0f);
    pl.dx.assign(n, 0.0f);
    pl.dy.assign(n, 0.0f);
    find_seeds(pl);
    depth_and_direction(pl, nearest_seeds(pl.w, pl.h, pl.is_seed));
    refine(pl);
    smooth_and_write(pl, res, out);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace pelm::engine
