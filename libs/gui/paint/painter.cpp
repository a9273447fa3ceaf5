/*
 * Paints a display list into a pixmap of premultiplied pixels, either a new one or one region of
 * an existing one. Both entry points build a `Painter` and call `run`, which sends each item to
 * its `draw` overload; that works out coverage per pixel and blends the colour source-over onto
 * the top layer, within the current clip. Clips and layers are stacks that push and pop items
 * change, so the order of items matters. Path shapes share one mask buffer, which `cover`
 * replaces, so a shape must be composited before the next is covered.
 */
#include "gui/paint/painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "gui/element/text_system.h"
#include "gui/internal/numbers.h"
#include "gui/paint/blur.h"
#include "gui/paint/box_coverage.h"
#include "gui/paint/shapes.h"
#include "raster/fill.h"
#include "text/shape/context.h"
#include "text/shape/glyph_raster.h"

namespace pelm::gui {

namespace {

using internal::ceil_i32;
using internal::floor_i32;
using raster::IntRect;

// A straight colour ready to composite: premultiplied channels in 0..255 as floats.
struct Paint {
  // The colour channels already contain the alpha: red 1 at alpha 0.5 and full opacity is held as
  // r = 127.5, a = 127.5.
  float r = 0, g = 0, b = 0, a = 0;
  static Paint of(const Hsla& c, float opacity = 1) {
    Rgba s = c.to_rgba();
    float a = s.a * internal::unit(opacity) * 255.0f;
    return {s.r * a, s.g * a, s.b * a, a};
  }
};

uint8_t round_byte(float v) {
  v += 0.5f;
  // The negated test also sends NaN to 0, so the cast below only sees values that fit a byte.
  if (!(v > 0)) return 0;
  return v >= 255 ? 255 : static_cast<uint8_t>(v);
}

// Source-over of `p` at coverage `cov` (0..1) onto one pixel.
inline void blend(uint8_t* px, const Paint& p, float cov) {
  if (cov <= 0) return;
  // The share of the old pixel that stays. Opaque black at coverage 0.25 over a channel of 200
  // keeps 0.75 of it, giving 150.
  float k = 1 - p.a * cov / 255.0f;
  px[0] = round_byte(p.r * cov + px[0] * k);
  px[1] = round_byte(p.g * cov + px[1] * k);
  px[2] = round_byte(p.b * cov + px[2] * k);
  px[3] = round_byte(p.a * cov + px[3] * k);
}

// Source-over of a premultiplied pixel scaled by `f`.
inline void blend_premul(uint8_t* px, const uint8_t* src, float f) {
  if (f <= 0) return;
  float k = 1 - src[3] * f / 255.0f;
  for (int c = 0; c < 4; ++c) px[c] = round_byte(src[c] * f + px[c] * k);
}

// Source-over of one colour at full coverage onto a run of pixels: a plain copy when opaque,
// else fixed-point arithmetic that rounds as `blend` does.
class SolidRun {
 public:
  explicit SolidRun(const Paint& p) {
    opaque_ = p.a >= 255;
    float ch[4] = {p.r, p.g, p.b, p.a};
    for (int c = 0; c < 4; ++c) {
      bytes_[c] = round_byte(ch[c]);
      // Channels are held scaled by 65536. A source and a kept part of at most 255 · 65536 each,
      // plus the rounding half, fit easily in 32 bits.
      src_[c] = uint32_t(std::lround(double(std::clamp(ch[c], 0.0f, 255.0f)) * 65536.0));
    }
    keep_ = uint32_t(std::lround(double(1 - std::clamp(p.a, 0.0f, 255.0f) / 255.0f) * 65536.0));
  }
  void apply(uint8_t* px, size_t n) const {
    if (n == 0) return;
    if (opaque_) {
      // One pixel, then the filled part copied onto the rest in doubling steps.
      std::memcpy(px, bytes_, 4);
      // For n = 7 the copies are of 1, 2 and 3 pixels after the first. A step is never longer than
      // the part already filled, so source and destination do not overlap, as `memcpy` requires.
      for (size_t done = 1; done < n;) {
        size_t step = std::min(done, n - done);
        std::memcpy(px + done * 4, px, step * 4);
        done += step;
      }
      return;
    }
    for (size_t i = 0; i < n * 4; i += 4) {
      for (int c = 0; c < 4; ++c) {
        // Adding 32768, half a unit, rounds to nearest: black at half alpha over 201 gives 100.5,
        // which becomes 101 as in `round_byte`. The cap on the next line keeps a sum above 255
        // from wrapping when it is cut to a byte.
        uint32_t v = (src_[c] + px[i + size_t(c)] * keep_ + 32768u) >> 16;
        px[i + size_t(c)] = uint8_t(std::min(v, 255u));
      }
    }
  }

