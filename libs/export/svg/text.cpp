// Text: layouts shared by the bounds, the operands and the text writer; glyph outlines read once
// per face and glyph; text elements written as one outline path per paint group.
#include <algorithm>
#include <cmath>

#include "export/svg/writer.h"
#include "render_soft/styles/tokens.h"
#include "text/layout/block.h"

namespace pelm::exporter::svg {

namespace {

using K = doc::ElementKind;

geom::Path from_font(const raster::Path& p) {
  geom::Path out;
  for (const raster::Segment& seg : p.segments()) {
    if (const auto* m = std::get_if<raster::MoveTo>(&seg)) out.move_to(m->to.x, m->to.y);
    else if (const auto* l = std::get_if<raster::LineTo>(&seg)) out.line_to(l->to.x, l->to.y);
    else if (const auto* q = std::get_if<raster::QuadTo>(&seg))
      out.quad_to(q->control.x, q->control.y, q->to.x, q->to.y);
    else if (const auto* c = std::get_if<raster::CubicTo>(&seg))
      out.cubic_to(c->control1.x, c->control1.y, c->control2.x, c->control2.y, c->to.x, c->to.y);
    else out.close();
  }
  return out;
}

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

}  // namespace

std::array<int64_t, 4> px_of(double x0, double y0, double x1, double y1) {
  if (!(x0 <= x1 && y0 <= y1)) return {0, 0, 0, 0};
  static constexpr double LIMIT = 268435456.0;
  const auto clamp = [](double v) { return static_cast<int64_t>(std::clamp(v, -LIMIT, LIMIT)); };
  return {clamp(std::floor(x0)), clamp(std::floor(y0)), clamp(std::ceil(x1)), clamp(std::ceil(y1))};
}

bool skippable(char32_t c) {
  return c < 0x20 || c == 0x20 || in(c, 0x7F, 0x9F) || c == 0xA0 || c == 0xAD || c == 0x1680 ||
         in(c, 0x2000, 0x200F) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         in(c, 0x2060, 0x2064) || c == 0x3000 || in(c, 0xFE00, 0xFE0F) || c == 0xFEFF;
}

std::shared_ptr<const Laid> W::text_layout(const doc::Element& el, const doc::TextStyle& style,
                                           const Scope& scope, double w, double h) {
  if (auto it = text_layouts.find(el.id); it != text_layouts.end()) return it->second;
  text::fonts::Fonts& fonts = source.renderer.fonts();
  const soft::Tokens tokens{source.styles ? &*source.styles : nullptr,
                            scope ? *scope : doc::ds::DsScope{}};
  // Numbers and weights resolve as `W::num` does; the text engine's own warnings are collected.
  text::TextSpec spec = soft::text_spec(warnings, tokens, fonts, el, style, true);
  auto laid = std::make_shared<Laid>(Laid{text::layout_in_box(fonts, el, spec, w, h), std::move(spec)});
  text_layouts.emplace(el.id, laid);
  return laid;
}

std::shared_ptr<const geom::Path> W::glyph_outline(size_t face, uint16_t glyph, uint16_t weight) {
  const auto key = std::tuple{face, glyph, weight};
  if (auto it = outlines.find(key); it != outlines.end()) return it->second;
  text::fonts::Fonts& fonts = source.renderer.fonts();
  if (!fonts.face(face)) return nullptr;  // not remembered: the set may gain it later
  std::shared_ptr<const geom::Path> path;
  if (std::optional<raster::Path> p = text::font_outline(fonts, face, glyph, weight); p && p->size() > 0)
    path = std::make_shared<const geom::Path>(from_font(*p));
  outlines.emplace(key, path);
  return path;
}

std::map<std::optional<size_t>, geom::Path> W::glyph_paths(const std::vector<text::OutlineGlyph>& glyphs) {
  std::map<std::optional<size_t>, geom::Path> out;
  for (const text::OutlineGlyph& g : glyphs) {
    geom::Path& path = out[g.paint];
    if (std::shared_ptr<const geom::Path> o = glyph_outline(g.face, g.glyph_id, g.weight)) {
      const geom::Matrix m{g.scale, 0, g.scale * g.slant, -g.scale, g.x, g.y};
      if (std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); }))
        path.push_path(o->transform(m));
    }
    for (const text::Decoration& d : g.decorations) {
      if (!(d.width > 0 && d.thickness > 0) || !std::isfinite(d.x + d.y + d.width + d.thickness)) continue;
      path.move_to(d.x, d.y);
      path.line_to(d.x + d.width, d.y);
      path.line_to(d.x + d.width, d.y + d.thickness);
      path.line_to(d.x, d.y + d.thickness);
      path.close();
    }
  }
  return out;
}

void W::text(std::string& out, const doc::Element& el, const Affine& world, const Scope& scope,
             double w, double h) {
  const auto* t = el.kind.get_if<K::Text>();
  if (!t) return;
  const auto laid = text_layout(el, *t->style, scope, w, h);
  const text::Transform tr{world[0], world[1], world[2], world[3], world[4], world[5]};
  const std::vector<text::OutlineGlyph> glyphs =
      text::outline_glyphs(laid->layout, source.renderer.fonts(), el, tr);
  if (glyphs.empty()) return;

  // The element's paints: its fill layers that are on; black when fills were never given.
  std::vector<doc::Paint> paints;
  for (const doc::FillLayer& f : el.fills)
    if (!f.off) paints.push_back(f.paint);
  if (el.fills.empty() && std::ranges::find(el.keys, "f") == el.keys.end())
    paints.push_back(doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{0, 0, 0}}});

  if (std::ranges::any_of(glyphs, [](const text::OutlineGlyph& g) { return g.slant != 0; }))
    warn("italic text (a synthesized slant, no italic faces bundled) exported as glyph outlines");

  const bool stroked = std::ranges::any_of(el.strokes, [](const doc::StrokeLayer& s) { return !s.off; });
  for (auto& [key, path] : glyph_paths(glyphs)) {
    if (path.is_empty()) continue;
    const Shape shape = Shape::path(path);
    if (key && *key < el.spans.size() && el.spans[*key].paint) {
      const doc::Span& span = el.spans[*key];
      double opacity = 1;
      if (span.opacity) opacity = num(*span.opacity, scope).value_or(1);
      opacity = std::isnan(opacity) ? 1 : std::clamp(opacity, 0.0, 1.0);
      fill(out, shape, *span.paint, scope, w, h, opacity);
    } else {
      for (const doc::Paint& p : paints) fill(out, shape, p, scope, w, h, 1);
    }
    if (stroked) strokes(out, el.strokes, shape, geom::StrokeSource{path, {}}, true, std::nullopt, w, h, scope);
  }
}

}  // namespace pelm::exporter::svg
