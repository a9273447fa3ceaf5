#include "render_soft/text/draw_text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <vector>

#include "render_soft/paint/coverage.h"
#include "render_soft/paint/fill.h"
#include "render_soft/paint/stroke.h"
#include "render_soft/render/geometry.h"
#include "render_soft/render/text_layout.h"
#include "render_soft/surface/blit.h"
#include "render_soft/surface/composite.h"
#include "render_soft/text/solid_glyphs.h"
#include "text/layout/device_text.h"

namespace pelm::soft {

namespace {

using Key = std::optional<size_t>;
using raster::IntRect;

// Glyph positions and sizes (device pixels) beyond which a glyph is skipped.
constexpr double MAX_GLYPH_COORD = 536870912.0;
// Glyphs above this size are rasterised from their outline through the visible window.
constexpr double CACHED_GLYPH_MAX = 512.0;
constexpr double DECORATION_LIMIT = 268435456.0;

// A piece of coverage gathered for one paint key: a glyph from the image cache, a large glyph
// rasterised through the window, or a decoration rectangle.
struct Piece {
  enum class Kind : uint8_t { Image, Window, Decoration };
  Kind kind = Kind::Image;
  Key key;
  text::shape::KeyedGlyph glyph;
  const text::shape::GlyphImage* image = nullptr;
  bool soften = false;
  double x = 0, y = 0, width = 0, height = 0;  // decorations, device pixels
};

struct ColourPiece {
  Key key;
  ColorGlyph glyph;
  double x = 0, y = 0;  // the glyph origin in device pixels
};

IntRect unite(const IntRect& a, const IntRect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

int32_t clamp_i32(double v, double limit) {
  if (!(v == v)) return 0;
  return static_cast<int32_t>(std::clamp(v, -limit, limit));
}

text::Transform to_text(const Affine& m) {
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

doc::FillLayer default_fill() {
  doc::FillLayer f;
  f.paint = doc::Paint{doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{0, 0, 0, 255}}}};
  return f;
}

// Everything one text paints with: its fills (black when it names none), and per key the paint
// and opacity a span gives.
struct Paints {
  const TextJob& job;
  const doc::Element& el;
  std::vector<doc::FillLayer> fills;

  Paints(const TextJob& j, const doc::Element& e) : job(j), el(e) {
    const bool named = std::ranges::find(e.keys, std::string("f")) != e.keys.end();
    if (!e.fills.empty())
      fills = e.fills.to_vector();
    else if (!named)
      fills.push_back(default_fill());
  }

  const doc::Span* span(Key key) const {
    return key && *key < el.spans.size() ? &el.spans[*key] : nullptr;
  }

  double opacity(Key key) const {
    const doc::Span* s = span(key);
    if (!s || !s->opacity) return job.opacity;
    const Tokens none{};
    std::optional<double> o = num(job.warnings, job.tokens ? *job.tokens : none, *s->opacity);
    return job.opacity * std::clamp(o.value_or(1.0), 0.0, 1.0);
  }

  // Whether every paint the text can use is a plain colour, which reads nothing behind it.
  bool solid_only() const {
    const auto solid = [](const doc::Paint& p) { return p.is<doc::Paint::Solid>(); };
    return std::ranges::all_of(fills, [&](const doc::FillLayer& f) { return solid(f.paint); }) &&
           std::ranges::all_of(el.spans,
                               [&](const doc::Span& sp) { return !sp.paint || solid(*sp.paint); });
  }

  // Whether the key's colour glyphs are drawn: its span has a paint, or the text has fills.
  bool colours(Key key) const {
    const doc::Span* s = span(key);
    return (s && s->paint) || !fills.empty();
  }

