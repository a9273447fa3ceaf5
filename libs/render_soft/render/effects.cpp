/*
 * Draws shadows and glows outside and inside shapes, and merges an isolated layer with its effects
 * into a destination. Both kinds of effect share one pipeline: resolve the look in device pixels,
 * fill a float plane with alpha, spread it, blur it, tint it to RGBA and composite. Outer effects
 * start from a finished layer's alpha, while inner ones start from the outline and keep their
 * tinted result in a cache. Each working plane is cut down to the pixels that can influence the
 * visible area, and its memory is charged before it is allocated. Running over a limit or out of
 * budget skips the effect or the composite instead of raising an error.
 */
#include "render_soft/render/effects.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "render_soft/effects/blur.h"
#include "render_soft/effects/irect.h"
#include "render_soft/effects/spread.h"
#include "render_soft/internal/rect_math.h"
#include "render_soft/render/bounds.h"
#include "render_soft/surface/blit.h"
#include "render_soft/surface/composite.h"

namespace pelm::soft {

namespace {

// Saturating at 2^28 leaves headroom in int32: adding or subtracting two such values still cannot
// overflow.
constexpr int64_t LIMIT = int64_t{1} << 28;
constexpr int64_t MAX_COMPOSITE_PIXELS = int64_t{1} << 26;
// Caps each part of a layer's reach, in pixels, so an extreme blur or offset cannot inflate the
// composite rectangle.
constexpr int32_t MAX_LAYER_REACH = 1024;

int32_t sat(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -LIMIT, LIMIT));
}

// Expects a rectangle that is not inverted, because a negative side would wrap to a huge unsigned
// value; make_plane rejects empty ones before calling.
uint64_t area(const raster::IntRect& r) {
  return static_cast<uint64_t>(r.width()) * static_cast<uint64_t>(r.height());
}

double finite_or_0(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? *v : 0.0;
}

// The smallest rectangle of pixels whose alpha is not 0, in device coordinates.
raster::IntRect ink_of(const Surface& layer) {
  const raster::Pixmap& px = layer.pixmap;
  // Starts inverted, so a layer without ink leaves x1 <= x0 and returns the empty rectangle. The
  // upper ends are exclusive: ink in columns 3 to 7 gives x0 = 3 and x1 = 8.
  int32_t x0 = px.width(), y0 = px.height(), x1 = 0, y1 = 0;
  for (int32_t y = 0; y < px.height(); ++y) {
    std::span<const uint8_t> row = px.row(y);
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < px.width(); ++x) {
      if (row[static_cast<size_t>(x) * 4 + 3] != 0) {
        if (first < 0) first = x;
        last = x;
      }
    }
    if (first < 0) continue;
    x0 = std::min(x0, first), x1 = std::max(x1, last + 1);
    // Rows are visited in ascending order, so the latest inked row is also the lowest and y1 needs
    // no max.
    y0 = std::min(y0, y), y1 = y + 1;
  }
  if (x1 <= x0 || y1 <= y0) return {};
  return {sat(int64_t{x0} + layer.origin_x), sat(int64_t{y0} + layer.origin_y),
          sat(int64_t{x1} + layer.origin_x), sat(int64_t{y1} + layer.origin_y)};
}

// The pixels the plane stands for, under the limits: none when too large or out of memory.
struct Plane {
  raster::IntRect rect;
  // Row-major values, one float per pixel of rect, with index 0 at (rect.x0, rect.y0).
  std::vector<float> v;
  // Kept next to the buffer so that resetting the plane gives up the memory and its charge
  // together.
  std::optional<LiveCharge> held;
};

