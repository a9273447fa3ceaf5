// Ink boxes, inner effects on text and colour glyphs: the glyphs placed on document pixels through
// the text engine's device placement and its glyph image cache.
#include "export/svg/text_fx.h"

#include <algorithm>
#include <cmath>

#include "base/base64.h"
#include "export/encode/png.h"
#include "export/source/source.h"

namespace pelm::exporter::svg {

namespace {

constexpr double FAR = 536870912.0;  // 2^29: glyphs placed this far out add no ink
// Above this size ink_boxes measures outlines instead of images, and colour_glyphs stops asking
// for larger images and stretches the one it has.
constexpr double LARGEST_RASTER = 512;

// Empty boxes are dropped before the lookup, so the zero box px_of returns for bad input neither
// creates a key nor pulls a union towards the origin. Boxes {2, 3, 5, 6} and {4, 1, 9, 5} join to
// {2, 1, 9, 6}.
void widen(std::map<std::optional<size_t>, PxBox>& boxes, const std::optional<size_t>& key, const PxBox& b) {
  if (!(b[0] < b[2] && b[1] < b[3])) return;
  auto [it, fresh] = boxes.try_emplace(key, b);
  if (fresh) return;
  PxBox& a = it->second;
  a = {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
}

PxBox grown(const PxBox& b, int64_t m) { return {b[0] - m, b[1] - m, b[2] + m, b[3] + m}; }

}  // namespace

// Built on first use and then kept by the writer, so ink_boxes and colour_glyphs share one image
// cache.
text::shape::GlyphRasterizer& W::glyph_rasterizer() {
  if (!glyph_images) glyph_images = std::make_unique<text::shape::GlyphRasterizer>(source.renderer.fonts().lib_ptr());
  return *glyph_images;
}

// Places the text with the document transform alone, without the output scale W::text applies to
// its outlines, and joins the pixel boxes of glyphs and decorations per paint. No result means the
// text could not be placed, and W::text then uses the ordinary fill. A result that lacks a key
// means that group left no ink, and its inner effect writes nothing.
std::optional<InkBoxes> ink_boxes(W& w, const text::TextLayout& layout, const doc::Element& element,
                                  const Affine& world) {
  text::fonts::Fonts& fonts = w.source.renderer.fonts();
  const text::Transform t{world[0], world[1], world[2], world[3], world[4], world[5]};
  const std::optional<text::DeviceText> placed = text::device_text(layout, fonts, element, t);
  if (!placed) return std::nullopt;
  InkBoxes out;
  for (const text::DeviceLine& line : placed->lines) {
    for (const text::GlyphRun& run : line.runs) {
      for (const text::DeviceGlyph& g : run.glyphs) {
        // A softened glyph spreads one pixel beyond its image, so its box grows by one on each
        // side.
        const int64_t m = g.soften ? 1 : 0;
        out.large = out.large || g.soften;
        for (const text::Decoration& d : g.decorations) {
          if (!(d.width > 0 && d.thickness > 0) || !std::isfinite(d.x) || !std::isfinite(d.y)) continue;
          // The extra pixel is added before rounding outwards: x = 10.4 with width 5 covers pixels
          // 9 to 17.
          widen(out.boxes, run.paint, px_of(d.x - 1, d.y - 1, d.x + d.width + 1, d.y + d.thickness + 1));
        }
        // Written as a negated test so that NaN is skipped too. Decorations are handled first, so
        // a glyph skipped here keeps its underline in the box.
        if (!(std::abs(g.x) < FAR && std::abs(g.y) < FAR && g.size > 0 && g.size < FAR)) continue;
        const std::optional<text::shape::KeyedGlyph> key = g.cache_key();
        if (!key) continue;
        if (g.size > LARGEST_RASTER) {
          // Past the image cache's useful range: the outline's bounds, scaled and placed.
          const std::shared_ptr<const geom::Path> outline = w.glyph_outline(g.face, g.glyph_id, g.weight);
          if (!outline) continue;
          const std::optional<Box> b = outline->bounds();
          if (!b) continue;
          const text::fonts::Face* face = fonts.face(g.face);
          const double s = g.size / (face ? face->units_per_em : 2048);
          // Outline y points up and page y points down, so the upper bound gives the top edge. At
          // s = 0.5 and g.y = 1000, bounds of -200 to 1400 become 300 to 1100.
          const PxBox px = px_of(g.x + (*b)[0] * s, g.y - (*b)[3] * s, g.x + (*b)[2] * s, g.y - (*b)[1] * s);
          widen(out.boxes, run.paint, grown(px, m));
          continue;
        }
        const text::shape::GlyphImage* img = w.glyph_rasterizer().image(key->key);
        // Only coverage masks count as ink; colour glyphs are written separately as images.
        if (!img || img->content != text::shape::GlyphImage::Content::Mask) continue;
        // The image's top is measured upwards from the glyph origin, hence the subtraction. With
        // key x 100, image left 2, width 10 and m = 1, the box runs from 101 to 113.
        const int64_t left = int64_t{key->x} - m + img->left;
        const int64_t top = int64_t{key->y} - m - img->top;
        widen(out.boxes, run.paint, {left, top, left + img->width + 2 * m, top + img->height + 2 * m});
      }
    }
  }
  if (out.large)
    w.warn("inner shadow / glow on text of 40 px or more: kept to the glyph edges the reader draws "
           "(render-soft softens them): edge pixels differ");
  return out;
}

// The paint must be an inner glow or an inner shadow, since the params are read without a null
// check; W::text calls this only for those two. Nothing is written when there is no ink, none of
// it lies in the view, or no filter can be made.
void text_inner_effect(W& w, std::string& out, const std::optional<PxBox>& ink, const doc::Paint& paint,
                       const Shape& shape, const Scope& scope, double opacity) {
  using P = doc::Paint;
  if (!ink) return;
  // The ink seen in the view, one pixel wider, back in element units.
  const double vw = std::ceil(w.width), vh = std::ceil(w.height);
  const double l = std::max<double>((*ink)[0], 0), t = std::max<double>((*ink)[1], 0);
  const double r = std::min<double>((*ink)[2], vw), b = std::min<double>((*ink)[3], vh);
  if (!(r > l && b > t)) return;
  const Affine& m = w.world;
  // Undoes the scale and offset held in w.world: a left edge at pixel 30 with offset 10 and scale
  // 2 becomes (30 - 1 - 10) / 2 = 9.5. A zero scale gives a value that is not finite, which the
  // next check rejects.
  const Box region{(l - 1 - m[4]) / m[0], (t - 1 - m[5]) / m[3], (r + 1 - m[4]) / m[0], (b + 1 - m[5]) / m[3]};
  if (!std::ranges::all_of(region, [](double v) { return std::isfinite(v); })) return;
  const bool glow = paint.is<P::InnerGlow>();
  const doc::EffectParams& p = glow ? paint.get_if<P::InnerGlow>()->params : paint.get_if<P::InnerShadow>()->params;
  const std::optional<InnerFilter> f = inner_filter(w, p, glow, region, scope, opacity);
  if (!f) return;
  // The canvas paints the ink's rectangle under the glyphs' coverage, so its effect reads the
  // rectangle's edges; the rectangle clipped to the text draws the same.
  out += "<rect";
  attr_num(out, "x", region[0]);
  attr_num(out, "y", region[1]);
  attr_num(out, "width", region[2] - region[0]);
  attr_num(out, "height", region[3] - region[1]);
  Attrs a;
  a.set("fill", "#000");
  a.set("filter", "url(#" + f->id + ")");
  // SVG applies the filter before the clip path on the same element, so the effect is computed on
  // the full rectangle and only then cut to the glyphs.
  a.set("clip-path", "url(#" + w.clip_def(shape) + ")");
  if (f->blend && static_cast<size_t>(*f->blend) < 16)
    a.css("mix-blend-mode", std::string(blend_css(static_cast<size_t>(*f->blend))));
  a.display_into(out);
  out += "/>\n";
}

// Works in place on RGBA pixels. Fully opaque pixels already hold their straight colour and fully
// transparent ones have none to recover, so both are left alone. Each alpha has its own row of 256
// entries: alpha 128 and colour 64 read entry 128 × 256 + 64 = 32832.
void demultiply_glyph(std::span<uint8_t> rgba) {
  const std::array<uint8_t, 65536>& table = demultiply_table();
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    if (a == 0 || a == 255) continue;
    const uint8_t* row = table.data() + size_t{a} * 256;
    for (size_t c = 0; c < 3; ++c) rgba[i + c] = row[rgba[i + c]];
  }
}

void colour_glyphs(W& w, std::string& out, const std::vector<text::OutlineGlyph>& glyphs,
                   const std::vector<size_t>& indices, const Affine& world, double opacity) {
  const text::fonts::Fonts& fonts = w.source.renderer.fonts();
  const auto& entries = fonts.lib().entries();
  // Rasterised at the output's pixels, so a scaled export keeps its emoji sharp.
  const double scale = std::isfinite(w.options.scale) && w.options.scale > 0 ? w.options.scale : 1;
  // The square root of the determinant is the mean scale of the transform, so uneven scaling still
  // gives one size. A transform that doubles both axes, exported at scale 3, gives 6, and a glyph
  // of size 20 is rasterised at 120 pixels.
  const double unit = std::sqrt(std::abs(world[0] * world[3] - world[1] * world[2])) * scale;
  for (size_t i : indices) {
    const text::OutlineGlyph& g = glyphs[i];
    if (!g.color) continue;
    const double px = std::clamp(unit * g.size, 1.0, LARGEST_RASTER);
    if (!std::isfinite(px) || g.face >= entries.size()) continue;
    // Subpixel offsets are fixed at zero, so the same glyph at the same size shares one image
    // wherever it stands.
    const text::shape::GlyphKey key = text::shape::make_glyph_key(entries[g.face].id, g.glyph_id, static_cast<float>(px),
                                                                  0, 0, g.weight, text::shape::GLYPH_NO_HINTING)
                                          .key;
    // The entry is created before rasterising, so a failure leaves it empty and later glyphs with
    // this key are skipped without another attempt.
    auto [it, fresh] = w.colour_images.try_emplace(key);
    if (fresh) {
      const text::shape::GlyphImage* img = w.glyph_rasterizer().image(key);
      if (!img || img->width == 0 || img->height == 0 || img->content != text::shape::GlyphImage::Content::Color ||
          img->data.size() < size_t{img->width} * img->height * 4)
        continue;
      // The cache's colour pixels are premultiplied already; PNG wants them straight.
      std::vector<uint8_t> pixels = img->data;
      demultiply_glyph(pixels);
      std::expected<std::vector<uint8_t>, ExportError> png = encode::png(pixels, img->width, img->height);
      if (!png) continue;
      it->second = ColourImage{base::base64(*png), img->left, img->top, img->width, img->height};
    }
    if (!it->second) continue;
    const ColourImage& c = *it->second;
    // Turns image pixels back into element units, using the same float rounding as the key. Size
    // 20 at 120 pixels gives 1/6, so a left offset of 3 becomes 0.5. When the pixel size was
    // capped, the image still fills its full place, only more coarsely.
    const double q = g.size / static_cast<double>(static_cast<float>(px));
    out += "<image";
    attr_num(out, "x", g.x + q * c.left);
    attr_num(out, "y", g.y - q * c.top);
    attr_num(out, "width", q * c.width);
    attr_num(out, "height", q * c.height);
    out += " preserveAspectRatio=\"none\"";
    if (opacity < 1) attr_num(out, "opacity", std::max(opacity, 0.0));
    out += " href=\"data:image/png;base64," + c.base64 + "\"/>\n";
  }
}

}  // namespace pelm::exporter::svg
