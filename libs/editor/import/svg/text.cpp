/*
 * Lays out SVG text with the text engine and turns simple texts into editable text elements. The
 * layout side gives the SVG reader positioned glyphs, their outlines and decoration rectangles,
 * carrying one pen across a text's spans and chunks. The element side reads that stored layout
 * afterwards, so the text must have been laid out first. It lays the element's own style out again
 * and places the box so that its first glyph lands where the SVG's did. Both take their fonts from
 * the import context, and a text that does not fit a plain element is answered with nullopt.
 */
#include "editor/import/svg/text.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "editor/import/svg/paint.h"
#include "text/layout/device_text.h"
#include "text/layout/element_spec.h"
#include "text/layout/layout.h"
#include "text/shape/glyph_raster.h"

namespace pelm::editor::import {
namespace {

// The family the text engine is asked for: a named family as written, a generic one by the
// database's default name for it.
std::optional<std::string> family_of(const svg::Font& font, const text::fonts::FontDb& db) {
  // Just the first family of the list is asked for; the names after it are not tried here.
  if (font.families.empty()) return std::nullopt;
  const svg::FontFamily& f = font.families.front();
  const text::fonts::GenericFamilies& g = db.generic();
  switch (f.generic) {
    case svg::GenericFamily::None:
      return f.name;
    case svg::GenericFamily::Serif:
      return g.serif;
    case svg::GenericFamily::SansSerif:
      return g.sans_serif;
    case svg::GenericFamily::Cursive:
      return g.cursive;
    case svg::GenericFamily::Fantasy:
      return g.fantasy;
    case svg::GenericFamily::Monospace:
      return g.monospace;
  }
  return std::nullopt;
}

// Points are stored apart from verbs, so their number and order must match: one for a move or
// line, two for a quad, three for a cubic, none for a close. Control points come before the end
// point.
svg::PathData path_data_of(const raster::Path& path) {
  svg::PathData out;
  for (const raster::Segment& s : path.segments()) {
    if (const auto* m = std::get_if<raster::MoveTo>(&s)) {
      out.verbs.push_back(svg::Verb::Move);
      out.points.push_back({m->to.x, m->to.y});
    } else if (const auto* l = std::get_if<raster::LineTo>(&s)) {
      out.verbs.push_back(svg::Verb::Line);
      out.points.push_back({l->to.x, l->to.y});
    } else if (const auto* q = std::get_if<raster::QuadTo>(&s)) {
      out.verbs.push_back(svg::Verb::Quad);
      out.points.push_back({q->control.x, q->control.y});
      out.points.push_back({q->to.x, q->to.y});
    } else if (const auto* c = std::get_if<raster::CubicTo>(&s)) {
      out.verbs.push_back(svg::Verb::Cubic);
      out.points.push_back({c->control1.x, c->control1.y});
      out.points.push_back({c->control2.x, c->control2.y});
      out.points.push_back({c->to.x, c->to.y});
    } else {
      out.verbs.push_back(svg::Verb::Close);
    }
  }
  return out;
}

// Appends to the path, so several decorations of a span can share it. (x, y) is the top left
// corner, with y growing downwards.
void push_rect(svg::PathData& d, float x, float y, float w, float h) {
  d.verbs.insert(d.verbs.end(), {svg::Verb::Move, svg::Verb::Line, svg::Verb::Line, svg::Verb::Line,
                                 svg::Verb::Close});
  d.points.insert(d.points.end(), {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// True for the second and later bytes of a UTF-8 sequence, so counting the other bytes counts
// characters: é is C3 A9, and A9 is the continuation.
bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// One span laid out at the pen; the pen moves on by the span's advance.
svg::LaidOutSpan lay_out_span(text::fonts::Fonts& fonts, const svg::Text& node, size_t ci,
                              size_t si, float& pen_x, float& pen_y, size_t& char_index) {
  const svg::TextChunk& chunk = node.chunks[ci];
  const svg::TextSpan& span = chunk.spans[si];
  svg::LaidOutSpan out{ci, si, {}, {}};
  // Clamping end to the text and then start to end keeps substr in range; a reversed span comes
  // out empty.
  const size_t end = std::min(span.end, chunk.text.size());
  const size_t start = std::min(span.start, end);
  text::TextSpec spec;
  spec.text = chunk.text.substr(start, end - start);
  spec.family = family_of(span.font, fonts.lib().db());
  spec.size = span.font_size;
  spec.weight = span.font.weight;
  spec.italic = span.font.style != svg::FontStyle::Normal;
  spec.letter_spacing = span.letter_spacing;
  const text::TextLayout laid = text::layout(fonts, spec, false, 0);
  // The engine measures y from the top of its box, while the SVG pen sits on the baseline, so the
  // baseline is subtracted from each glyph's y.
  const double baseline = laid.lines.empty() ? 0 : laid.lines.front().baseline;
  // Per-character shifts move every glyph from their character on.
  float shift_x = 0, shift_y = 0;
  // Bytes of this span already passed. char_index counts characters over the whole text node
  // instead, because dx and dy are indexed that way.
  size_t counted = 0;
  for (const text::PlacedGlyph& g : laid.glyphs) {
    // Takes in the shifts of the characters up to and including the one this glyph starts at. With
    // dx = {0, 5} and the text "ab", a stays put and b moves by 5. Characters merged into an
    // earlier glyph pass their shift to the next one.
    while (counted <= g.start && start + counted < end) {
      if (!is_continuation(chunk.text[start + counted])) {
        if (char_index < node.dx.size()) shift_x += node.dx[char_index];
        if (char_index < node.dy.size()) shift_y += node.dy[char_index];
        ++char_index;
      }
      ++counted;
    }
    svg::PositionedGlyph pg;
    const auto& entries = fonts.lib().entries();
    // Stores the face's database id, not its index in the entries, since `simple` looks the face
    // up by id later.
    pg.face = g.face < entries.size() ? entries[g.face].id : 0;
    pg.glyph = g.glyph_id;
    // Glyph starts count from the span; the cluster counts from the start of the chunk's text.
    pg.cluster = start + g.start;
    const float gx = pen_x + shift_x + static_cast<float>(g.x);
    const float gy = pen_y + shift_y + static_cast<float>(g.y - baseline);
    pg.transform = svg::Transform::translate(gx, gy);
    text::OutlineGlyph og;
    og.face = g.face;
    og.size = g.size;
    const text::fonts::Face* face = fonts.face(g.face);
    // Font units to text size: 16 over 2048 units per em gives 0.0078125.
    og.scale = g.size / (face ? face->units_per_em : 2048.0);
    og.slant = g.slant ? text::shape::SYNTHETIC_SLANT : 0;
    og.glyph_id = g.glyph_id;
    og.weight = g.weight;
    // A glyph without an outline is kept with an empty path, so its place in the glyph list is not
    // lost.
    if (auto outline = text::outline_path(fonts, og)) pg.outline = path_data_of(*outline);
    out.glyphs.push_back(std::move(pg));
  }
  // Characters after the last glyph's start must still be counted, or the next span would read dx
  // and dy entries belonging to this one.
  while (start + counted < end) {
    if (!is_continuation(chunk.text[start + counted])) ++char_index;
    ++counted;
  }
  const auto width = static_cast<float>(laid.width);
  const float size = span.font_size;
  // The first glyph's face sets the decoration metrics for the whole span. They are fractions of
  // the font size, measured upwards from the baseline; the fallbacks serve a span without glyphs.
  const text::fonts::Face* face = laid.glyphs.empty() ? nullptr : fonts.face(laid.glyphs[0].face);
  const float u_pos = face ? static_cast<float>(face->underline_position) : -0.1f;
  const float u_th = face ? static_cast<float>(face->underline_thickness) : 0.05f;
  const float s_pos = face ? static_cast<float>(face->strikeout_position) : 0.3f;
  const float s_th = face ? static_cast<float>(face->strikeout_thickness) : 0.05f;
  const float asc = face ? static_cast<float>(face->ascent) : 0.9f;
  // The position is the middle of the line, so half the thickness is added to find its top. With
  // the fallbacks at size 20 the top lies 1.5 below the baseline and the line is 1 thick.
  if (span.decoration.underline)
    push_rect(out.decorations, pen_x, pen_y - (u_pos + u_th / 2) * size, width, u_th * size);
  if (span.decoration.overline)
    push_rect(out.decorations, pen_x, pen_y - asc * size, width, u_th * size);
  if (span.decoration.line_through)
    push_rect(out.decorations, pen_x, pen_y - (s_pos + s_th / 2) * size, width, s_th * size);
  // Moved after the decorations, which start at the old pen. The shifts gathered in this span
  // carry over to the next.
  pen_x += width + shift_x;
  pen_y += shift_y;
  return out;
}

// Works in three steps whose order matters: place the spans, move each chunk for its anchor, then
// rotate. Until the last step the glyph transforms are plain translations.
std::vector<svg::LaidOutSpan> lay_out_all(text::fonts::Fonts& fonts, const svg::Text& node) {
  std::vector<svg::LaidOutSpan> out;
  float pen_x = 0, pen_y = 0;
  size_t char_index = 0;
  for (size_t ci = 0; ci < node.chunks.size(); ++ci) {
    const svg::TextChunk& chunk = node.chunks[ci];
    // A chunk without its own x or y goes on from where the previous one ended.
    pen_x = chunk.x.value_or(pen_x);
    pen_y = chunk.y.value_or(pen_y);
    const float chunk_start = pen_x;
    const size_t first = out.size();
    for (size_t si = 0; si < chunk.spans.size(); ++si) {
      out.push_back(lay_out_span(fonts, node, ci, si, pen_x, pen_y, char_index));
    }
    // The anchor moves the whole chunk by its advance.
    const float width = pen_x - chunk_start;
    // For a chunk starting at x = 100 with an advance of 40, Middle moves it by -20, so it runs
    // from 80 to 120.
    const float move = chunk.anchor == svg::TextAnchor::Middle ? -width / 2
                       : chunk.anchor == svg::TextAnchor::End  ? -width
                                                               : 0.0f;
    if (move != 0) {
      for (size_t i = first; i < out.size(); ++i) {
        for (svg::PositionedGlyph& g : out[i].glyphs) g.transform.e += move;
        for (size_t p = 0; p < out[i].decorations.points.size(); ++p)
          out[i].decorations.points[p].x += move;
      }
      // The pen follows the move, so a following chunk without its own x starts at the moved end.
      pen_x += move;
    }
  }
  // Rotations turn each glyph about its origin; the last value holds for the rest.
  if (!node.rotate.empty()) {
    size_t k = 0;
    for (svg::LaidOutSpan& s : out) {
      for (svg::PositionedGlyph& g : s.glyphs) {
        const float deg = node.rotate[std::min(k++, node.rotate.size() - 1)];
        const double rad = static_cast<double>(deg) * std::numbers::pi / 180.0;
        const auto cs = static_cast<float>(std::cos(rad)), sn = static_cast<float>(std::sin(rad));
        // The rotation acts on the outline before the translation does, so the glyph's origin in e
        // and f stays where it was.
        g.transform = g.transform.pre_concat(svg::Transform{cs, sn, -sn, cs, 0, 0});
      }
    }
  }
  return out;
}

// Unicode scalar values, cut after `n`; `cut` tells whether anything was left out.
std::string first_chars(const std::string& s, size_t n, bool& cut) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (is_continuation(s[i])) continue;
    // Stops at the first byte of character n + 1, so no UTF-8 sequence is split and a text of
    // exactly n characters counts as uncut.
    if (count == n) {
      cut = true;
      return s.substr(0, i);
    }
    ++count;
  }
  cut = false;
  return s;
}

// Accepts a span if it has none of the tested features that `simple` does not carry into the
// element. Underline and strike-through are not tested because the element's style has both.
bool is_simple_span(const svg::TextSpan& span) {
  const bool shifted = std::any_of(
      span.baseline_shift.begin(), span.baseline_shift.end(),
      [](const svg::BaselineShift& b) { return b.kind != svg::BaselineShift::Kind::Baseline; });
  return span.visible && !span.stroke && !span.small_caps && !shifted && span.word_spacing == 0 &&
         !span.text_length && !span.decoration.overline &&
         span.dominant_baseline == svg::DominantBaseline::Auto &&
         span.alignment_baseline == svg::AlignmentBaseline::Auto &&
         span.font.stretch == svg::FontStretch::Normal;
}

// True for an empty list as well, so a text without shifts or rotations passes.
bool all_zero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0; });
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Prefers the SVG id, then the trimmed text cut to 40 characters, then "Text" for blank content.
std::string name_of(const svg::Text& node, const std::string& content) {
  if (!node.id.empty()) return node.id;
  const char* ws = " \t\n\r\f\v";
  const size_t b = content.find_first_not_of(ws);
  if (b == std::string::npos) return "Text";
  const size_t e = content.find_last_not_of(ws);
  bool cut = false;
  std::string name = first_chars(content.substr(b, e - b + 1), 40, cut);
  return name.empty() ? "Text" : name;
}

// Besides ruling texts out, this sets up what `simple` relies on without checking: one chunk with
// one span, a named first family and a fill.
bool simple_shape(const svg::Text& node) {
  if (node.chunks.size() != 1 || node.chunks[0].spans.size() != 1) return false;
  if (!all_zero(node.dx) || !all_zero(node.dy) || !all_zero(node.rotate)) return false;
  const svg::TextChunk& chunk = node.chunks[0];
  const svg::TextSpan& span = chunk.spans[0];
  // The element takes the chunk's whole text as its content, so the span has to cover it.
  if (span.start != 0 || span.end != chunk.text.size()) return false;
  if (!is_simple_span(span)) return false;
  if (!std::holds_alternative<svg::LinearFlow>(chunk.flow)) return false;
  if (node.writing_mode != svg::WritingMode::LeftToRight ||
      node.direction != svg::Direction::LeftToRight) {
    return false;
  }
  // A line break could spread the text over several lines, while `simple` aligns by the first
  // line's baseline.
  if (chunk.text.find('\n') != std::string::npos) return false;
  if (span.font.families.empty() || span.font.families[0].generic != svg::GenericFamily::None) {
    return false;
  }
  return span.fill.has_value();
}

}  // namespace

