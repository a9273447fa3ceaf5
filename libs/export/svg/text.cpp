// Text: layouts shared by the bounds, the operands and the text writer; glyph outlines read once
// per face and glyph; text elements written as one outline path per paint group.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "export/svg/text_fx.h"
#include "export/svg/writer.h"
#include "render_soft/styles/tokens.h"
#include "render_soft/text/draw_text.h"
#include "text/edit/utf8.h"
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

bool combining(char32_t c) {
  return in(c, 0x300, 0x36F) || in(c, 0x483, 0x489) || in(c, 0x1AB0, 0x1AFF) || in(c, 0x1DC0, 0x1DFF) ||
         in(c, 0x20D0, 0x20FF) || in(c, 0xFE20, 0xFE2F);
}

// A character an XML document can hold as text (and that live text keeps).
bool writable(char32_t c) {
  return c == U'\t' || c == U'\n' || c == U'\r' ||
         (c >= 0x20 && c != 0xFFFE && c != 0xFFFF && !in(c, 0xD800, 0xDFFF) && c <= 0x10FFFF);
}

// Control characters the text engine shapes as the face's space glyph (line breaks are not
// shaped at all, so they are left out).
bool drawn_as_space(char32_t c) {
  return (c < 0x20 && c != U'\n' && c != U'\v' && c != U'\f' && c != U'\r') || (in(c, 0x7F, 0x9F) && c != 0x85);
}

void utf8_into(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::u32string decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [c, n] = text::utf8::decode(s, i);
    out += c;
    i += n;
  }
  return out;
}

void rect_into(geom::Path& path, const text::Decoration& d) {
  if (!(d.width > 0 && d.thickness > 0) || !std::isfinite(d.x + d.y + d.width + d.thickness)) return;
  path.move_to(d.x, d.y);
  path.line_to(d.x + d.width, d.y);
  path.line_to(d.x + d.width, d.y + d.thickness);
  path.line_to(d.x, d.y + d.thickness);
  path.close();
}

// The box every live text shape is measured by: each line grown by its size around its glyphs.
std::optional<Box> text_box(const text::TextLayout& layout) {
  std::optional<Box> box;
  for (const text::LineBox& line : layout.lines) {
    if (line.first_glyph >= line.end_glyph || line.end_glyph > layout.glyphs.size()) continue;
    double size = 0;
    for (size_t i = line.first_glyph; i < line.end_glyph; ++i) size = std::max(size, layout.glyphs[i].size);
    const double x = layout.glyphs[line.first_glyph].x;
    const double a = line.top, b = line.top + line.height;
    const Box one{x - 0.5 * size, std::min(a, b) - 1.4 * size, x + std::max(line.width, 0.0) + 0.6 * size,
                  std::max(a, b) + 0.7 * size};
    if (!std::ranges::all_of(one, [](double v) { return std::isfinite(v); })) continue;
    box = box ? Box{std::min((*box)[0], one[0]), std::min((*box)[1], one[1]), std::max((*box)[2], one[2]),
                    std::max((*box)[3], one[3])}
              : one;
  }
  return box;
}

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

void W::outline_into(geom::Path& path, const text::OutlineGlyph& g) {
  std::shared_ptr<const geom::Path> o = glyph_outline(g.face, g.glyph_id, g.weight);
  if (!o) return;
  // Scaled to pixels, flipped to y down, slanted and moved to the glyph's origin.
  const geom::Matrix m{g.scale, 0, g.scale * g.slant, -g.scale, g.x, g.y};
  if (std::ranges::all_of(m, [](double v) { return std::isfinite(v); })) path.push_path(o->transform(m));
}

std::map<std::optional<size_t>, geom::Path> W::glyph_paths(const std::vector<text::OutlineGlyph>& glyphs) {
  std::map<std::optional<size_t>, geom::Path> out;
  for (const text::OutlineGlyph& g : glyphs) {
    geom::Path& path = out[g.paint];
    outline_into(path, g);
    for (const text::Decoration& d : g.decorations) rect_into(path, d);
  }
  return out;
}

