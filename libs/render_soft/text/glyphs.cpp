#include "render_soft/text/glyphs.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/transform.h"
#include "render_soft/internal/simd.h"
#include "render_soft/paint/coverage.h"
#include "render_soft/surface/affine.h"

namespace pelm::soft {

namespace {

namespace shape = text::shape;

constexpr float SOFT_SELF = 0.86f;
constexpr float SOFT_SIDE = 0.07f;
constexpr double BOX_LIMIT = 1e8;
constexpr int64_t BOX_SIDE_LIMIT = int64_t{1} << 24;
constexpr int64_t DEVICE_LIMIT = int64_t{1} << 30;
// Glyphs up to this many pixels wide are rasterised across their whole width.
constexpr int64_t WHOLE_WIDTH_LIMIT = 4096;

int32_t clamp_device(int64_t v) {
  return static_cast<int32_t>(std::clamp(v, -DEVICE_LIMIT, DEVICE_LIMIT));
}

// The softening filter of coverage `c` (w × h, zero outside and past the data's end), evaluated
// at the pixels `out` (input coordinates, at most one pixel beyond the image on each side) into
// `dst`, row by row. Every caller goes through here so that a pixel's value never depends on
// which area is asked for.
// std::lround of a small float, clamped to 0..255: halves go away from zero. v − trunc(v) is
// exact for |v| < 2^23, so the comparison with one half is too.
PELM_SOFT_INLINE uint8_t round_byte(float v) {
  float t = std::trunc(v);
  const float f = v - t;
  t += f >= 0.5f ? 1.0f : (f <= -0.5f ? -1.0f : 0.0f);
  return static_cast<uint8_t>(std::clamp(t, 0.0f, 255.0f));
}

PELM_SOFT_CLONES void soften_area(std::span<const uint8_t> c, int32_t w, int32_t h,
                                  const raster::IntRect& out, uint8_t* dst) {
  const size_t ow = static_cast<size_t>(out.width());
  const size_t oh = static_cast<size_t>(out.height());
  // Horizontal pass over the output rows and one row above and below, each source row first
  // read into a zero-padded float row one pixel wider than the output on both sides.
  std::vector<float> hs((oh + 2) * ow);
  std::vector<float> src(ow + 2);
  for (size_t r = 0; r < oh + 2; ++r) {
    const int64_t y = int64_t{out.y0} - 1 + static_cast<int64_t>(r);
    float* row = hs.data() + r * ow;
    if (y < 0 || y >= h) {
      std::fill(row, row + ow, SOFT_SELF * 0.0f + SOFT_SIDE * (0.0f + 0.0f));
      continue;
    }
    for (size_t k = 0; k < ow + 2; ++k) {
      const int64_t x = int64_t{out.x0} - 1 + static_cast<int64_t>(k);
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
      src[k] = x < 0 || x >= w || i >= c.size() ? 0.0f : static_cast<float>(c[i]);
    }
    const float* p = src.data();
    for (size_t k = 0; k < ow; ++k) row[k] = SOFT_SELF * p[k + 1] + SOFT_SIDE * (p[k] + p[k + 2]);
  }
  for (size_t r = 0; r < oh; ++r) {
    const float* above = hs.data() + r * ow;
    const float* mid = above + ow;
    const float* below = mid + ow;
    uint8_t* d = dst + r * ow;
    for (size_t k = 0; k < ow; ++k)
      d[k] = round_byte(SOFT_SELF * mid[k] + SOFT_SIDE * (above[k] + below[k]));
  }
}

raster::IntRect grow(const raster::IntRect& r, int32_t by) {
  return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by};
}

void add_rect(raster::PathBuilder& b, const text::Decoration& d) {
  if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.width) ||
      !std::isfinite(d.thickness) || !(d.width > 0) || !(d.thickness > 0))
    return;
  auto x0 = static_cast<float>(d.x), y0 = static_cast<float>(d.y);
  auto x1 = static_cast<float>(d.x + d.width), y1 = static_cast<float>(d.y + d.thickness);
  b.move_to(x0, y0);
  b.line_to(x1, y0);
  b.line_to(x1, y1);
  b.line_to(x0, y1);
  b.close();
}

}  // namespace

PELM_SOFT_CLONES void merge_row(std::span<uint8_t> dst, std::span<const uint8_t> src) {
  const size_t n = std::min(dst.size(), src.size());
  uint8_t* __restrict d = dst.data();
  const uint8_t* __restrict g = src.data();
  // merge_coverage on 16-bit lanes: m·g + 127 ≤ 65152, and for such t, ⌊t / 255⌋ is
  // (t + (t >> 8) + 1) >> 8, which vectorises.
  for (size_t i = 0; i < n; ++i) {
    const uint16_t t = static_cast<uint16_t>(uint16_t{d[i]} * g[i] + 127u);
    const uint16_t mg = static_cast<uint16_t>((t + (t >> 8) + 1u) >> 8);
    d[i] = static_cast<uint8_t>(d[i] + g[i] - mg);
  }
}