 private:
  bool opaque_ = false;
  uint8_t bytes_[4] = {};
  uint32_t src_[4] = {};
  uint32_t keep_ = 0;
};

// Source-over of one colour at each of the 256 mask coverages, in fixed point: what `blend`
// computes for `m / 255`, without a division per pixel.
class CoverageBlend {
 public:
  // Fills the tables once per colour, which is why `coverage_blend` keeps these objects between
  // runs. Entry 0 has no source and keeps 65536, so it leaves a pixel as it was.
  explicit CoverageBlend(const Paint& p) : paint_(p) {
    float ch[4] = {p.r, p.g, p.b, p.a};
    for (int m = 0; m < 256; ++m) {
      float cov = float(m) / 255.0f;
      for (int c = 0; c < 4; ++c) {
        src_[m][c] = uint32_t(std::lround(double(std::clamp(ch[c] * cov, 0.0f, 255.0f)) * 65536));
      }
      float k = std::clamp(1 - p.a * cov / 255.0f, 0.0f, 1.0f);
      keep_[m] = uint32_t(std::lround(double(k) * 65536));
    }
    opaque_ = p.a >= 255;
    for (int c = 0; c < 4; ++c) solid_[c] = round_byte(ch[c]);
  }
  const Paint& paint() const { return paint_; }
  void apply(uint8_t* px, uint8_t m) const {
    // An opaque colour at full coverage replaces the pixel, so the old value need not be read.
    if (m == 255 && opaque_) {
      std::memcpy(px, solid_, 4);
      return;
    }
    for (int c = 0; c < 4; ++c) {
      uint32_t v = (src_[m][c] + px[c] * keep_[m] + 32768u) >> 16;
      px[c] = uint8_t(std::min(v, 255u));
    }
  }

 private:
  Paint paint_;
  bool opaque_ = false;
  uint8_t solid_[4] = {};
  uint32_t src_[256][4];
  uint32_t keep_[256];
};

class Painter {
 public:
  Painter(raster::Pixmap& base, float scale, TextSystem& texts, IconSource* icons, IntRect region)
      : scale_(scale), texts_(texts), icons_(icons), region_(region.intersect(base.bounds())) {
    // These bottom entries stay for the painter's whole life: the pop overloads stop at one entry,
    // so an unmatched pop is ignored and `target` and `clip` have something to read.
    layers_.push_back({&base, 1});
    clips_.push_back(base.bounds());
  }

  // Groups still open after the last item are closed here, as otherwise what was drawn into their
  // layers would not reach the base pixmap.
  void run(const DisplayList& list) {
    for (const DisplayItem& item : list.items()) std::visit([&](const auto& v) { draw(v); }, item);
    while (layers_.size() > 1) draw(PopOpacity{});
  }

 private:
  struct Layer {
    raster::Pixmap* pixmap;
    float opacity;
  };

  raster::Pixmap& target() { return *layers_.back().pixmap; }
  // Where drawing may change pixels: the clip cut to the region being painted.
  IntRect clip() const { return clips_.back().intersect(region_); }
  // The clip alone, as a render of the whole target has it: blurs take their input from it, so a
  // region painted alone gets the same blurred values as the whole.
  IntRect unregioned_clip() const { return clips_.back(); }
  // Where coverage masks are computed: the clip, and around a painted region a margin wide
  // enough that the edges the rasteriser cuts at the mask's sides lie outside the region, so
  // the region's coverage comes out as in a render of the whole target.
  IntRect mask_window() const {
    constexpr int32_t MARGIN = 16;
    IntRect grown{region_.x0 - MARGIN, region_.y0 - MARGIN, region_.x1 + MARGIN,
                  region_.y1 + MARGIN};
    return clips_.back().intersect(grown);
  }