  // `exact`: the device pixels `path` covers wholly, when the caller knows them.
  void paint(const raster::Path& path, Key key, const Clip* clip,
             std::optional<IntRect> exact = std::nullopt) const {
    FillCache cache;
    cache.rect = exact;
    cache.tokens = job.tokens;
    cache.images = job.images;
    const double o = opacity(key);
    const doc::Span* s = span(key);
    if (s && s->paint) {
      paint_fill(job.warnings, job.surface, path, raster::FillRule::NonZero, *s->paint, job.m, clip,
                 job.w, job.h, o, cache);
      return;
    }
    for (const doc::FillLayer& f : fills)
      paint_fill(job.warnings, job.surface, path, raster::FillRule::NonZero, f.paint, job.m, clip,
                 job.w, job.h, o, cache);
  }
};

IntRect image_rect(const text::shape::KeyedGlyph& k, const text::shape::GlyphImage& img,
                   bool soften) {
  const int64_t x0 = int64_t{k.x} + img.left - (soften ? 1 : 0);
  const int64_t y0 = int64_t{k.y} - img.top - (soften ? 1 : 0);
  const int64_t x1 = x0 + img.width + (soften ? 2 : 0);
  const int64_t y1 = y0 + img.height + (soften ? 2 : 0);
  auto c = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
  };
  return {c(x0), c(y0), c(x1), c(y1)};
}

// Merges `src` (w × h, placed at device (x, y)) into the mask covering `region`.
void merge_into(raster::Mask& mask, const IntRect& region, std::span<const uint8_t> src, int32_t w,
                int32_t h, int32_t x, int32_t y) {
  const IntRect part = region.intersect({x, y, x + w, y + h});
  if (part.is_empty()) return;
  const auto cols = static_cast<size_t>(part.width());
  for (int32_t row = part.y0; row < part.y1; ++row) {
    std::span<uint8_t> dst =
        mask.row(row - region.y0).subspan(static_cast<size_t>(part.x0 - region.x0), cols);
    const size_t at =
        static_cast<size_t>(row - y) * static_cast<size_t>(w) + static_cast<size_t>(part.x0 - x);
    merge_row(dst, src.subspan(at, cols));
  }
}

struct Gathered {
  std::vector<Piece> pieces;
  std::vector<ColourPiece> colours;
  std::map<Key, IntRect> bounds;
};

void gather_glyph(const TextJob& job, Key key, const text::DeviceGlyph& g, Gathered& out) {
  IntRect& bounds = out.bounds[key];
  for (const text::Decoration& d : g.decorations) {
    if (!(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.width) &&
          std::isfinite(d.thickness)))
      continue;
    if (!(d.width > 0 && d.thickness > 0)) continue;
    Piece p{.kind = Piece::Kind::Decoration,
            .key = key,
            .x = d.x,
            .y = d.y,
            .width = d.width,
            .height = d.thickness};
    const IntRect r{clamp_i32(std::floor(d.x - 1), DECORATION_LIMIT),
                    clamp_i32(std::floor(d.y - 1), DECORATION_LIMIT),
                    clamp_i32(std::ceil(d.x + d.width + 1), DECORATION_LIMIT),
                    clamp_i32(std::ceil(d.y + d.thickness + 1), DECORATION_LIMIT)};
    bounds = unite(bounds, r);
    out.pieces.push_back(p);
  }
  if (!(std::abs(g.x) < MAX_GLYPH_COORD && std::abs(g.y) < MAX_GLYPH_COORD && g.size > 0 &&
        g.size < MAX_GLYPH_COORD))
    return;
  const std::optional<text::shape::KeyedGlyph> k = g.cache_key();
  if (!k) return;
  if (g.color) {
    if (auto c = color_glyph(job.glyphs, job.fonts, g.face, g.glyph_id, k->key.flags, g.x, g.y,
                             g.size, 1.0))
      out.colours.push_back({key, std::move(*c), g.x, g.y});
    return;
  }
  if (g.size <= CACHED_GLYPH_MAX) {
    const text::shape::GlyphImage* img = job.glyphs.images().image(k->key);
    if (!img || img->content != text::shape::GlyphImage::Content::Mask || img->width == 0 ||
        img->height == 0)
      return;
    bounds = unite(bounds, image_rect(*k, *img, g.soften));
    out.pieces.push_back(
        {.kind = Piece::Kind::Image, .key = key, .glyph = *k, .image = img, .soften = g.soften});
    return;
  }
  std::optional<IntRect> box = glyph_box(job.fonts, *k, g.soften ? 1 : 0);
  if (!box) box = blank_box(job.glyphs, *k, g.soften);
  if (!box) return;
  bounds = unite(bounds, *box);
  out.pieces.push_back({.kind = Piece::Kind::Window, .key = key, .glyph = *k, .soften = g.soften});
}