std::optional<Plane> make_plane(EffectCtx fx, const raster::IntRect& rect) {
  if (rect.is_empty() || rect.width() * rect.height() > MAX_EFFECT_PIXELS) return std::nullopt;
  Plane p;
  p.rect = rect;
  // The charge comes before the allocation, so a refused size never reaches the allocator.
  if (!charge(fx.cx, fx.warnings, plane_bytes(rect.width(), rect.height(), sizeof(float)), p.held))
    return std::nullopt;
  try {
    p.v.assign(static_cast<size_t>(area(rect)), 0.0f);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return p;
}

// The tinted pixmap of `out` cut from the plane.
std::optional<raster::Pixmap> tint_part(const Plane& plane, const raster::IntRect& out,
                                        const doc::Color& color, double alpha) {
  // The caller must pass an out that lies inside plane.rect: the offsets below are unsigned and
  // unchecked. With the plane starting at x = -5 and out at x = -2, each row is copied from column
  // 3.
  const auto w = static_cast<size_t>(out.width()), h = static_cast<size_t>(out.height());
  std::vector<float> cut(w * h);
  const auto pw = static_cast<size_t>(plane.rect.width());
  for (size_t y = 0; y < h; ++y) {
    const size_t sy = static_cast<size_t>(out.y0 - plane.rect.y0) + y;
    const float* src = plane.v.data() + sy * pw + static_cast<size_t>(out.x0 - plane.rect.x0);
    std::copy(src, src + w, cut.data() + y * w);
  }
  return tint_plane(cut, static_cast<int32_t>(w), static_cast<int32_t>(h), color, alpha);
}

bool has_fraction(double v) {
  return v != std::floor(v);
}

}  // namespace

// Maps the outline through m, adds the device offset (dx, dy) and makes it relative to the pixel
// (x0, y0), which becomes the origin of the mask it is filled into.
std::optional<raster::Path> device_path(const raster::Path& path, const Affine& m, double dx,
                                        double dy, int32_t x0, int32_t y0) {
  raster::PathBuilder b;
  // Runs on across verbs, since the points of all verbs sit in one flat list; a verb takes at most
  // three points, which is what xy holds.
  size_t at = 0;
  std::span<const raster::Point> pts = path.points();
  float xy[6] = {};
  for (raster::Verb v : path.verbs()) {
    const int n = raster::verb_points(v);
    for (int k = 0; k < n; ++k, ++at) {
      const double x = pts[at].x, y = pts[at].y;
      // Snaps to 1/256 pixel in device space before removing the origin, so the same outline
      // rounds alike whatever the work rectangle. For example 10.3 becomes 2637/256 = 10.30078125,
      // and with x0 = 10 it is stored as 0.30078125. Subtracting in double keeps that fraction for
      // far-off coordinates.
      xy[2 * k] =
          static_cast<float>(std::round((m.a * x + m.c * y + m.e + dx) * 256.0) / 256.0 - x0);
      xy[2 * k + 1] =
          static_cast<float>(std::round((m.b * x + m.d * y + m.f + dy) * 256.0) / 256.0 - y0);
    }
    switch (v) {
      case raster::Verb::Move:
        b.move_to(xy[0], xy[1]);
        break;
      case raster::Verb::Line:
        b.line_to(xy[0], xy[1]);
        break;
      case raster::Verb::Quad:
        b.quad_to(xy[0], xy[1], xy[2], xy[3]);
        break;
      case raster::Verb::Cubic:
        b.cubic_to(xy[0], xy[1], xy[2], xy[3], xy[4], xy[5]);
        break;
      case raster::Verb::Close:
        b.close();
        break;
    }
  }
  return b.finish();
}

// Returns whether the bytes may be used. With a context the charge is placed in out and must be
// kept as long as the memory. Without one, only this single request is compared with the limit and
// out is left as it was, so true does not imply that out holds a charge.
bool charge(Cx* cx, Warnings& warnings, uint64_t bytes, std::optional<LiveCharge>& out) {
  if (cx) {
    out = LiveCharge::take(*cx, warnings, bytes);
    return out.has_value();
  }
  if (bytes > MAX_LIVE_BYTES) {
    warnings.insert(MEMORY_LIMIT_WARNING);
    return false;
  }
  return true;
}

// Linear search that counts only hits. The miss counter is raised by draw_inner_effect once a
// surface has really been built, so an abandoned build counts as neither.
std::shared_ptr<const Surface> InnerCache::find(const InnerKey& key) {
  for (const Entry& e : entries) {
    if (e.key == key) {
      ++hits;
      return e.surface;
    }
  }
  return nullptr;
}

