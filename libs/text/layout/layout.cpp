/*
 * Turns a text spec into placed glyphs and line boxes. The entry point lays the text out once and,
 * when the clamp is exceeded, again on ever shorter copies that end in an ellipsis. Each pass cuts
 * the text into attribute runs at the span boundaries, has the shaping context shape them, then
 * walks the visual lines downwards to turn paragraph-relative glyphs into absolute ones. Automatic
 * line heights and baselines rest on the base font's metrics, even where a span uses another font.
 * Alignment into a box and the ink box work on a finished layout and need no fonts.
 */
#include "text/layout/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <string>

#include "text/edit/segment.h"
#include "text/edit/utf8.h"
#include "text/layout/emoji_runs.h"

namespace pelm::text {
namespace {

// Metrics per unit of font size: a is the ascent and k the ascent plus descent, so each must be
// multiplied by a size to give design units.
struct Base {
  fonts::Resolved font;
  double a = fonts::DEFAULT_ASCENT;
  double k = fonts::DEFAULT_ASCENT + fonts::DEFAULT_DESCENT;
};

Base base_font(fonts::Fonts& fonts, const TextSpec& spec) {
  Base b;
  b.font = fonts.resolve(spec.family, spec.weight, spec.italic);
  auto [a, d] = fonts.line_metrics(b.font);
  b.a = a;
  b.k = a + d;
  return b;
}

// Line height in design units for a font size (see the header of layout.h and the text spec's rules).
double line_height_for(const TextSpec& spec, double k, double s) {
  // An explicit factor wins over snapping, and the floor of 0.001 keeps the height positive.
  if (spec.line_height > 0) return std::max(spec.line_height * s, 0.001);
  if (spec.snap_line_height && std::isfinite(s) && s > 0 && std::isfinite(k) && k > 0) {
    // A tiny size can round to nothing: k = 1.2 at size 0.3 gives 0.36, which rounds to 0, so the
    // unrounded product below is used instead.
    double r = std::round(k * s);
    if (r > 0) return r;
  }
  return std::max(k * s, 0.001);
}

// Without wrapping there is no box to align in, so the anchor is 0 until align_lines moves it.
// Justified text (3) anchors at the left like 0.
double anchor_for(uint8_t align, bool wrapping, double width) {
  if (align == 2) return wrapping ? width : 0;
  if (align == 1) return wrapping ? width * 0.5 : 0;
  return 0;
}

// Steps back one whole code point at a time and returns the length that remains, 0 when everything
// before end is white space.
size_t trim_end_white_space(std::string_view s, size_t end) {
  while (end > 0) {
    size_t p = utf8::prev_start(s, end);
    if (!is_white_space(utf8::decode(s, p).c)) break;
    end = p;
  }
  return end;
}

}  // namespace

// Sweeps the pieces from left to right, so the boundaries must ascend. Ranges enter a max-heap of
// list indices once their start is reached, which puts the latest listed one on top. Only an
// expired top is removed: a range that ends before q cannot cover a later piece either, and one
// buried deeper does no harm until it surfaces.
std::vector<std::optional<size_t>> last_covering(std::span<const std::pair<size_t, size_t>> ranges,
                                                 std::span<const size_t> boundaries) {
  std::vector<std::optional<size_t>> out;
  if (boundaries.size() < 2) return out;
  std::vector<size_t> order(ranges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return ranges[x].first < ranges[y].first; });
  std::priority_queue<size_t> heap;
  size_t next = 0;
  for (size_t b = 0; b + 1 < boundaries.size(); ++b) {
    size_t p = boundaries[b], q = boundaries[b + 1];
    while (next < order.size() && ranges[order[next]].first <= p) heap.push(order[next++]);
    while (!heap.empty() && ranges[heap.top()].second < q) heap.pop();
    // Pieces without a range get an entry too, so the result can be indexed by the piece's left
    // boundary.
    out.push_back(heap.empty() ? std::nullopt : std::optional<size_t>(heap.top()));
  }
  return out;
}