  // Rounds outwards so that partly covered pixels are included: edges at 4.6 and 72.6 give 4 and
  // 73. `grow` is in device pixels, while the box is in points.
  IntRect device_rect(const Bounds& b, float grow = 0) const {
    return {floor_i32(double(b.x) * scale_ - grow), floor_i32(double(b.y) * scale_ - grow),
            ceil_i32(double(b.right()) * scale_ + grow),
            ceil_i32(double(b.bottom()) * scale_ + grow)};
  }

  // Coverage of `path` inside `area` (device pixels), into the reused mask buffer.
  bool cover(const raster::Path& path, raster::FillRule rule, const IntRect& area) {
    // False means there is no mask to read, either because the area is empty or because memory ran
    // out; callers then leave the shape undrawn.
    if (area.is_empty()) return false;
    mask_ = raster::Mask::create(static_cast<int32_t>(area.width()),
                                 static_cast<int32_t>(area.height()));
    if (!mask_) return false;
    // The path is shifted so that the area's top left is pixel (0, 0) of the mask, which is why
    // readers index the mask by x - area.x0 and y - area.y0.
    raster::fill_path(mask_->view(), path, rule,
                      raster::Transform::from_translate(float(-area.x0), float(-area.y0)));
    return true;
  }

  // `area` must be the one last given to `cover`, since it fixes both the origin and the size of
  // the mask.
  void composite_mask(const IntRect& area, const Paint& p) {
    IntRect r = area.intersect(clip());
    raster::Pixmap& t = target();
    for (int32_t y = r.y0; y < r.y1; ++y) {
      auto row = t.row(y);
      for (int32_t x = r.x0; x < r.x1; ++x) {
        uint8_t m = mask_->at(x - area.x0, y - area.y0);
        if (m) blend(&row[size_t(x) * 4], p, m / 255.0f);
      }
    }
  }