std::vector<uint8_t> soften(std::span<const uint8_t> coverage, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || width > BOX_SIDE_LIMIT || height > BOX_SIDE_LIMIT) return {};
  raster::IntRect out{-1, -1, width + 1, height + 1};
  std::vector<uint8_t> dst(static_cast<size_t>(out.width()) * static_cast<size_t>(out.height()));
  soften_area(coverage, width, height, out, dst.data());
  return dst;
}

const raster::Path* Glyphs::outline(text::fonts::Fonts& fonts, size_t face, uint16_t glyph) {
  if (face >= fonts.lib().entries().size()) return nullptr;
  uint64_t key = (static_cast<uint64_t>(face) << 16) | glyph;
  if (auto it = outlines_.find(key); it != outlines_.end())
    return it->second ? &*it->second : nullptr;
  // Read without holding a reference into the map, then remember the answer.
  std::optional<raster::Path> path;
  if (fonts.face(face)) path = text::font_outline(fonts, face, glyph);
  auto [it, inserted] = outlines_.emplace(key, std::move(path));
  return it->second ? &*it->second : nullptr;
}

std::optional<GlyphOutline> outline_box(text::fonts::Fonts& fonts, const shape::GlyphKey& key) {
  std::optional<size_t> face = fonts.lib().face_of(key.font_id);
  if (!face) return std::nullopt;
  const text::fonts::Face* f = fonts.face(*face);
  float size = key.size();
  if (!f || !std::isfinite(size) || size <= 0 || !(f->units_per_em > 0)) return std::nullopt;
  std::optional<raster::Path> font_units =
      text::font_outline(fonts, *face, key.glyph_id, key.weight);
  if (!font_units) return std::nullopt;
  // The size in 1/64 pixel, as the image cache sets it, so both routes draw the same glyph.
  double px = std::max(1.0, std::round(double{size} * 64.0)) / 64.0;
  double s = px / f->units_per_em;
  double k = (key.flags & shape::GLYPH_FAKE_ITALIC) ? shape::SYNTHETIC_SLANT : 0.0;
  auto ts =
      raster::Transform::from_row(static_cast<float>(s), 0, static_cast<float>(s * k),
                                  static_cast<float>(-s), key.x_bin * 0.25f, key.y_bin * 0.25f);
  std::optional<raster::Path> placed = font_units->transform(ts);
  if (!placed) return std::nullopt;
  raster::Rect b = placed->bounds();
  double x0 = std::floor(b.left), y0 = std::floor(b.top);
  double x1 = std::ceil(b.right), y1 = std::ceil(b.bottom);
  for (double v : {x0, y0, x1, y1})
    if (!std::isfinite(v) || std::abs(v) > BOX_LIMIT) return std::nullopt;
  if (x0 >= x1 || y0 >= y1 || x1 - x0 > BOX_SIDE_LIMIT || y1 - y0 > BOX_SIDE_LIMIT)
    return std::nullopt;
  return GlyphOutline{*std::move(placed),
                      {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                       static_cast<int32_t>(y1)}};
}

std::optional<raster::IntRect> glyph_box(text::fonts::Fonts& fonts, const shape::KeyedGlyph& glyph,
                                         int32_t soften) {
  std::optional<GlyphOutline> o = outline_box(fonts, glyph.key);
  if (!o) return std::nullopt;
  int64_t s = std::clamp(soften, 0, 1);
  return raster::IntRect{clamp_device(int64_t{glyph.x} + o->box.x0 - s),
                         clamp_device(int64_t{glyph.y} + o->box.y0 - s),
                         clamp_device(int64_t{glyph.x} + o->box.x1 + s),
                         clamp_device(int64_t{glyph.y} + o->box.y1 + s)};
}

std::optional<raster::IntRect> blank_box(Glyphs& glyphs, const shape::KeyedGlyph& glyph,
                                         bool soften) {
  if (!soften) return std::nullopt;
  const shape::GlyphImage* img = glyphs.images().image(glyph.key);
  if (!img || img->content != shape::GlyphImage::Content::Mask) return std::nullopt;
  int64_t x0 = int64_t{glyph.x} + img->left, y0 = int64_t{glyph.y} - img->top;
  return raster::IntRect{clamp_device(x0 - 1), clamp_device(y0 - 1),
                         clamp_device(x0 + int64_t{img->width} + 1),
                         clamp_device(y0 + int64_t{img->height} + 1)};
}