// Reads neither spec.text nor spec.clamp, which lets layout pass a shortened copy. Span offsets
// are clamped to the given text: with 5 kept bytes and a 3-byte ellipsis, a span ending at 20 ends
// at 8 and so styles the ellipsis too.
TextLayout layout_raw(fonts::Fonts& fonts, const TextSpec& spec, std::string_view text, bool wrap,
                      double width) {
  Base base = base_font(fonts, spec);
  const double a = base.a, k = base.k;
  // An infinite, NaN, zero or negative width turns wrapping off, for the anchor as well as for the
  // breaks.
  bool wrapping = wrap && std::isfinite(width) && width > 0;
  TextLayout out;
  out.anchor_x = anchor_for(spec.align, wrapping, width);

  if (text.empty()) {
    double lh = line_height_for(spec, k, spec.size);
    out.lines.push_back(LineBox{.top = 0,
                                .height = lh,
                                .baseline = a * spec.size + (lh - k * spec.size) * 0.5,
                                .x = out.anchor_x});
    out.height = lh;
    return out;
  }

  // Span fonts.
  std::vector<std::optional<fonts::Resolved>> span_fonts(spec.spans.size());
  // A span that changes neither family, weight nor slant keeps an empty entry and falls back to
  // the base font. A span can add italics but cannot remove the spec's own.
  for (size_t i = 0; i < spec.spans.size(); ++i) {
    const SpanRun& s = spec.spans[i];
    if (s.family || s.weight || s.italic) {
      span_fonts[i] = fonts.resolve(s.family ? s.family : spec.family,
                                    s.weight.value_or(spec.weight), s.italic || spec.italic);
    }
  }
  auto style_of = [](const fonts::Resolved& r) {
    return r.italic ? fonts::FontStyle::Italic : fonts::FontStyle::Normal;
  };

  shape::Attrs defaults;
  defaults.family = *base.font.family;
  defaults.weight = base.font.weight;
  defaults.style = style_of(base.font);
  defaults.font_size = spec.size;
  defaults.line_height = line_height_for(spec, k, spec.size);
  // Spacing is handed over relative to the font size, so 2 units at size 16 become 0.125. Spans
  // therefore divide by their own size below.
  if (spec.letter_spacing != 0) defaults.letter_spacing = spec.letter_spacing / spec.size;

  // Pieces between span boundaries, each with the last span that covers it.
  std::vector<std::pair<size_t, size_t>> ranges;
  // Starting with both ends of the text makes the pieces cover all of it even without spans.
  // Sorting and removing duplicates gives the ascending boundaries that last_covering needs, and a
  // span whose end is not past its start covers no piece.
  std::vector<size_t> bounds{0, text.size()};
  for (const auto& s : spec.spans) {
    size_t st = floor_char(text, std::min(s.start, text.size()));
    size_t en = floor_char(text, std::min(s.end, text.size()));
    ranges.emplace_back(st, en);
    bounds.push_back(st);
    bounds.push_back(en);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  auto cover = last_covering(ranges, bounds);
  std::vector<shape::AttrsRun> runs;
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    size_t p = bounds[b], q = bounds[b + 1];
    if (p >= q) continue;
    if (!cover[b]) {
      runs.push_back({p, q, defaults});
      continue;
    }
    size_t si = *cover[b];
    const SpanRun& s = spec.spans[si];
    double size = s.size.value_or(spec.size);
    const fonts::Resolved& f = span_fonts[si] ? *span_fonts[si] : base.font;
    shape::Attrs at = defaults;
    at.font_size = size;
    at.style = f.italic ? fonts::FontStyle::Italic : defaults.style;
    // The height follows the span's size but keeps the base font's k, so a span in another family
    // of the same size does not change it.
    at.line_height = line_height_for(spec, k, size);
    double ls = s.letter_spacing.value_or(spec.letter_spacing);
    if (ls != 0) at.letter_spacing = ls / size;
    at.weight = f.weight;
    at.family = *f.family;
    // Shifted by one so that 0 can mean "no span" when the glyphs are read back.
    at.metadata = si + 1;
    runs.push_back({p, q, std::move(at)});
  }
  runs = split_emoji_runs(fonts, text, std::move(runs));

  // The shaping context stays taken until the glyphs are read out of its reused buffers.
  auto ctx = fonts.font_system();
  shape::LayoutRequest req;
  req.text = text;
  req.runs = runs;
  req.defaults = &defaults;
  req.wrap = wrapping ? shape::Wrap::WordOrGlyph : shape::Wrap::None;
  req.width = wrapping ? std::max(width, 0.0) : std::numeric_limits<double>::infinity();
  req.align = spec.align == 1   ? shape::Align::Center
              : spec.align == 2 ? shape::Align::Right
              : spec.align == 3 ? shape::Align::Justified
                                : shape::Align::Left;
  const shape::BufferLayout& buffer = ctx->layout(req);
  if (fonts.count_layout()) ctx->trim_cache(4);
  out.glyphs.reserve(buffer.glyphs.size());
  out.lines.reserve(buffer.lines.size());

  auto paras = shape::paragraph_ranges(text);
  const fonts::Library& lib = fonts.lib();
  double y = 0;
  size_t prev_paragraph = std::numeric_limits<size_t>::max();
  std::optional<fonts::FaceId> last_font;  // the face of the previous glyph, looked up once
  uint16_t last_weight = 0;
  size_t last_index = 0;
  const fonts::Face* last_face = nullptr;
  for (const shape::VisualLine& vl : buffer.lines) {
    double s = 0;
    std::span<const shape::LayoutGlyph> vl_glyphs(buffer.glyphs.data() + vl.first_glyph,
                                                  vl.end_glyph - vl.first_glyph);
    for (const auto& g : vl_glyphs) s = std::max(s, g.font_size);
    // A line without glyphs has no size of its own and takes the spec's.
    if (s <= 0) s = spec.size;
    size_t ps = text.size(), pe = text.size();
    if (vl.paragraph < paras.size()) std::tie(ps, pe) = paras[vl.paragraph];
    // The space left over beside ascent and descent is split evenly above and below. With a = 1, k
    // = 1.2, size 10 and height 15, the baseline lies (15 - 12) / 2 + 10 = 11.5 below the top.
    double baseline = y + (vl.line_height - k * s) * 0.5 + a * s;

    LineBox line;
    line.top = y;
    line.height = vl.line_height;
    line.baseline = baseline;
    line.first_glyph = out.glyphs.size();
    line.width = vl.width;
    line.rtl = vl.rtl;
    size_t min_start = std::numeric_limits<size_t>::max();
    size_t max_end = ps;
    double min_pen = std::numeric_limits<double>::infinity();
    for (const auto& g : vl_glyphs) {
      if (!(last_font && *last_font == g.font_id && last_weight == g.weight)) {
        last_font = g.font_id;
        last_weight = g.weight;
        // A font id that the library does not know falls back to the face nearest in weight.
        last_index = lib.face_of(g.font_id).value_or(fonts.nearest_face(g.weight));
        last_face = lib.face(last_index);
      }
      std::optional<size_t> face_index = last_index;
      const fonts::Face* face = last_face;
      const SpanRun* span = g.metadata > 0 && g.metadata - 1 < spec.spans.size()
                                ? &spec.spans[g.metadata - 1]
                                : nullptr;
      const fonts::Resolved& run_font =
          span && span_fonts[g.metadata - 1] ? *span_fonts[g.metadata - 1] : base.font;

      PlacedGlyph pg;
      pg.span = span ? std::optional<size_t>(span->span) : std::nullopt;
      pg.face = *face_index;
      // A glyph from a fallback family keeps the face its run asked for here, while face names the
      // one that shaped it.
      pg.run_face = face && *face->family == *run_font.family ? *face_index : run_font.face;
      // The slant is synthesised only when italics are wanted and the face is not italic itself; a
      // null face counts as upright.
      if (spec.italic) {
        pg.slant = face ? !face->italic : true;
      } else {
        pg.slant = span && span->italic && (face ? !face->italic : true);
      }
      pg.underline = spec.underline || (span && span->underline);
      pg.strike = spec.strike || (span && span->strike);
      pg.color = face && face->color && face->is_color_glyph(g.glyph_id);
      pg.size = g.font_size;
      // Offsets come per unit of font size. The vertical one is subtracted because y grows
      // downwards: 0.25 at size 16 raises the glyph by 4 units.
      pg.x = g.x + g.font_size * g.x_offset;
      pg.y = baseline + g.y - g.font_size * g.y_offset;
      pg.baseline = baseline;
      pg.advance = g.w;
      pg.x_offset = g.font_size * g.x_offset;
      // Shaped offsets count from the paragraph's start, so ps makes them offsets into the whole
      // text.
      pg.start = g.start + ps;
      pg.end = g.end + ps;
      pg.glyph_id = g.glyph_id;
      pg.weight = g.weight;
      pg.rtl = g.level % 2 == 1;
      // Taken over all glyphs instead of the first and last, so the order in which a
      // mixed-direction line lists them does not matter.
      min_start = std::min(min_start, pg.start);
      max_end = std::max(max_end, pg.end);
      min_pen = std::min(min_pen, g.x);
      out.glyphs.push_back(pg);
    }
    line.end_glyph = out.glyphs.size();
    line.glyph_end = max_end;
    line.start = ps;
    // Every line first gets its paragraph's end, and a following line of the same paragraph cuts
    // it back to its own start. For "hello world" broken at the space, the first end moves from 11
    // to 6. The max keeps starts from running backwards.
    if (!out.lines.empty() && prev_paragraph == vl.paragraph) {
      LineBox& prev = out.lines.back();
      size_t from = line.end_glyph > line.first_glyph ? min_start : prev.glyph_end;
      line.start = std::max(prev.start, from);
      prev.end = line.start;
      // A line ended by a line separator (or a vertical tab or form feed) ends before it, as a
      // paragraph's last line ends before its separator: the break is hard for carets and hits.
      if (prev.end > prev.start) {
        // In "ab", U+2028, "cd" the separator fills bytes 2 to 4, so the first line's end moves
        // from 5 to 2 while the next line still starts at 5.
        const size_t sep = utf8::prev_start(text, prev.end);
        const char32_t c = utf8::decode(text, sep).c;
        if (sep >= prev.start && (c == 0x2028 || c == 0x0B || c == 0x0C)) prev.end = sep;
      }
    }
    line.end = std::max(pe, line.start);
    line.x = std::isfinite(min_pen) ? min_pen : out.anchor_x;
    out.width = std::max(out.width, line.width);
    y += vl.line_height;
    out.lines.push_back(line);
    prev_paragraph = vl.paragraph;
  }
  out.height = y;
  // Callers may read the first line unconditionally, so a buffer without lines yields the same box
  // as empty text.
  if (out.lines.empty()) {
    double lh = line_height_for(spec, k, spec.size);
    out.lines.push_back(LineBox{
        .height = lh, .baseline = a * spec.size + (lh - k * spec.size) * 0.5, .x = out.anchor_x});
    out.height = lh;
  }
  return out;
}