  // A box in one pass: per pixel the border ring (outer minus inner coverage) is the border
  // over the background and the inside is the background, so the two never blend twice along
  // a shared edge. Coverage is computed exactly per pixel (no mask); the pixels the inner
  // outline covers fully take the background in one run.
  void draw(const Quad& q) {
    Bounds box = q.bounds;
    if (box.empty()) return;
    Paint bg = Paint::of(q.background);
    bool has_border = q.border_widths.any() && !q.border_color.is_transparent();
    if (bg.a <= 0 && !has_border) return;
    IntRect paint = device_rect(box).intersect(clip());
    if (paint.is_empty()) return;  // outside the clip or the region being painted
    EllipticCorners radii = fit_radii(box, q.radii);
    BoxCoverage outer(box, radii, scale_);
    Edges w = q.border_widths;
    Bounds inner_box{box.x + w.left, box.y + w.top, box.w - w.left - w.right,
                     box.h - w.top - w.bottom};
    // Borders that use up the whole box leave no inside, and the entire outline is then painted as
    // ring.
    if (!has_border || !(inner_box.w > 0 && inner_box.h > 0)) inner_box = {};
    BoxCoverage inner = has_border ? BoxCoverage(inner_box, inner_radii(radii, w), scale_)
                                   : outer;
    Paint bd = Paint::of(q.border_color);
    float k = 1 - bd.a / 255.0f;
    // The border is composited over the background once, up front. With a border alpha of 127.5
    // over an opaque background, k is 0.5 and the ring's alpha comes to 127.5 + 127.5 = 255.
    Paint ring = has_border ? Paint{bd.r + bg.r * k, bd.g + bg.g * k, bd.b + bg.b * k,
                                    bd.a + bg.a * k}
                            : Paint{};
    SolidRun fill(bg);
    // Null for boxes too large to cache; `edge` then computes coverage pixel by pixel. The pointer
    // is used up within this call, before another `find` can move or replace the tile.
    const CoverageCache::Tile* tile = coverage_.find(outer, has_border ? &inner : nullptr);
    // The inner outline lies within the outer one (the runs need it) unless a width is negative.
    bool inset = w.left >= 0 && w.top >= 0 && w.right >= 0 && w.bottom >= 0;
    raster::Pixmap& t = target();
    for (int32_t y = paint.y0; y < paint.y1; ++y) {
      auto row = t.row(y);
      auto [o0, o1] = outer.full_span(y);
      auto [f0, f1] = inner.empty() || !inset ? std::pair<int32_t, int32_t>{0, 0}
                                               : inner.full_span(y);
      // The clamps give paint.x0 <= f0 <= f1 <= paint.x1. When there is no full run the span
      // collapses to nothing, and the two loops around it still visit each pixel of the row once.
      f0 = std::clamp(f0, paint.x0, paint.x1);
      f1 = std::clamp(f1, f0, paint.x1);
      // This row of the cached tile, indexed by x - tile->rect.x0.
      const float* to = nullptr;
      const float* ti = nullptr;
      if (tile) {
        size_t at = size_t(y - tile->rect.y0) * size_t(tile->rect.width());
        to = tile->outer.data() + at;
        if (has_border) ti = tile->inner.data() + at;
      }
      auto edge = [&](int32_t x) {
        size_t tx = tile ? size_t(x - tile->rect.x0) : 0;
        float o = x >= o0 && x < o1 ? 1.0f : to ? to[tx] : outer.at(x, y);
        if (o <= 0) return;
        // Without a border the inside equals the outline, so the ring's share is zero. With one,
        // the inner coverage is capped at the outer so that the ring's share cannot go negative.
        float i = !has_border ? o
                  : ti        ? std::min(ti[tx], o)
                              : (inner.empty() ? 0.0f : std::min(inner.at(x, y), o));
        float r = o - i;
        // Coverage is already multiplied in, hence the 1.0 passed to `blend`. With o = 1 and i =
        // 0.25 the source is 0.75 ring and 0.25 background.
        Paint src{ring.r * r + bg.r * i, ring.g * r + bg.g * i, ring.b * r + bg.b * i,
                  ring.a * r + bg.a * i};
        blend(&row[size_t(x) * 4], src, 1.0f);
      };
      for (int32_t x = paint.x0; x < f0; ++x) edge(x);
      fill.apply(&row[size_t(f0) * 4], size_t(f1 - f0));
      for (int32_t x = std::max(f1, paint.x0); x < paint.x1; ++x) edge(x);
    }
  }

  void draw(const Shadow& s) {
    const BoxShadow& sh = s.shadow;
    Bounds shape{s.bounds.x + sh.offset.x - sh.spread, s.bounds.y + sh.offset.y - sh.spread,
                 s.bounds.w + 2 * sh.spread, s.bounds.h + 2 * sh.spread};
    if (shape.empty()) return;
    // Square corners stay square whatever the spread. A radius of 4 becomes 6 with spread 2, and 0
    // with spread -6.
    auto grow = [&](float r) { return r > 0 ? std::max(r + sh.spread, 0.0f) : 0.0f; };
    Corners radii{grow(s.radii.top_left), grow(s.radii.top_right), grow(s.radii.bottom_right),
                  grow(s.radii.bottom_left)};
    // σ is half the blur length, in device pixels: a blur of 12 at scale 2 gives σ = 12 and a
    // reach of 37 pixels, one more than the kernel's radius.
    float sigma = sh.blur / 2 * scale_;
    int32_t reach = sigma > 0 ? ceil_i32(3.0 * sigma) + 1 : 0;
    // The blurred mask is made over the shape plus its reach, limited to what can reach the clip.
    IntRect c = unregioned_clip();
    IntRect limit{c.x0 - reach, c.y0 - reach, c.x1 + reach, c.y1 + reach};
    IntRect area = device_rect(shape, float(reach)).intersect(limit);
    // The region is tested here, before the costly mask and blur, but does not shrink `area`: the
    // blur needs the coverage around the region as its input.
    if (area.intersect(clip()).is_empty()) return;
    raster::PathBuilder b;
    add_rounded_rect(b, shape, fit_radii(shape, radii), scale_);
    auto path = b.finish();
    if (!path || !cover(*path, raster::FillRule::NonZero, area)) return;
    if (sigma > 0) gaussian_blur(mask_->view(), sigma);
    composite_mask(area, Paint::of(sh.color));
  }