std::vector<std::optional<char32_t>> W::map_chars(const std::vector<text::OutlineGlyph>& glyphs,
                                                   const std::u32string& chars) {
  const text::fonts::Fonts& fonts = source.renderer.fonts();
  const size_t builtin = fonts.lib().bundled_count();
  const size_t n = chars.size();
  // The position of the first character from `start` drawn by glyph `g`, stepping over skippable
  // characters; none at the first character that neither matches nor may be skipped.
  // A tab or another control character within a line is drawn with the face's space glyph.
  size_t spaced = SIZE_MAX;  // the face whose space glyph `space_glyph` is
  std::optional<uint16_t> space_glyph;
  const auto search = [&](const text::OutlineGlyph& g, size_t start) -> std::optional<size_t> {
    const text::fonts::Face* face = fonts.face(g.face);
    if (!face) return std::nullopt;
    if (spaced != g.face) {
      spaced = g.face;
      space_glyph = face->glyph_for(U' ');
    }
    const bool space = space_glyph == g.glyph_id;
    for (size_t p = start; p < n; ++p) {
      if (face->glyph_for(chars[p]) == g.glyph_id || (space && drawn_as_space(chars[p]))) return p;
      if (!skippable(chars[p])) return std::nullopt;
    }
    return std::nullopt;
  };
  std::vector<std::optional<char32_t>> out(glyphs.size());
  size_t c = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const text::OutlineGlyph& g = glyphs[i];
    const text::fonts::Face* face = fonts.face(g.face);
    if (!face) continue;
    if (std::optional<size_t> p = search(g, c)) {
      // Of the characters drawn as a space, only a tab is written as itself.
      const char32_t ch = chars[*p];
      if (g.face < builtin && writable(ch) && (ch == U'\t' || !drawn_as_space(ch))) out[i] = ch;
      c = *p + 1;
      continue;
    }
    if (face->glyph_for(U'\u2026') == g.glyph_id) {
      out[i] = U'\u2026';
      c = n;
      continue;
    }
    // A ligature or other shaped glyph: find where the next glyph picks up.
    size_t q = c;
    while (q < n && skippable(chars[q])) ++q;
    size_t r = std::min(q + 1, n);
    while (r < n && combining(chars[r])) ++r;
    size_t next = r;
    if (i + 1 < glyphs.size() && !search(glyphs[i + 1], r)) {
      for (size_t p = q + 1; p < std::min(q + 8, n); ++p) {
        if (search(glyphs[i + 1], p)) {
          next = p;
          break;
        }
      }
    }
    c = next;
  }
  return out;
}

void W::text(std::string& out, const doc::Element& el, const Affine& world, const Scope& scope,
             double w, double h) {
  const auto* t = el.kind.get_if<K::Text>();
  if (!t) return;
  const auto laid = text_layout(el, *t->style, scope, w, h);
  // Glyph origins snap to whole output pixels, as the canvas places them at the output scale.
  const double k = std::isfinite(options.scale) && options.scale > 0 ? options.scale : 1;
  const text::Transform tr{k * world[0], k * world[1], k * world[2], k * world[3], k * world[4], k * world[5]};
  const std::vector<text::OutlineGlyph> glyphs =
      text::outline_glyphs(laid->layout, source.renderer.fonts(), el, tr);
  if (glyphs.empty()) return;
  if (soft::shows_missing_glyph(laid->layout)) warn(soft::MISSING_GLYPH_WARNING);

  // The element's paints: its fill layers that are on; black when fills were never given.
  std::vector<doc::Paint> paints;
  for (const doc::FillLayer& f : el.fills)
    if (!f.off) paints.push_back(f.paint);
  if (el.fills.empty() && std::ranges::find(el.keys, "f") == el.keys.end())
    paints.push_back(doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{0, 0, 0}}});

  if (std::ranges::any_of(glyphs, [](const text::OutlineGlyph& g) { return g.slant != 0; }))
    warn("italic text (a synthesized slant, no italic faces bundled) exported as glyph outlines");

  const bool stroked = std::ranges::any_of(el.strokes, [](const doc::StrokeLayer& s) { return !s.off; });
  const bool outlined = options.outline_text || std::ranges::any_of(glyphs, [](const text::OutlineGlyph& g) {
                          return g.slant != 0;
                        });
  std::map<std::optional<size_t>, Shape> shapes;
  std::map<std::optional<size_t>, geom::Path> paths;
  std::vector<std::optional<char32_t>> chars;
  if (outlined) {
    paths = glyph_paths(glyphs);
    for (auto& [key, path] : paths)
      if (!path.is_empty()) shapes.emplace(key, Shape::path(path));
  } else {
    chars = map_chars(glyphs, decode(laid->spec.text));
    shapes = live_text(glyphs, chars, text_box(laid->layout));
  }

  // Inner shadows and glows are measured on the ink the glyphs leave on document pixels.
  const auto inner = [](const doc::Paint& p) { return p.is<doc::Paint::InnerShadow>() || p.is<doc::Paint::InnerGlow>(); };
  std::optional<InkBoxes> ink;
  if (std::ranges::any_of(paints, inner) ||
      std::ranges::any_of(el.spans, [&](const doc::Span& sp) { return sp.paint && inner(*sp.paint); }))
    ink = ink_boxes(*this, laid->layout, el, world);

  std::map<std::optional<size_t>, std::vector<size_t>> groups;
  for (size_t i = 0; i < glyphs.size(); ++i) groups[glyphs[i].paint].push_back(i);
  for (const auto& [key, indices] : groups) {
    // A span of its own draws with its paint, or the element's, at its opacity.
    const doc::Span* span = key && *key < el.spans.size() ? &el.spans[*key] : nullptr;
    double opacity = 1;
    if (span && span->opacity) opacity = num(*span->opacity, scope).value_or(1);
    opacity = std::isnan(opacity) ? 1 : std::clamp(opacity, 0.0, 1.0);
    const std::span<const doc::Paint> own = span && span->paint ? std::span(&*span->paint, 1) : std::span(paints);
    if (const auto it = shapes.find(key); it != shapes.end()) {
      const Shape& shape = it->second;
      const size_t before = out.size();
      for (const doc::Paint& p : own) {
        if (ink && inner(p)) {
          const auto box = ink->boxes.find(key);
          text_inner_effect(*this, out, box == ink->boxes.end() ? std::nullopt : std::optional(box->second), p, shape,
                            scope, opacity);
        } else {
          fill(out, shape, p, scope, w, h, opacity);
        }
      }
      if (stroked) {
        if (outlined)
          strokes(out, el.strokes, shape, geom::StrokeSource{paths.at(key), {}}, true, std::nullopt, w, h, scope);
        else
          strokes(out, el.strokes, shape, std::nullopt, true, std::nullopt, w, h, scope);
      }
      // The faces its runs name are embedded only when the group was written at all.
      if (!outlined && out.size() > before)
        for (size_t i : indices)
          if (chars[i]) faces.insert(glyphs[i].face);
    }
    // Colour glyphs show as the canvas shows them: where the group paints at all.
    if (!own.empty()) colour_glyphs(*this, out, glyphs, indices, world, opacity);
  }
}