TextLayout layout(fonts::Fonts& fonts, const TextSpec& spec, bool wrap, double width) {
  TextLayout first = layout_raw(fonts, spec, spec.text, wrap, width);
  // A clamp of 0 means no clamp.
  if (!spec.clamp || *spec.clamp == 0 || first.lines.size() <= *spec.clamp) return first;
  size_t n = *spec.clamp;
  // Nothing past the last permitted line can stay, so the search starts at that line's end.
  size_t cut = floor_char(spec.text, std::min(first.lines[n - 1].glyph_end, spec.text.size()));
  std::string kept = spec.text.substr(0, trim_end_white_space(spec.text, cut));
  while (true) {
    std::string shortened = kept + "\u2026";
    TextLayout l = layout_raw(fonts, spec, shortened, wrap, width);
    // Each pass drops at least one code point, so the loop ends. At worst the lone ellipsis is
    // returned, whatever its line count.
    if (l.lines.size() <= n || kept.empty()) return l;
    kept.resize(utf8::prev_start(kept, kept.size()));
    // Dropping the last letter of "alpha b" leaves a trailing space; trimming it gives "alpha", so
    // the ellipsis follows a letter.
    kept.resize(trim_end_white_space(kept, kept.size()));
  }
}

std::optional<double> auto_line_height(fonts::Fonts& fonts, const TextSpec& spec) {
  Base base = base_font(fonts, spec);
  if (!std::isfinite(base.k) || base.k <= 0 || !std::isfinite(spec.size) || spec.size <= 0)
    return std::nullopt;
  double r = std::round(base.k * spec.size);
  // At k = 1.2 and size 0.4 the product 0.48 rounds to 0, which is no usable height.
  if (r <= 0) return std::nullopt;
  return r / spec.size;
}