std::optional<CoverageWindow> glyph_window(text::fonts::Fonts& fonts,
                                           const shape::KeyedGlyph& glyph, int32_t soften,
                                           const raster::IntRect& window) {
  std::optional<GlyphOutline> o = outline_box(fonts, glyph.key);
  if (!o) return std::nullopt;
  int32_t s = std::clamp(soften, 0, 1);
  raster::IntRect box{
      clamp_device(int64_t{glyph.x} + o->box.x0), clamp_device(int64_t{glyph.y} + o->box.y0),
      clamp_device(int64_t{glyph.x} + o->box.x1), clamp_device(int64_t{glyph.y} + o->box.y1)};
  raster::IntRect vis = grow(box, s).intersect(window);
  if (vis.is_empty()) return std::nullopt;
  raster::IntRect buf = grow(vis, s);
  // The buffer spans the glyph's whole width where that is modest, and rows are filled in
  // stripes on the absolute device grid, so no edge is cut where this window happens to begin
  // and a pixel's bytes do not depend on the window (gigantic glyphs cut at the window's sides).
  raster::IntRect full = grow(box, s);
  if (full.width() <= WHOLE_WIDTH_LIMIT) {
    buf.x0 = full.x0;
    buf.x1 = full.x1;
  }
  if (buf.width() > raster::MAX_DIMENSION || buf.height() > raster::MAX_DIMENSION)
    return std::nullopt;
  std::optional<raster::Mask> mask =
      raster::Mask::create(static_cast<int32_t>(buf.width()), static_cast<int32_t>(buf.height()));
  if (!mask) return std::nullopt;
  Affine at_origin{1, 0, 0, 1, static_cast<double>(glyph.x), static_cast<double>(glyph.y)};
  fill_coverage(mask->view(), buf, o->path, raster::FillRule::NonZero, at_origin);
  CoverageWindow out;
  out.width = static_cast<int32_t>(vis.width());
  out.height = static_cast<int32_t>(vis.height());
  out.x = vis.x0;
  out.y = vis.y0;
  out.coverage.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  raster::IntRect in_buf{vis.x0 - buf.x0, vis.y0 - buf.y0, vis.x1 - buf.x0, vis.y1 - buf.y0};
  if (s == 0) {
    for (int32_t r = 0; r < out.height; ++r) {
      auto src = mask->row(in_buf.y0 + r)
                     .subspan(static_cast<size_t>(in_buf.x0), static_cast<size_t>(out.width));
      std::copy(src.begin(), src.end(),
                out.coverage.begin() + static_cast<std::ptrdiff_t>(r) * out.width);
    }
    return out;
  }
  soften_area(mask->data(), mask->width(), mask->height(), in_buf, out.coverage.data());
  return out;
}

std::vector<SpanPath> glyph_paths(Glyphs& glyphs, text::fonts::Fonts& fonts,
                                  const text::TextLayout& layout, const doc::Element& element,
                                  const text::Transform& to_device) {
  std::map<std::optional<size_t>, raster::PathBuilder> builders;
  for (const text::OutlineGlyph& g : text::outline_glyphs(layout, fonts, element, to_device)) {
    raster::PathBuilder& b = builders[g.paint];
    if (const raster::Path* outline = glyphs.outline(fonts, g.face, g.glyph_id)) {
      auto ts = raster::Transform::from_row(
          static_cast<float>(g.scale), 0, static_cast<float>(g.scale * g.slant),
          static_cast<float>(-g.scale), static_cast<float>(g.x), static_cast<float>(g.y));
      if (std::optional<raster::Path> placed = outline->transform(ts)) b.push_path(*placed);
    }
    for (const text::Decoration& d : g.decorations) add_rect(b, d);
  }
  std::vector<SpanPath> out;
  for (auto& [key, b] : builders)
    if (std::optional<raster::Path> p = b.finish()) out.push_back({key, *std::move(p)});
  return out;
}

std::optional<ColorGlyph> color_glyph(Glyphs& glyphs, text::fonts::Fonts& fonts, size_t face,
                                      uint16_t glyph, uint8_t flags, double x, double y,
                                      double size, double scale) {
  const auto& entries = fonts.lib().entries();
  if (!std::isfinite(size) || size <= 0 || face >= entries.size() || !fonts.face(face))
    return std::nullopt;
  double r = std::min(size, COLOR_RASTER_CAP);
  double raster_scale = scale * size / r;
  if (!std::isfinite(raster_scale) || raster_scale <= 0) return std::nullopt;
  shape::KeyedGlyph k =
      shape::make_glyph_key(entries[face].id, glyph, static_cast<float>(r), static_cast<float>(x),
                            static_cast<float>(y), entries[face].weight, flags);
  const shape::GlyphImage* img = glyphs.images().image(k.key);
  if (!img || img->content != shape::GlyphImage::Content::Color || img->width == 0 ||
      img->height == 0)
    return std::nullopt;
  // The image cache hands colour out premultiplied already: taken as it is.
  size_t bytes = size_t{img->width} * img->height * 4;
  if (img->data.size() < bytes) return std::nullopt;
  ColorGlyph out;
  out.rgba.assign(img->data.begin(), img->data.begin() + static_cast<std::ptrdiff_t>(bytes));
  out.width = img->width;
  out.height = img->height;
  out.x = k.x;
  out.y = k.y;
  out.x_bin = k.key.x_bin;
  out.y_bin = k.key.y_bin;
  out.raster_scale = raster_scale;
  out.left = img->left;
  out.top = img->top;
  return out;
}

}  // namespace pelm::soft