  void draw(const Checker& ck) {
    Bounds box = ck.bounds;
    if (box.empty()) return;
    raster::PathBuilder b;
    add_rounded_rect(b, box, fit_radii(box, ck.radii), scale_);
    auto path = b.finish();
    IntRect area = device_rect(box).intersect(mask_window());
    IntRect paint = area.intersect(clip());
    if (paint.is_empty() || !path || !cover(*path, raster::FillRule::NonZero, area)) return;
    Paint base = Paint::of(ck.pattern.base), square = Paint::of(ck.pattern.square);
    // The lower bound keeps the divisions below from dividing by zero or by a negative size.
    float cell = std::max(ck.pattern.size, 0.25f) * scale_;
    raster::Pixmap& t = target();
    for (int32_t y = paint.y0; y < paint.y1; ++y) {
      auto row = t.row(y);
      int64_t cy = static_cast<int64_t>(std::floor((y + 0.5f - box.y * scale_) / cell));
      for (int32_t x = paint.x0; x < paint.x1; ++x) {
        uint8_t m = mask_->at(x - area.x0, y - area.y0);
        if (!m) continue;
        // Cells are counted from the box's corner, so the pattern moves with the box. With 8-pixel
        // cells the tenth pixel from the corner gives floor(9.5 / 8) = 1, and in the first row of
        // cells that odd sum selects `square`.
        int64_t cx = static_cast<int64_t>(std::floor((x + 0.5f - box.x * scale_) / cell));
        blend(&row[size_t(x) * 4], ((cx + cy) & 1) ? square : base, m / 255.0f);
      }
    }
  }

  void draw(const GlyphRun& run) {
    if (run.color.is_transparent() || !(run.font_size > 0) || run.glyphs.empty()) return;
    {
      // Rows the run cannot reach (glyphs stay within two ems of their baseline) are skipped
      // without asking for a glyph.
      float lo = run.glyphs[0].y, hi = lo;
      for (const PlacedGlyph& g : run.glyphs) lo = std::min(lo, g.y), hi = std::max(hi, g.y);
      double em = 2.0 * double(run.font_size);
      double top = (double(run.origin.y) + lo - em) * scale_;
      double bottom = (double(run.origin.y) + hi + em) * scale_;
      IntRect c = clip();
      if (c.is_empty() || bottom < c.y0 || top > c.y1) return;
    }
    // No other table is requested while this run is drawn, so the reference cannot be evicted
    // under the loop.
    const CoverageBlend& table = coverage_blend(Paint::of(run.color));
    // The rasterizer is reached through the lease, so the lease is held until the last glyph image
    // has been read.
    auto lease = texts_.fonts().font_system();
    text::shape::GlyphRasterizer& rz = lease->rasterizer();
    float size = std::min(run.font_size * scale_, text::shape::GlyphRasterizer::MAX_SIZE);
    raster::Pixmap& t = target();
    IntRect c = clip();
    for (const PlacedGlyph& g : run.glyphs) {
      auto kg = text::shape::make_glyph_key(g.face, g.glyph, size, (run.origin.x + g.x) * scale_,
                                            (run.origin.y + g.y) * scale_, g.weight,
                                            text::shape::GLYPH_NO_HINTING);
      const text::shape::GlyphImage* img = rz.image(kg.key);
      if (!img || img->data.empty()) continue;
      // The image's `top` is measured upwards from the baseline while rows grow downwards, hence
      // the subtraction. The sums are 64-bit so that far-off positions do not overflow before they
      // are clipped.
      int64_t left = int64_t{kg.x} + img->left, top = int64_t{kg.y} - img->top;
      // The part of the image inside the clip.
      int64_t y0 = std::max<int64_t>(top, c.y0), y1 = std::min<int64_t>(top + img->height, c.y1);
      int64_t x0 = std::max<int64_t>(left, c.x0), x1 = std::min<int64_t>(left + img->width, c.x1);
      bool mask = img->content == text::shape::GlyphImage::Content::Mask;
      for (int64_t y = y0; y < y1; ++y) {
        auto row = t.row(static_cast<int32_t>(y));
        size_t src_row = size_t(y - top) * img->width;
        for (int64_t x = x0; x < x1; ++x) {
          size_t src = src_row + size_t(x - left);
          uint8_t* px = &row[size_t(x) * 4];
          if (mask) {
            if (uint8_t m = img->data[src]) table.apply(px, m);
          } else {
            // An image that is not a mask has four bytes per pixel and brings its own colours, so
            // of the run's colour just the alpha applies.
            blend_premul(px, &img->data[src * 4], run.color.a);
          }
        }
      }
    }
  }