// Shifts are computed from line widths and added to the current positions, so a second call would
// move everything again.
void TextLayout::align_lines(uint8_t align, double box_width) {
  double factor = align == 1 ? 0.5 : align == 2 ? 1.0 : 0.0;
  if (factor == 0) return;
  // fmax ignores a NaN operand, so a NaN box width falls back to the layout's own.
  double box = std::fmax(box_width, width);
  if (!std::isfinite(box)) return;
  anchor_x += factor * box;
  for (auto& line : lines) {
    double shift = factor * (box - line.width);
    if (std::abs(shift) < 1e-9) continue;
    line.x += shift;
    for (size_t g = line.first_glyph; g < line.end_glyph && g < glyphs.size(); ++g)
      glyphs[g].x += shift;
  }
}

// Pads each glyph in proportion to its size. Both y and the baseline count, so a raised or lowered
// glyph widens the box instead of shifting it, and a negative advance does not shrink it.
std::optional<InkBox> TextLayout::ink_bounds(std::span<const PlacedGlyph> glyphs) {
  if (glyphs.empty()) return std::nullopt;
  InkBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const auto& g : glyphs) {
    box[0] = std::min(box[0], g.x - 0.5 * g.size);
    box[1] = std::min(box[1], std::min(g.y, g.baseline) - 1.4 * g.size);
    box[2] = std::max(box[2], g.x + std::max(g.advance, 0.0) + 0.6 * g.size);
    box[3] = std::max(box[3], std::max(g.y, g.baseline) + 0.7 * g.size);
  }
  return box;
}

}  // namespace pelm::text