void merge_piece(const TextJob& job, const Piece& p, raster::Mask& mask, const IntRect& region) {
  switch (p.kind) {
    case Piece::Kind::Decoration: {
      raster::PathBuilder b;
      const auto x0 = static_cast<float>(p.x), y0 = static_cast<float>(p.y);
      const auto x1 = static_cast<float>(p.x + p.width), y1 = static_cast<float>(p.y + p.height);
      b.move_to(x0, y0), b.line_to(x1, y0), b.line_to(x1, y1), b.line_to(x0, y1), b.close();
      std::optional<raster::Path> path = b.finish();
      if (!path) return;
      const IntRect part =
          region.intersect({clamp_i32(std::floor(p.x), DECORATION_LIMIT),
                            clamp_i32(std::floor(p.y), DECORATION_LIMIT),
                            clamp_i32(std::ceil(p.x + p.width), DECORATION_LIMIT),
                            clamp_i32(std::ceil(p.y + p.height), DECORATION_LIMIT)});
      if (part.is_empty()) return;
      std::optional<raster::MaskView> v = mask.view().sub_view(
          {part.x0 - region.x0, part.y0 - region.y0, part.x1 - region.x0, part.y1 - region.y0});
      if (v) fill_coverage(*v, part, *path, raster::FillRule::NonZero, Affine::identity());
      return;
    }
    case Piece::Kind::Image: {
      const text::shape::GlyphImage& img = *p.image;
      const IntRect r = image_rect(p.glyph, img, p.soften);
      const auto w = static_cast<int32_t>(img.width), h = static_cast<int32_t>(img.height);
      if (img.data.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) return;
      if (!p.soften) {
        merge_into(mask, region, img.data, w, h, r.x0, r.y0);
        return;
      }
      const std::vector<uint8_t> soft = soften(img.data, w, h);
      merge_into(mask, region, soft, w + 2, h + 2, r.x0, r.y0);
      return;
    }
    case Piece::Kind::Window: {
      std::optional<CoverageWindow> win =
          glyph_window(job.fonts, p.glyph, p.soften ? 1 : 0, region);
      if (win) merge_into(mask, region, win->coverage, win->width, win->height, win->x, win->y);
      return;
    }
  }
}

// Composites one colour glyph image: directly at raster scale 1, resampled otherwise.
void draw_colour(const TextJob& job, const ColorGlyph& c, const Affine& image_to_device,
                 double opacity) {
  std::optional<raster::Pixmap> pm = raster::Pixmap::from_bytes(
      static_cast<int32_t>(c.width), static_cast<int32_t>(c.height), c.rgba);
  if (!pm) return;
  draw_raster(job.surface, *pm, image_to_device, job.clip, opacity);
}

void draw_colours(const TextJob& job, const Paints& paints, std::vector<ColourPiece>& colours) {
  std::ranges::stable_sort(
      colours, [](const ColourPiece& a, const ColourPiece& b) { return a.key < b.key; });
  for (const ColourPiece& cp : colours) {
    if (!paints.colours(cp.key)) continue;
    const ColorGlyph& c = cp.glyph;
    const double o = paints.opacity(cp.key);
    if (c.raster_scale == 1) {
      std::optional<Surface> s =
          Surface::create({c.x + c.left, c.y - c.top, c.x + c.left + static_cast<int32_t>(c.width),
                           c.y - c.top + static_cast<int32_t>(c.height)});
      if (!s || s->pixmap.data().size() != c.rgba.size()) continue;
      std::ranges::copy(c.rgba, s->pixmap.data().begin());
      over_into(job.surface, *s, s->bounds(), nullptr, job.clip, o);
      continue;
    }
    const double rs = c.raster_scale;
    const Affine a{
        rs, 0, 0, rs, cp.x + (c.left - c.x_bin / 4.0) * rs, cp.y + (-c.top - c.y_bin / 4.0) * rs};
    draw_colour(job, c, a, o);
  }
}