  void draw(const Icon& ic) {
    if (!icons_ || ic.color.is_transparent() || ic.bounds.empty()) return;
    int32_t x0 = internal::round_i32(double(ic.bounds.x) * scale_);
    int32_t y0 = internal::round_i32(double(ic.bounds.y) * scale_);
    // Size is rounded apart from position, so icons of equal size get equal pixel sizes wherever
    // they stand, and at least one pixel each way.
    int32_t w = std::max(internal::round_i32(double(ic.bounds.w) * scale_), 1);
    int32_t h = std::max(internal::round_i32(double(ic.bounds.h) * scale_), 1);
    bool odd = ic.quarter_turns & 1;
    // After an odd number of quarter turns the sides trade places: a 30 by 20 slot asks for an
    // upright mask of 20 by 30.
    auto m = icons_->rasterize(ic.asset, odd ? h : w, odd ? w : h);
    if (!m) return;
    int32_t mw = m->width(), mh = m->height();
    auto sample = [&](int32_t x, int32_t y) -> uint8_t {
      // Device pixel (x, y) of the turned icon, read from the upright mask.
      int32_t sx = x, sy = y;
      // Turns go clockwise. With one turn and that 20 by 30 mask, the slot's top right pixel (29,
      // 0) reads mask pixel (0, 0), the icon's top left.
      switch (ic.quarter_turns & 3) {
        case 1:
          sx = y;
          sy = mh - 1 - x;
          break;
        case 2:
          sx = mw - 1 - x;
          sy = mh - 1 - y;
          break;
        case 3:
          sx = mw - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      // The mask's size is up to the icon source, so pixels beyond what it returned count as
      // uncovered.
      if (sx < 0 || sy < 0 || sx >= mw || sy >= mh) return 0;
      return m->at(sx, sy);
    };
    const CoverageBlend& table = coverage_blend(Paint::of(ic.color));
    IntRect r = IntRect{x0, y0, x0 + w, y0 + h}.intersect(clip());
    raster::Pixmap& t = target();
    for (int32_t y = r.y0; y < r.y1; ++y) {
      auto row = t.row(y);
      for (int32_t x = r.x0; x < r.x1; ++x) {
        if (uint8_t c = sample(x - x0, y - y0)) table.apply(&row[size_t(x) * 4], c);
      }
    }
  }

  void draw(const Image& im) {
    if (!im.pixmap || im.bounds.empty()) return;
    raster::PathBuilder b;
    add_rounded_rect(b, im.bounds, fit_radii(im.bounds, im.radii), scale_);
    auto path = b.finish();
    IntRect area = device_rect(im.bounds).intersect(mask_window());
    IntRect paint = area.intersect(clip());
    if (paint.is_empty() || !path || !cover(*path, raster::FillRule::NonZero, area)) return;
    const raster::Pixmap& src = *im.pixmap;
    // Source pixels per device pixel along each axis, so values above 1 mean the image is being
    // shrunk.
    float sx = src.width() / (im.bounds.w * scale_), sy = src.height() / (im.bounds.h * scale_);
    raster::Pixmap& t = target();
    uint8_t px[4];
    for (int32_t y = paint.y0; y < paint.y1; ++y) {
      auto row = t.row(y);
      // The two halves line up pixel centres. For 100 source rows on 50 device rows, the first row
      // gives 0.5 · 2 - 0.5 = 0.5, midway between source rows 0 and 1. The clamp repeats the
      // outermost rows at the edges.
      float fy =
          std::clamp((y + 0.5f - im.bounds.y * scale_) * sy - 0.5f, 0.0f, float(src.height() - 1));
      int32_t y0 = static_cast<int32_t>(fy), y1 = std::min(y0 + 1, src.height() - 1);
      float ty = fy - y0;
      for (int32_t x = paint.x0; x < paint.x1; ++x) {
        uint8_t m = mask_->at(x - area.x0, y - area.y0);
        if (!m) continue;
        float fx =
            std::clamp((x + 0.5f - im.bounds.x * scale_) * sx - 0.5f, 0.0f, float(src.width() - 1));
        int32_t x0 = static_cast<int32_t>(fx), x1 = std::min(x0 + 1, src.width() - 1);
        float tx = fx - x0;
        auto a = src.pixel(x0, y0), bb = src.pixel(x1, y0), c = src.pixel(x0, y1),
             d = src.pixel(x1, y1);
        auto mix = [&](uint8_t p00, uint8_t p10, uint8_t p01, uint8_t p11) {
          float top = p00 + (p10 - p00) * tx, bot = p01 + (p11 - p01) * tx;
          return round_byte(top + (bot - top) * ty);
        };
        px[0] = mix(a.r, bb.r, c.r, d.r);
        px[1] = mix(a.g, bb.g, c.g, d.g);
        px[2] = mix(a.b, bb.b, c.b, d.b);
        px[3] = mix(a.a, bb.a, c.a, d.a);
        blend_premul(&row[size_t(x) * 4], px, m / 255.0f);
      }
    }
  }

  void draw(const PushClip& c) {
    // Edges are rounded to the nearest pixel, so clips are never soft, and two clips that share an
    // edge meet without a gap or an overlap.
    IntRect r{internal::round_i32(double(c.bounds.x) * scale_),
              internal::round_i32(double(c.bounds.y) * scale_),
              internal::round_i32(double(c.bounds.right()) * scale_),
              internal::round_i32(double(c.bounds.bottom()) * scale_)};
    clips_.push_back(unregioned_clip().intersect(r));
  }
  void draw(const PopClip&) {
    if (clips_.size() > 1) clips_.pop_back();
  }

  void draw(const PushOpacity& o) {
    // The layer has the full size of the target, so items inside the group keep their coordinates,
    // clips and region.
    auto layer = raster::Pixmap::create(target().width(), target().height());
    if (!layer) {
      // No memory for a layer: draw straight into the current one.
      layers_.push_back({&target(), 1});
      return;
    }
    owned_.push_back(std::make_unique<raster::Pixmap>(std::move(*layer)));
    layers_.push_back({owned_.back().get(), internal::unit(o.opacity)});
    clip_depths_.push_back(clips_.size());
  }

  void draw(const PopOpacity&) {
    if (layers_.size() < 2) return;
    Layer top = layers_.back();
    layers_.pop_back();
    // Such an entry added nothing to `owned_` or `clip_depths_`, so there is nothing to merge or
    // to remove from them.
    if (top.pixmap == &target()) return;  // the fallback of a failed layer
    raster::Pixmap& dst = target();
    const raster::Pixmap& src = *top.pixmap;
    // Nothing outside the painted region reaches a layer.
    for (int32_t y = region_.y0; y < region_.y1; ++y) {
      auto d = dst.row(y);
      auto s = src.row(y);
      for (int32_t x = region_.x0; x < region_.x1; ++x) {
        const uint8_t* sp = &s[size_t(x) * 4];
        // The clip is not applied again here, because the items were cut to it when they were
        // drawn into the layer.
        if (sp[3] || sp[0] || sp[1] || sp[2]) blend_premul(&d[size_t(x) * 4], sp, top.opacity);
      }
    }
    // Frees the layer's pixels, so it has to come after the loop that reads them through `src`.
    owned_.pop_back();
    if (!clip_depths_.empty()) clip_depths_.pop_back();
  }

  float scale_;
  TextSystem& texts_;
  IconSource* icons_;
  IntRect region_;
  std::vector<Layer> layers_;
  // Held by pointer so that growing the vector does not move a pixmap that an entry of `layers_`
  // points to.
  std::vector<std::unique_ptr<raster::Pixmap>> owned_;
  std::vector<IntRect> clips_;
  std::vector<size_t> clip_depths_;
  std::optional<raster::Mask> mask_;
  CoverageCache coverage_;
  std::vector<std::unique_ptr<CoverageBlend>> blends_;

  // The blend table of a text colour; a frame has few of them.
  const CoverageBlend& coverage_blend(const Paint& p) {
    for (const auto& b : blends_) {
      const Paint& q = b->paint();
      if (q.r == p.r && q.g == p.g && q.b == p.b && q.a == p.a) return *b;
    }
    // The oldest table makes room for the new one. Tables are held by pointer, so shifting the
    // vector leaves references to the remaining ones valid.
    if (blends_.size() >= 16) blends_.erase(blends_.begin());
    blends_.push_back(std::make_unique<CoverageBlend>(p));
    return *blends_.back();
  }
};

}  // namespace

std::expected<raster::Pixmap, RenderError> render_display_list(const DisplayList& list, Size size,
                                                               float scale, TextSystem& texts,
                                                               IconSource* icons) {
  if (!(scale > 0) || !std::isfinite(scale)) {
    return std::unexpected(RenderError{"The render scale must be a positive number."});
  }
  // Sizes stay in double until the limits below are passed, so the conversion to int32_t cannot
  // overflow. A width of 100.5 at scale 1.5 is 150.75 and becomes 151 pixels.
  double w = std::ceil(double(internal::nonneg(size.w)) * scale);
  double h = std::ceil(double(internal::nonneg(size.h)) * scale);
  if (w > MAX_RENDER_SIDE || h > MAX_RENDER_SIDE) {
    return std::unexpected(RenderError{"The window is too large to render offscreen: at most " +
                                       std::to_string(MAX_RENDER_SIDE) +
                                       " pixels on a side are allowed."});
  }
  // Checked as well as the sides, since two sides within their limit can still multiply to too
  // many bytes.
  if (w * h * 4 > double(MAX_RENDER_BYTES)) {
    return std::unexpected(RenderError{
        "The window is too large to render offscreen: the image would exceed 256 MiB."});
  }
  // An empty window still gets a pixmap of one pixel.
  auto pm = raster::Pixmap::create(std::max(int32_t(w), 1), std::max(int32_t(h), 1));
  if (!pm) return std::unexpected(RenderError{"Not enough memory to render the window offscreen."});
  Painter painter(*pm, scale, texts, icons, pm->bounds());
  painter.run(list);
  return std::move(*pm);
}

void repaint_display_list_region(const DisplayList& list, raster::Pixmap& target, float scale,
                                 TextSystem& texts, IconSource* icons, raster::IntRect region) {
  region = region.intersect(target.bounds());
  if (region.is_empty() || !(scale > 0) || !std::isfinite(scale)) return;
  // Drawing is source-over, so the old pixels would show through translucent items and soft edges
  // unless the region is cleared first.
  for (int32_t y = region.y0; y < region.y1; ++y) {
    auto row = target.row(y);
    std::fill(row.begin() + ptrdiff_t(region.x0) * 4, row.begin() + ptrdiff_t(region.x1) * 4,
              uint8_t{0});
  }
  // The list has to be the whole frame's, not just the changed items, because everything that
  // touched the region has just been erased.
  Painter painter(target, scale, texts, icons, region);
  painter.run(list);
}

}  // namespace pelm::gui