// Writes premultiplied RGBA. The colour's own alpha is not read here, so it must already be part
// of opacity.
std::optional<raster::Pixmap> tint_plane(std::span<const float> plane, int32_t w, int32_t h,
                                         const doc::Color& color, double opacity) {
  if (w <= 0 || h <= 0) return std::nullopt;
  std::optional<raster::Pixmap> px = raster::Pixmap::create(w, h);
  if (!px) return std::nullopt;
  std::span<uint8_t> out = px->data();
  const size_t n = std::min(plane.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
  const double rgba[4] = {double(color.r), double(color.g), double(color.b), 255.0};
  for (size_t i = 0; i < n; ++i) {
    const double v = std::clamp(static_cast<double>(plane[i]), 0.0, 1.0);
    const double k = std::clamp(v * opacity, 0.0, 1.0);
    // Written as a negated test so that NaN is skipped along with zero.
    if (!(k > 0)) continue;
    // Products are never negative, so rounding halves away from zero is floor(x + 0.5).
    for (size_t c = 0; c < 4; ++c)
      out[i * 4 + c] = static_cast<uint8_t>(std::min(static_cast<int>(rgba[c] * k + 0.5), 255));
  }
  return px;
}

// Returns nothing when the effect would be invisible or its offset is out of range, so callers can
// stop before measuring or allocating.
std::optional<EffectLook> EffectLook::of(Warnings& warnings, const doc::EffectParams& p, bool glow,
                                         const Affine& m, double opacity) {
  EffectLook l;
  l.color = p.color ? resolve_color(warnings, *p.color)
                    : (glow ? doc::Color{255, 255, 255, 255} : doc::Color{0, 0, 0, 255});
  double o = 1;
  if (p.opacity) o = resolve_number(warnings, *p.opacity).value_or(1.0);
  // Folds three opacities into one factor: a colour alpha of 128 with effect opacity 0.5 and a
  // passed opacity of 1 gives about 0.251.
  l.alpha = l.color.a / 255.0 * std::clamp(o, 0.0, 1.0) * opacity;
  if (!(l.alpha > 0)) return std::nullopt;
  if (!glow) {
    const double x = finite_or_0(p.x), y = finite_or_0(p.y);
    // The offset is a direction, not a position, so only the linear part of the matrix applies and
    // the translation m.e, m.f is left out.
    l.dx = m.a * x + m.c * y;
    l.dy = m.b * x + m.d * y;
    // The negated comparisons also reject NaN and infinity, which could not be turned into pixel
    // rectangles later.
    if (!(std::fabs(l.dx) < MAX_EFFECT_OFFSET) || !(std::fabs(l.dy) < MAX_EFFECT_OFFSET))
      return std::nullopt;
  }
  const double s = internal::det_scale(m);
  // Sigma is half the blur radius in device pixels: a blur of 8 at scale 2 gives 8. A negative
  // blur counts as 0, whereas a negative spread is kept and shrinks an outer effect.
  l.sigma = std::max(finite_or_0(p.blur), 0.0) * 0.5 * s;
  l.spread = finite_or_0(p.spread) * s;
  if (p.blend)
    l.blend = sk_blend(*p.blend);
  else
    l.blend = glow ? BlendMode::Screen : BlendMode::Normal;
  return l;
}

// Draws one shadow or outer glow of the layer under it. Any other kind of effect leaves params
// null and returns, so callers can pass a whole effect list.
void draw_outer_effect(EffectCtx fx, Surface& target, const Surface& layer,
                       const doc::Effect& effect, const Affine& parent, const Clip* clip) {
  const doc::EffectParams* params = nullptr;
  bool glow = false;
  if (const auto* s = effect.get_if<doc::Effect::Shadow>()) params = &s->params;
  if (const auto* g = effect.get_if<doc::Effect::OuterGlow>()) params = &g->params, glow = true;
  if (!params) return;
  const std::optional<EffectLook> look = EffectLook::of(fx.warnings, *params, glow, parent, 1.0);
  if (!look) return;
  const raster::IntRect ink = ink_of(layer);
  if (ink.is_empty()) return;
  const int64_t bp = blur_pad(look->sigma);
  const double sa = std::fabs(look->spread);
  // Reach of the spread in whole pixels plus one for margin: 2.5 gives 4, and zero or NaN gives 1.
  // The double is capped before the cast, since converting an oversized value to an integer is
  // undefined.
  const int64_t sp =
      look->spread == 0 || std::isnan(look->spread)
          ? 1
          : std::min<int64_t>(static_cast<int64_t>(std::min(std::ceil(sa), double(LIMIT))), LIMIT) +
                1;
  // Only a positive spread can put ink outside the original box. Ink from 0 to 50 with a spread of
  // 2.5 may reach from -4 to 54.
  const raster::IntRect source = look->spread > 0 ? internal::grow_rect(ink, sp) : ink;
  raster::IntRect seen = target.bounds();
  if (clip) seen = seen.intersect(clip->rect);
  if (seen.is_empty()) return;
  // Moves the visible area back by the offset, into the space of the unshifted plane, with a pixel
  // of slack. Visible columns 0 to 100 with dx = 10 become -11 to 91.
  const raster::IntRect wanted = irect_from_f64(seen.x0 - look->dx - 1, seen.y0 - look->dy - 1,
                                                seen.x1 - look->dx + 1, seen.y1 - look->dy + 1);
  // Bilinear placement reads one pixel past the cut, and the pixmap's edges are padded outward:
  // the cut keeps a pixel of margin so that what is read there is the empty plane, not the edge.
  const bool fractional = has_fraction(look->dx) || has_fraction(look->dy);
  const raster::IntRect out =
      internal::grow_rect(source, bp + (fractional ? 1 : 0)).intersect(wanted);
  if (out.is_empty()) return;
  // Works backwards from the output: out needs blur input within bp pixels, and that input needs
  // ink within sp pixels. The plane must cover all three rectangles, or values near its edges
  // would be computed from missing neighbours.
  const raster::IntRect influence = internal::grow_rect(out, bp).intersect(source);
  const raster::IntRect u = irect_hull(out, influence);
  const raster::IntRect raw =
      influence.is_empty() ? raster::IntRect{} : internal::grow_rect(influence, sp).intersect(ink);
  const raster::IntRect rect = irect_hull(u, raw);
  std::optional<Plane> plane = make_plane(fx, rect);
  if (!plane) return;
  // Restricts the copy to pixels the layer really has; the rest of the plane stays at the 0 it was
  // filled with.
  const raster::IntRect on = rect.intersect(layer.bounds());
  const auto pw = static_cast<size_t>(rect.width());
  for (int32_t y = on.y0; y < on.y1; ++y) {
    std::span<const uint8_t> row = layer.pixmap.row(y - layer.origin_y);
    float* dst = plane->v.data() + static_cast<size_t>(y - rect.y0) * pw;
    for (int32_t x = on.x0; x < on.x1; ++x)
      dst[x - rect.x0] =
          static_cast<float>(row[static_cast<size_t>(x - layer.origin_x) * 4 + 3]) / 255.0f;
  }
  const auto w = static_cast<uint32_t>(rect.width()), h = static_cast<uint32_t>(rect.height());
  // Spread must come before blur, as it moves the edge of the sharp shape and the blur then
  // softens the moved edge.
  spread_plane(plane->v, w, h, look->spread);
  blur_plane(plane->v, w, h, look->sigma);
  // A blur too wide to leave anything visible clears the plane: a transparent source changes
  // no pixel in any blend, so there is nothing to tint and place.
  if (std::ranges::all_of(plane->v, [](float v) { return v == 0.0f; })) return;
  std::optional<LiveCharge> held;
  // Charged while the plane is still held, because both buffers exist together during tinting.
  if (!charge(fx.cx, fx.warnings, plane_bytes(out.width(), out.height(), 4), held)) return;
  std::optional<raster::Pixmap> px = tint_part(*plane, out, look->color, look->alpha);
  plane.reset();
  if (!px) return;
  const double x = out.x0 + look->dx, y = out.y0 + look->dy;
  const raster::IntRect dest = irect_from_f64(x, y, x + px->width(), y + px->height());
  // A whole-pixel offset maps pixels one to one, so nearest sampling reproduces them exactly;
  // bilinear is needed only for a fractional offset.
  const FilterQuality q = fractional ? FilterQuality::Bilinear : FilterQuality::Nearest;
  blit(target, *px, dest, q, look->blend, clip, x, y, 1.0);
}

// Paints inside the outline wherever its shifted copy does not cover: the result is coverage times
// one minus the blurred copy.
void draw_inner_effect(EffectCtx fx, Surface& target, const raster::Path& outline,
                       raster::FillRule rule, const doc::EffectParams& params, bool glow,
                       const Affine& m, const Clip* clip, double opacity, FillCache& cache) {
  const std::optional<EffectLook> look = EffectLook::of(fx.warnings, params, glow, m, opacity);
  if (!look) return;
  raster::IntRect visible = target.bounds();
  if (clip) visible = visible.intersect(clip->rect);
  if (visible.is_empty()) return;
  const std::optional<Coverage> cov = cache.coverage(outline, rule, m, visible);
  if (!cov || !cov->fits()) return;
  const raster::IntRect cr = cov->rect;
  // The outline is identified by address, so it must stay in place and unchanged while the cache
  // is in use. Opacity is already within alpha, and the blend mode is left out because it does not
  // affect the tinted pixels.
  const InnerKey key{
      &outline,     rule,        {cr.x0, cr.y0, cr.x1, cr.y1},
      look->dx,     look->dy,    look->sigma,
      look->spread, look->alpha, {look->color.r, look->color.g, look->color.b, look->color.a}};
  std::shared_ptr<const Surface> made = cache.inner.find(key);
  if (!made) {
    const std::optional<raster::IntRect> dev = dev_bounds(outline, m);
    if (!dev) return;
    const int64_t sp =
        look->spread != 0 && !std::isnan(look->spread)
            ? static_cast<int64_t>(std::min(std::ceil(std::fabs(look->spread)), double(LIMIT)))
            : 0;
    // A negative spread grows the casting shape past its own box: the work plane must hold the
    // grown part, or the blur would read it as empty and the band would come out too strong.
    const raster::IntRect shifted =
        internal::grow_rect(irect_from_f64(dev->x0 + look->dx - 1, dev->y0 + look->dy - 1,
                                           dev->x1 + look->dx + 1, dev->y1 + look->dy + 1),
                            look->spread < 0 ? sp + 1 : 0);
    // How far outside the coverage rectangle a pixel can lie and still affect it through blur and
    // spread; anything farther is cut from the work plane.
    const int64_t pad = blur_pad(look->sigma) + 1 + sp;
    const raster::IntRect a = shifted.intersect(internal::grow_rect(cr, pad));
    // Work contains cr in either case, which the row offsets further down rely on.
    const raster::IntRect work = a.is_empty() ? cr : irect_hull(a, cr);
    std::optional<Plane> plane = make_plane(fx, work);
    if (!plane) return;
    std::optional<raster::Mask> mask = raster::Mask::create(static_cast<int32_t>(work.width()),
                                                            static_cast<int32_t>(work.height()));
    if (!mask) return;
    if (std::optional<raster::Path> dp =
            device_path(outline, m, look->dx, look->dy, work.x0, work.y0))
      raster::fill_path(mask->view(), *dp, rule, raster::Transform::identity());
    std::span<const uint8_t> mb = mask->data();
    for (size_t i = 0; i < plane->v.size(); ++i) plane->v[i] = static_cast<float>(mb[i]) / 255.0f;
    mask.reset();
    const auto w = static_cast<uint32_t>(work.width()), h = static_cast<uint32_t>(work.height());
    // The sign is flipped because the plane holds the casting shape: a positive spread shrinks it,
    // which widens the band painted inside the outline.
    spread_plane(plane->v, w, h, -look->spread);
    blur_plane(plane->v, w, h, look->sigma);
    const auto cw = static_cast<size_t>(cr.width()), ch = static_cast<size_t>(cr.height());
    std::vector<float> alpha(cw * ch);
    for (size_t y = 0; y < ch; ++y) {
      const float* row =
          plane->v.data() + (static_cast<size_t>(cr.y0 - work.y0) + y) * w + (cr.x0 - work.x0);
      for (size_t x = 0; x < cw; ++x) {
        // Without a mask every pixel of cr counts as fully covered. A covered pixel where the
        // blurred copy is 0.25 gets 0.75, and one deep inside the copy, at 1, gets 0.
        const float c =
            cov->mask ? static_cast<float>(cov->mask->data()[y * cw + x]) / 255.0f : 1.0f;
        alpha[y * cw + x] = c * std::clamp(1.0f - row[x], 0.0f, 1.0f);
      }
    }
    plane.reset();
    std::optional<LiveCharge> held;
    if (!charge(fx.cx, fx.warnings, plane_bytes(cr.width(), cr.height(), 4), held)) return;
    std::optional<raster::Pixmap> px = tint_plane(
        alpha, static_cast<int32_t>(cw), static_cast<int32_t>(ch), look->color, look->alpha);
    if (!px) return;
    made = std::make_shared<const Surface>(Surface{std::move(*px), cr.x0, cr.y0});
    ++cache.inner.misses;
    // The charge moves into the entry, so the cached pixels stay counted for as long as the entry
    // exists.
    cache.inner.entries.push_back({key, made, std::move(held)});
  }
  // Both branches pass an opacity of 1 because the tint already includes it. The clip is applied
  // here, on each draw, and not stored in the cached surface.
  if (look->blend == BlendMode::Normal) {
    over_into(target, *made, cr, nullptr, clip, 1.0);
  } else {
    blit(target, made->pixmap, cr, FilterQuality::Nearest, look->blend, clip, cr.x0, cr.y0, 1.0);
  }
}

// The first blur with a finite, positive radius wins and later ones are ignored; a zero or invalid
// radius moves on to the next effect. A layer blur without a radius uses 4, so at scale 1.5 its
// sigma is 3.
std::optional<double> layer_blur_sigma(std::span<const doc::Effect> effects, const Affine& world) {
  for (const doc::Effect& e : effects) {
    double radius = 0;
    if (const auto* b = e.get_if<doc::Effect::ElementBlur>())
      radius = b->radius;
    else if (const auto* l = e.get_if<doc::Effect::LayerBlur>())
      radius = l->radius.value_or(4.0);
    else
      continue;
    if (std::isfinite(radius) && radius > 0) return radius * 0.5 * internal::det_scale(world);
  }
  return std::nullopt;
}

void compose_isolated(EffectCtx fx, Surface& dest, const Surface& layer, const IsolatedLook& look,
                      const Clip* clip) {
  const std::optional<double> sigma = layer_blur_sigma(look.effects, look.world);
  // With no blur, full opacity and normal blending, nothing has to act on the group as a whole, so
  // the effects and then the layer go straight to dest without an extra surface.
  if (look.blend == BlendMode::Normal && look.opacity >= 1 && !sigma) {
    for (const doc::Effect& e : look.effects)
      draw_outer_effect(fx, dest, layer, e, look.parent, clip);
    blit(dest, layer.pixmap, layer.bounds(), FilterQuality::Nearest, BlendMode::Normal, clip,
         layer.origin_x, layer.origin_y, 1.0);
    return;
  }
  const Reach reach = effect_reach(
      std::vector<doc::Effect>(look.effects.begin(), look.effects.end()), look.parent, look.world);
  // Rounds a reach up to whole pixels within 0 to 1024: 3.2 becomes 4, 5000 becomes 1024, and a
  // negative or NaN value becomes 0.
  auto px = [](double v) {
    return v > 0 ? static_cast<int32_t>(std::min(std::ceil(v), double{MAX_LAYER_REACH})) : 0;
  };
  raster::IntRect visible = dest.bounds();
  if (clip) visible = visible.intersect(clip->rect);
  // The blur spreads the layer, its shadows and glows by its own reach beyond them.
  const raster::IntRect rect =
      internal::grow_rect(layer.bounds(), px(reach.outset) + px(reach.blur_pad))
          .intersect(internal::grow_rect(visible, px(reach.blur_pad)));
  if (rect.is_empty() || rect.width() * rect.height() > MAX_COMPOSITE_PIXELS) return;
  std::optional<LiveCharge> held;
  if (!charge(fx.cx, fx.warnings, plane_bytes(rect.width(), rect.height(), 4), held)) return;
  std::optional<Surface> comp = Surface::create(rect);
  if (!comp) return;
  // Effects go in first so that the layer covers them. No clip is passed, because clipping before
  // the blur would soften the clip edge; it is applied in the final blit.
  for (const doc::Effect& e : look.effects)
    draw_outer_effect(fx, *comp, layer, e, look.parent, nullptr);
  blit(*comp, layer.pixmap, layer.bounds(), FilterQuality::Nearest, BlendMode::Normal, nullptr,
       layer.origin_x, layer.origin_y, 1.0);
  if (sigma) {
    // The blur's scratch (a float plane and an alpha plane) lives beside the layer and the
    // composite, so it is charged too.
    std::optional<LiveCharge> scratch;
    if (!charge(fx.cx, fx.warnings, plane_bytes(rect.width(), rect.height(), 5), scratch)) return;
    blur_rgba(comp->pixmap.data(), static_cast<uint32_t>(comp->pixmap.width()),
              static_cast<uint32_t>(comp->pixmap.height()), comp->pixmap.bounds(), *sigma);
  }
  // Blend mode and opacity are applied once to the merged result; applied to each part, they would
  // let the shadow show through a translucent layer.
  blit(dest, comp->pixmap, comp->bounds(), FilterQuality::Nearest, look.blend, clip, comp->origin_x,
       comp->origin_y, look.opacity);
}

}  // namespace pelm::soft