// The premultiplied bytes of each layer a key paints with, in order, when every layer is a plain
// colour (layers that come out transparent draw nothing and are left out); none otherwise.
// Colours, paint opacities and their warnings resolve as painting them would.
std::optional<std::vector<std::array<uint8_t, 4>>> solid_layers(const TextJob& job,
                                                                const Paints& paints, Key key) {
  std::vector<const doc::Paint*> list;
  const doc::Span* s = paints.span(key);
  if (s && s->paint) {
    list.push_back(&*s->paint);
  } else {
    for (const doc::FillLayer& f : paints.fills) list.push_back(&f.paint);
  }
  if (!std::ranges::all_of(list, [](const doc::Paint* p) { return p->is<doc::Paint::Solid>(); }))
    return std::nullopt;
  const double opacity = paints.opacity(key);
  std::vector<std::array<uint8_t, 4>> out;
  for (const doc::Paint* p : list) {
    const auto color = solid_color(job.warnings, *p->get_if<doc::Paint::Solid>(), opacity, job.tokens);
    if (!color) continue;
    const std::array<uint8_t, 4> bytes = solid_bytes(*color);
    if (bytes[3] != 0) out.push_back(bytes);
  }
  return out;
}

// Coverage to composite over the device rectangle `box`: `stride` bytes per row, the first
// byte at device (x, y).
struct WeightImage {
  IntRect box;
  const uint8_t* data = nullptr;
  size_t stride = 0;
  int32_t x = 0, y = 0;
};

// Composites the layers through the images, row by row down the surface (each row's runs in
// one call per layer), so that the surface is read in order rather than glyph by glyph. The
// images do not overlap, so the order of runs does not change the bytes. Runs may read and
// write back unchanged pixels up to `right` (the visible region's right edge), never past it.
void composite_images(Surface& surface, const std::vector<SolidRows>& layers,
                      std::vector<WeightImage>& images, int32_t right) {
  constexpr int32_t PREFETCH_ROWS = 4;
  if (images.empty()) return;
  std::ranges::stable_sort(images, [](const WeightImage& a, const WeightImage& b) {
    return a.box.y0 < b.box.y0;
  });
  int32_t end = images.front().box.y1;
  for (const WeightImage& im : images) end = std::max(end, im.box.y1);
  std::vector<uint32_t> active;
  std::vector<SolidRows::Run> runs;
  size_t next = 0;
  for (int32_t y = images.front().box.y0; y < end; ++y) {
    if (active.empty() && next < images.size()) y = std::max(y, images[next].box.y0);
    // Active images are kept in order along the row, so that each row is read left to right.
    for (; next < images.size() && images[next].box.y0 <= y; ++next) {
      const int32_t x0 = images[next].box.x0;
      active.insert(std::ranges::upper_bound(active, x0, {},
                                             [&](uint32_t i) { return images[i].box.x0; }),
                    static_cast<uint32_t>(next));
    }
    std::erase_if(active, [&](uint32_t i) { return images[i].box.y1 <= y; });
    uint8_t* row = surface.pixmap.row(y - surface.origin_y).data();
    // The surface rows a few rows down are fetched ahead: runs jump from row to row, which the
    // processor does not foresee.
    const uint8_t* ahead =
        y + PREFETCH_ROWS < end ? surface.pixmap.row(y + PREFETCH_ROWS - surface.origin_y).data()
                                : nullptr;
    runs.clear();
    for (uint32_t i : active) {
      const WeightImage& im = images[i];
      if (ahead) {
        const uint8_t* p = ahead + static_cast<size_t>(im.box.x0 - surface.origin_x) * 4;
        for (size_t at = 0; at < static_cast<size_t>(im.box.width()) * 4; at += 64)
          __builtin_prefetch(p + at, 1);
      }
      runs.push_back({row + static_cast<size_t>(im.box.x0 - surface.origin_x) * 4,
                      im.data + static_cast<size_t>(y - im.y) * im.stride +
                          static_cast<size_t>(im.box.x0 - im.x),
                      static_cast<uint32_t>(im.box.width()),
                      static_cast<uint32_t>(right - im.box.x0)});
    }
    for (const SolidRows& l : layers) l.over(runs);
  }
}