std::shared_ptr<const text::fonts::FontDb> shared_font_database() {
  static std::once_flag once;
  static std::shared_ptr<const text::fonts::Library> lib;
  // The system fonts are loaded at the first call, and concurrent callers wait for it. If loading
  // throws, the next call tries again.
  std::call_once(once, [] { lib = text::fonts::Fonts::system().lib_ptr(); });
  // The returned pointer addresses the database inside the library but shares ownership of the
  // library, which keeps the database alive.
  return std::shared_ptr<const text::fonts::FontDb>(lib, &lib->db());
}

std::vector<svg::LaidOutSpan> EngineTextLayout::lay_out(const svg::Text& text) const {
  // A failure anywhere gives up the whole text, including spans already laid out.
  try {
    return lay_out_all(cx_->font_set(), text);
  } catch (...) {
    return {};  // the reader's interface must not throw; the text keeps no glyphs
  }
}

namespace lettering {

// Joins the chunks without a separator and keeps 24 characters, adding an ellipsis if something
// was left out.
std::string excerpt(const svg::Text& text) {
  std::string all;
  for (const svg::TextChunk& c : text.chunks) all += c.text;
  bool cut = false;
  std::string out = first_chars(all, 24, cut);
  if (cut) out += "\u2026";
  return out;
}

// Every nullopt means the text cannot be shown as one plain text element. The result carries the
// unrotated box; a rotation is stored on the element and turns it about the box's centre.
std::optional<geometry::Piece> simple(const svg::Text& node, const Affine& t, Cx& cx) {
  if (!simple_shape(node)) return std::nullopt;
  const Frame frame = Frame::of(t);
  // Refuses mirrored and flattened transforms, whose determinant is negative or zero. The font
  // size is scaled by one number, so the frame must also be a similarity.
  if (!(t[0] * t[3] - t[1] * t[2] > 0) || !frame.similar) return std::nullopt;
  if (node.laid_out.empty() || node.laid_out[0].glyphs.empty()) return std::nullopt;
  const svg::TextSpan& span = node.chunks[0].spans[0];
  text::fonts::Fonts& fonts = cx.font_set();

  std::string family = span.font.families[0].name;
  const svg::PositionedGlyph& first = node.laid_out[0].glyphs[0];
  if (const text::fonts::FaceRecord* rec = fonts.lib().db().get(first.face)) {
    // If the face that drew the first glyph belongs to another family than the one asked for, the
    // element names the face's family. A difference in ASCII case alone keeps the SVG's spelling.
    if (!rec->families.empty() && !equal_ignoring_ascii_case(rec->families[0].name, family)) {
      family = rec->families[0].name;
    }
  }
  // The first glyph's origin after the transform: the point the element's own first glyph has to
  // hit.
  const geom::Pt g{t[0] * first.transform.e + t[2] * first.transform.f + t[4],
                   t[1] * first.transform.e + t[3] * first.transform.f + t[5]};

  doc::TextStyle style;
  style.content = node.chunks[0].text;
  style.family = doc::Bound<std::string>(family);
  style.size = doc::Bound<double>(round_to(frame.scale * span.font_size, 4));
  style.weight = doc::Weight::Numeric{doc::Bound<uint16_t>(span.font.weight)};
  style.italic = span.font.style != svg::FontStyle::Normal;
  style.underline = span.decoration.underline.has_value();
  style.strike = span.decoration.line_through.has_value();
  if (span.letter_spacing != 0) {
    style.letter_spacing = doc::Bound<double>(round_to(frame.scale * span.letter_spacing, 4));
  }
  doc::Element e(cx.take_id(), doc::ElementKind(doc::ElementKind::Text{style}));
  e.name = name_of(node, style.content);

  // Measured from the finished style, whose size is rounded and whose family may have changed, so
  // the box fits the element and not the SVG's layout.
  const text::TextSpec spec = text::text_spec(e, style, text::plain_number, text::no_named_weight);
  const text::TextLayout laid = text::layout(fonts, spec, false, 0);
  if (laid.lines.empty() || laid.glyphs.empty()) return std::nullopt;
  const double w = laid.width, h = laid.height;
  const geom::Pt p{laid.glyphs[0].x, laid.lines[0].baseline};
  const geom::Pt c{w / 2, h / 2};

  const double theta = frame.angle;
  const std::optional<Affine> inv = inverse(t);
  if (!inv) return std::nullopt;
  const double rad = theta * std::numbers::pi / 180.0;
  const double cs = std::cos(rad), sn = std::sin(rad);
  auto rot = [&](geom::Pt v) { return geom::Pt{cs * v.x - sn * v.y, sn * v.x + cs * v.y}; };
  // A local point p of a box turned about its centre c lands at pos + c + R(p - c). Setting that
  // equal to g gives pos. Without rotation it is g - p: g = (50, 80) and p = (0, 12) give (50,
  // 68).
  const geom::Pt pos = g - c - rot(p - c);

  // Local q -> T⁻¹(pos + c + R(q − c)).
  const Affine& iv = *inv;
  PaintFrame pf;
  // The paint is given in the text's user space, before the transform, so the frame leads back
  // there through the inverse. The columns of m are the images of the box's x and y axes.
  pf.m = {iv[0] * cs + iv[2] * sn, iv[1] * cs + iv[3] * sn, -iv[0] * sn + iv[2] * cs,
          -iv[1] * sn + iv[3] * cs};
  // Where the box's local corner (0, 0) lands after the turn; the inverse then takes it to user
  // space as the frame's origin.
  const geom::Pt at = pos + c - rot(c);
  pf.o = {iv[0] * at.x + iv[2] * at.y + iv[4], iv[1] * at.x + iv[3] * at.y + iv[5]};
  pf.w = w;
  pf.h = h;
  std::optional<doc::Paint> fill =
      paint::convert(span.fill->paint, pf, cx.warnings, span.fill->opacity);
  // A fill that gives no document paint, such as a pattern, rules out the text element too.
  if (!fill) return std::nullopt;
  e.fills.push_back(doc::FillLayer{.id = cx.take_id(), .paint = std::move(*fill)});
  if (theta != 0) e.rare.mut().rotation = theta;
  return geometry::Piece{std::move(e), Box4{pos.x, pos.y, w, h}};
}

}  // namespace lettering
}  // namespace pelm::editor::import