std::map<std::optional<size_t>, Shape> W::live_text(const std::vector<text::OutlineGlyph>& glyphs,
                                                     const std::vector<std::optional<char32_t>>& chars,
                                                     const std::optional<Box>& box) {
  const text::fonts::Fonts& fonts = source.renderer.fonts();
  std::map<std::optional<size_t>, std::vector<size_t>> groups;
  for (size_t i = 0; i < glyphs.size(); ++i) groups[glyphs[i].paint].push_back(i);
  std::map<std::optional<size_t>, Shape> out;
  for (const auto& [key, indices] : groups) {
    geom::Path outline;
    std::string body;
    for (size_t k = 0; k < indices.size();) {
      const text::OutlineGlyph& g = glyphs[indices[k]];
      if (!chars[indices[k]]) {
        outline_into(outline, g);
        for (const text::Decoration& d : g.decorations) rect_into(outline, d);
        ++k;
        continue;
      }
      std::string xs, text;
      size_t j = k;
      for (; j < indices.size(); ++j) {
        const text::OutlineGlyph& h = glyphs[indices[j]];
        if (j > k && (indices[j] != indices[j - 1] + 1 || !chars[indices[j]] || h.face != g.face ||
                      h.scale != g.scale || h.y != g.y))
          break;
        if (j > k) xs += ' ';
        xs += svg::num(h.x, 3);
        utf8_into(text, *chars[indices[j]]);
        for (const text::Decoration& d : h.decorations) rect_into(outline, d);
      }
      const text::fonts::Face* face = fonts.face(g.face);
      body += "<tspan x=\"" + xs + "\" y=\"" + svg::num(g.y, 3) + "\" font-size=\"" +
              svg::num(g.scale * (face ? face->units_per_em : 2048), 3) + "\" font-weight=\"" +
              std::to_string(face ? face->weight : 400) + "\">" + esc(text) + "</tspan>";
      k = j;
    }
    if (body.empty() && outline.is_empty()) continue;  // colour glyphs alone: their images only
    body += "</text>";
    Attrs attrs;
    attrs.set("xml:space", "preserve");
    attrs.set("font-family", "Inter");
    attrs.css("white-space", "pre");
    std::optional<std::string> d;
    if (!outline.is_empty()) d = path_d(outline);
    out.emplace(key, Shape(box, Shape::Text{std::move(attrs), std::move(body), std::move(d)}));
  }
  return out;
}

}  // namespace pelm::exporter::svg