// The glyph images of a text whose one key paints with plain colours, composited straight onto
// the surface (see solid_glyphs.h) instead of through a mask of the whole text: the same bytes,
// since a pixel only one glyph covers has that glyph's coverage as its mask byte, and glyphs
// whose boxes overlap are merged in a mask of their own. False, with nothing drawn, where this
// does not apply: a clip with a mask, decorations or large glyphs, paints other than colours,
// crowded glyphs or a large group of overlapping ones.
bool draw_solid_glyphs(const TextJob& job, const Paints& paints, const std::vector<Piece>& pieces,
                       Key key, const IntRect& region) {
  constexpr int64_t GROUP_PIXELS_MAX = int64_t{1} << 20;
  if (job.clip && job.clip->mask) return false;
  if (!std::ranges::all_of(pieces, [](const Piece& p) { return p.kind == Piece::Kind::Image; }))
    return false;
  std::optional<std::vector<std::array<uint8_t, 4>>> bytes = solid_layers(job, paints, key);
  if (!bytes) return false;
  const size_t n = pieces.size();
  std::vector<IntRect> boxes(n);
  for (size_t i = 0; i < n; ++i)
    boxes[i] = image_rect(pieces[i].glyph, *pieces[i].image, pieces[i].soften).intersect(region);
  const std::optional<std::vector<uint32_t>> groups = overlap_groups(boxes, region);
  if (!groups) return false;
  // Each group's box and its glyphs after the first, in order.
  std::vector<IntRect> group_box(n);
  std::vector<uint32_t> after(n, UINT32_MAX), last(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t g = (*groups)[i];
    if (boxes[i].is_empty()) continue;
    if (g == i) {
      group_box[g] = boxes[i];
      last[g] = g;
      continue;
    }
    group_box[g] = unite(group_box[g], boxes[i]);
    after[last[g]] = static_cast<uint32_t>(i);
    last[g] = static_cast<uint32_t>(i);
    if (int64_t{group_box[g].width()} * group_box[g].height() > GROUP_PIXELS_MAX) return false;
  }
  std::vector<SolidRows> layers;
  for (const std::array<uint8_t, 4>& b : *bytes) layers.emplace_back(b);
  if (layers.empty()) return true;
  // Softened glyphs and groups need coverage of their own, held (and charged) until drawn.
  uint64_t extra = 0;
  for (size_t i = 0; i < n; ++i) {
    if ((*groups)[i] != i || boxes[i].is_empty()) continue;
    if (after[i] != UINT32_MAX)
      extra += plane_bytes(group_box[i].width(), group_box[i].height(), 1);
    else if (pieces[i].soften)
      extra += plane_bytes(boxes[i].width() + 2, boxes[i].height() + 2, 1);
  }
  std::optional<LiveCharge> charge;
  if (job.cx && extra > 0) {
    charge = LiveCharge::take(*job.cx, job.warnings, extra);
    if (!charge) return false;
  }
  std::vector<std::vector<uint8_t>> softened;
  std::vector<raster::Mask> masks;
  std::vector<WeightImage> images;
  for (size_t i = 0; i < n; ++i) {
    if ((*groups)[i] != i || boxes[i].is_empty()) continue;
    const Piece& p = pieces[i];
    if (after[i] == UINT32_MAX) {  // alone: its own image is its mask
      const text::shape::GlyphImage& img = *p.image;
      const auto w = static_cast<int32_t>(img.width), h = static_cast<int32_t>(img.height);
      if (img.data.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) continue;
      const IntRect r = image_rect(p.glyph, img, p.soften);
      const uint8_t* data = img.data.data();
      if (p.soften) data = softened.emplace_back(soften(img.data, w, h)).data();
      images.push_back({boxes[i], data, static_cast<size_t>(r.width()), r.x0, r.y0});
      continue;
    }
    const IntRect gb = group_box[i];
    std::optional<raster::Mask> mask = raster::Mask::create(gb.width(), gb.height());
    if (!mask) return false;  // nothing is drawn yet: the caller takes the other way
    for (uint32_t j = static_cast<uint32_t>(i); j != UINT32_MAX; j = after[j])
      merge_piece(job, pieces[j], *mask, gb);
    masks.push_back(std::move(*mask));
    images.push_back(
        {gb, masks.back().data().data(), static_cast<size_t>(gb.width()), gb.x0, gb.y0});
  }
  composite_images(job.surface, layers, images, region.x1);
  return true;
}

// The coverage route; false when the span masks cannot be had (the caller draws by outlines).
// Rows of one band of span masks: about 256 KiB of mask per band, so that merging glyphs and
// painting work in cache; a multiple of 16, at least 16.
int32_t band_rows(int64_t width) {
  const int64_t rows = (int64_t{256} << 10) / std::max<int64_t>(width, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(rows / 16 * 16, 16, int64_t{1} << 20));
}

bool draw_by_coverage(const TextJob& job, const Paints& paints, const text::DeviceText& dt) {
  Gathered g;
  for (const text::DeviceLine& line : dt.lines)
    for (const text::GlyphRun& run : line.runs)
      for (const text::DeviceGlyph& glyph : run.glyphs) gather_glyph(job, run.paint, glyph, g);
  IntRect visible = job.surface.bounds();
  if (job.clip) visible = visible.intersect(job.clip->rect);
  // Each key's mask covers its glyphs and decorations cut to what is visible.
  std::map<Key, IntRect> regions;
  IntRect all{};
  for (const auto& [key, bounds] : g.bounds) {
    const IntRect region = bounds.intersect(visible);
    if (region.is_empty()) continue;
    regions.emplace(key, region);
    all = unite(all, region);
  }
  if (regions.empty() ||
      (job.direct && regions.size() == 1 &&
       draw_solid_glyphs(job, paints, g.pieces, regions.begin()->first, regions.begin()->second))) {
    draw_colours(job, paints, g.colours);
    return true;
  }
  // Masks are made, merged and painted band by band. A pixel lies in one band and receives its
  // keys' paints in the same order, so the bytes do not depend on the bands; only plain colours
  // are drawn in bands, since a paint that reads the pixels behind it would see earlier bands.
  const int32_t rows = job.mask_rows > 0       ? job.mask_rows
                       : paints.solid_only() ? band_rows(all.width())
                                             : static_cast<int32_t>(all.height());
  // The most mask bytes one band holds at once, charged before anything is drawn: past the
  // limit the caller draws by outlines instead.
  uint64_t most = 0;
  for (int64_t y = all.y0; y < all.y1; y += rows) {
    const IntRect band{all.x0, static_cast<int32_t>(y), all.x1,
                       static_cast<int32_t>(std::min<int64_t>(y + rows, all.y1))};
    uint64_t bytes = 0;
    for (const auto& [key, region] : regions) {
      const IntRect r = region.intersect(band);
      if (!r.is_empty()) bytes += plane_bytes(r.width(), r.height(), 1);
    }
    most = std::max(most, bytes);
  }
  std::optional<LiveCharge> charge;
  if (job.cx) {
    charge = LiveCharge::take(*job.cx, job.warnings, most);
    if (!charge) return false;
  }
  // The pieces each band merges, found once from the rows each piece reaches (windows of large
  // glyphs reach every band: they are cut to the band when rasterised).
  const size_t band_count = static_cast<size_t>((int64_t{all.height()} + rows - 1) / rows);
  std::vector<std::vector<uint32_t>> in_band(band_count);
  for (size_t i = 0; i < g.pieces.size(); ++i) {
    const Piece& p = g.pieces[i];
    IntRect r = all;
    if (p.kind == Piece::Kind::Image) {
      r = image_rect(p.glyph, *p.image, p.soften);
    } else if (p.kind == Piece::Kind::Decoration) {
      r = {clamp_i32(std::floor(p.y), DECORATION_LIMIT), 0,
           clamp_i32(std::ceil(p.y + p.height), DECORATION_LIMIT), 0};
      r = {all.x0, r.x0, all.x1, r.x1};
    }
    const int64_t y0 = std::max<int64_t>(r.y0, all.y0), y1 = std::min<int64_t>(r.y1, all.y1);
    if (y0 >= y1) continue;
    for (int64_t b = (y0 - all.y0) / rows; b <= (y1 - 1 - all.y0) / rows; ++b)
      in_band[static_cast<size_t>(b)].push_back(static_cast<uint32_t>(i));
  }
  for (int64_t y = all.y0; y < all.y1; y += rows) {
    const IntRect band{all.x0, static_cast<int32_t>(y), all.x1,
                       static_cast<int32_t>(std::min<int64_t>(y + rows, all.y1))};
    std::map<Key, std::pair<IntRect, raster::Mask>> masks;
    for (const auto& [key, region] : regions) {
      const IntRect r = region.intersect(band);
      if (r.is_empty()) continue;
      std::optional<raster::Mask> m =
          raster::Mask::create(static_cast<int32_t>(r.width()), static_cast<int32_t>(r.height()));
      if (!m) {
        if (band.y0 == all.y0 && band.y1 == all.y1) return false;  // nothing drawn yet
        continue;
      }
      masks.emplace(key, std::pair{r, std::move(*m)});
    }
    for (uint32_t i : in_band[static_cast<size_t>((y - all.y0) / rows)]) {
      const Piece& p = g.pieces[i];
      auto it = masks.find(p.key);
      if (it != masks.end()) merge_piece(job, p, it->second.second, it->second.first);
    }
    for (auto& [key, m] : masks) {
      const IntRect region = m.first;
      std::optional<Clip> clip = Clip::from_mask(job.clip, region, std::move(m.second), region,
                                                 region);
      if (!clip) continue;
      const IntRect r = clip->rect;
      std::optional<raster::Path> quad =
          cover_quad(job.m, {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1});
      // The quad reaches a pixel past the mask on every side, so it covers all of it.
      if (quad) paints.paint(*quad, key, &*clip, r);
    }
  }
  charge.reset();
  draw_colours(job, paints, g.colours);
  return true;
}

// Colour glyphs of the outline route, mapped through the element transform.
void outline_colours(const TextJob& job, const Paints& paints, const text::TextLayout& layout,
                     const doc::Element& el) {
  const double det = job.m.a * job.m.d - job.m.b * job.m.c;
  if (!(std::isfinite(det) && det != 0)) return;
  const double unit = std::sqrt(std::abs(det));
  std::vector<ColourPiece> found;
  for (const text::OutlineGlyph& g : text::outline_glyphs(layout, job.fonts, el, to_text(job.m))) {
    if (!g.color || !paints.colours(g.paint)) continue;
    const double s = unit * g.size;
    if (!(s > 0 && s < MAX_GLYPH_COORD)) continue;
    std::optional<ColorGlyph> c =
        color_glyph(job.glyphs, job.fonts, g.face, g.glyph_id, 0, 0, 0, s, 1.0);
    if (!c) continue;
    const double k = g.size / std::min(s, COLOR_RASTER_CAP);
    const Affine local{k, 0, 0, k, g.x + c->left * k, g.y - c->top * k};
    draw_colour(job, *c, job.m.mul(local), paints.opacity(g.paint));
  }
}

geom::Path to_geom(const raster::Path& p) {
  geom::Path out;
  std::span<const raster::Point> pts = p.points();
  size_t i = 0;
  for (raster::Verb v : p.verbs()) {
    switch (v) {
      case raster::Verb::Move:
        out.move_to(pts[i].x, pts[i].y);
        break;
      case raster::Verb::Line:
        out.line_to(pts[i].x, pts[i].y);
        break;
      case raster::Verb::Quad:
        out.quad_to(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
        break;
      case raster::Verb::Cubic:
        out.cubic_to(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
        break;
      case raster::Verb::Close:
        out.close();
        break;
    }
    i += static_cast<size_t>(raster::verb_points(v));
  }
  return out;
}

}  // namespace

bool shows_missing_glyph(const text::TextLayout& layout) {
  return std::ranges::any_of(layout.glyphs, [](const text::PlacedGlyph& g) { return g.glyph_id == 0; });
}

void draw_text(const TextJob& job, const doc::Element& el) {
  if (!el.kind.is<doc::ElementKind::Text>() || !job.cx) return;
  std::shared_ptr<const text::TextLayout> layout =
      text_layout(*job.cx, job.warnings, el, job.w, job.h);
  if (!layout) return;
  if (shows_missing_glyph(*layout)) job.warnings.insert(MISSING_GLYPH_WARNING);
  const Paints paints(job, el);
  const text::Transform t = to_text(job.m);
  bool done = false;
  if (job.route == TextRoute::Auto) {
    if (std::optional<text::DeviceText> dt = text::device_text(*layout, job.fonts, el, t))
      done = draw_by_coverage(job, paints, *dt);
  }
  std::vector<SpanPath> paths;
  if (!done) {
    paths = glyph_paths(job.glyphs, job.fonts, *layout, el, t);
    for (const SpanPath& sp : paths) paints.paint(sp.path, sp.key, job.clip);
    outline_colours(job, paints, *layout, el);
  }
  if (el.strokes.empty()) return;
  if (done) paths = glyph_paths(job.glyphs, job.fonts, *layout, el, t);
  const StrokeJob sj{job.cx, job.warnings, job.surface, job.m, job.clip, job.w, job.h, job.opacity};
  for (const SpanPath& sp : paths)
    paint_strokes(sj, el.strokes, sp.path, geom::StrokeSource{to_geom(sp.path), {}}, true,
                  std::nullopt);
}

std::vector<geom::Path> text_outlines(Cx& cx, Warnings& warnings, const doc::Element& el, double w,
                                      double h, const Affine& m, bool strokes) {
  std::vector<geom::Path> out;
  if (!el.kind.is<doc::ElementKind::Text>() || !cx.fonts) return out;
  std::shared_ptr<const text::TextLayout> layout = text_layout(cx, warnings, el, w, h);
  if (!layout) return out;
  // Operands are built rarely and away from drawing: a cache of their own keeps them apart
  // from the renderer's glyph caches.
  Glyphs glyphs(cx.fonts->lib_ptr());
  const geom::Matrix mx{m.a, m.b, m.c, m.d, m.e, m.f};
  std::vector<geom::Path> local;
  for (const SpanPath& sp : glyph_paths(glyphs, *cx.fonts, *layout, el, to_text(m)))
    local.push_back(to_geom(sp.path));
  for (const geom::Path& p : local) out.push_back(p.transform(mx));
  if (!strokes || el.strokes.empty()) return out;
  // Strokes follow the glyph outlines as drawing strokes them: closed, without caps.
  for (const geom::Path& p : local) {
    const geom::ElementGeom along{{p}, geom::StrokeSource{p, {}}, true};
    for (const geom::Path& s : stroke_shapes(warnings, el.strokes, along, std::nullopt, w, h))
      out.push_back(s.transform(mx));
  }
  return out;
}

}  // namespace pelm::soft
