/*
 * Turns a finished layout into tables of lines and glyph cells in make(), then answers caret,
 * selection and hit queries from those tables. caret(), selection_rects() and hit_line() speak
 * source offsets; they convert to display offsets with display_of() and back with source_of(),
 * since lines and cells are kept in display bytes. cell_stops() places the carets inside a cell,
 * and x_on_line(), selection_rects() and hit_line() share it so that their positions agree. make()
 * leaves at least one line, which the clamps to lines_.size() - 1 depend on.
 */
#include "text/edit/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/edit/grapheme.h"
#include "text/edit/utf8.h"

namespace pelm::text {

TextGeometry TextGeometry::make(const TextLayout& layout, std::string_view source,
                                doc::TextCase kase, double width) {
  TextGeometry g;
  g.map_ = CaseMap::make(source, kase);
  g.display_ = apply_case(source, kase);
  g.source_len_ = source.size();
  g.width_ = std::fmax(width, layout.width);
  const std::string_view display = g.display_;
  // Layout offsets are limited to the display text and moved back to a character start, so that
  // cells and lines never cut a character in two.
  auto clamp = [&](size_t v) { return floor_char(display, std::min(v, display.size())); };

  for (const LineBox& line : layout.lines) {
    size_t first = g.cells_.size();
    size_t end = std::min(line.end_glyph, layout.glyphs.size());
    for (size_t i = line.first_glyph; i < end; ++i) {
      const PlacedGlyph& gl = layout.glyphs[i];
      size_t s = clamp(gl.start), e = clamp(gl.end);
      // Taking the offset off again gives the cell's edge from the advance positions, so a glyph
      // drawn shifted does not shift the caret.
      double left = gl.x - gl.x_offset;
      double right = left + std::max(gl.advance, 0.0);
      // The first test keeps a cell from merging with one of the previous line. Glyphs of range
      // 0-1 at x 0 (8 wide) and x 8 (4 wide) become one cell from 0 to 12.
      if (g.cells_.size() > first && g.cells_.back().start == s && g.cells_.back().end == e) {
        g.cells_.back().left = std::min(g.cells_.back().left, left);
        g.cells_.back().right = std::max(g.cells_.back().right, right);
      } else {
        g.cells_.push_back(Cell{s, e, left, right, gl.x, gl.x_offset, gl.rtl});
      }
    }
    for (size_t c = first; c < g.cells_.size(); ++c)
      g.width_ = std::fmax(g.width_, g.cells_[c].right);
    g.lines_.push_back(GLine{clamp(line.start), clamp(line.end), first, g.cells_.size(), line.top,
                             line.height, line.baseline, line.x, line.rtl, false});
  }
  for (size_t i = 0; i + 1 < g.lines_.size(); ++i)
    g.lines_[i].soft = g.lines_[i + 1].start == g.lines_[i].end;

  if (g.lines_.empty()) {
    g.lines_.push_back(GLine{.x = layout.anchor_x});
    return g;
  }
  // A final line break gets an empty line of its own.
  const GLine last = g.lines_.back();
  std::string_view rest = display.substr(std::min(last.end, display.size()));
  bool trailing_break = rest == "\r\n";
  if (!rest.empty() && !trailing_break) {
    // The break must be all that is left after the last line. "\r\n" is two characters and would
    // fail this length test, hence its own check above.
    auto [c, n] = utf8::decode(rest, 0);
    trailing_break = n == rest.size() && is_paragraph_separator(c);
  }
  if (trailing_break) {
    double top = last.top + last.height;
    // The added line has no cells and starts and ends at the display's end. It copies the last
    // line's height and baseline distance: after a line at top 0, height 20, baseline 15 it gets
    // top 20 and baseline 35.
    g.lines_.push_back(GLine{.start = display.size(),
                             .end = display.size(),
                             .first_cell = g.cells_.size(),
                             .end_cell = g.cells_.size(),
                             .top = top,
                             .height = last.height,
                             .baseline = top + (last.baseline - last.top),
                             .x = layout.anchor_x});
  }
  return g;
}

size_t TextGeometry::display_of(size_t source) const {
  return map_.display_offset(std::min(source, source_len_));
}

size_t TextGeometry::source_of(size_t display) const {
  return std::min(map_.source_offset(display), source_len_);
}

// Binary search for the first line ending at or after d, which needs line ends in ascending order.
// An offset on a soft wrap therefore gives the upper line, and one past the last end gives the
// last line.
size_t TextGeometry::line_at_display(size_t d) const {
  auto it =
      std::partition_point(lines_.begin(), lines_.end(), [&](const GLine& l) { return l.end < d; });
  if (it == lines_.end()) return lines_.size() - 1;
  return static_cast<size_t>(it - lines_.begin());
}

size_t TextGeometry::line_of(size_t offset, bool upstream) const {
  size_t d = display_of(offset);
  size_t i = line_at_display(d);
  if (lines_[i].soft && !upstream && d == lines_[i].end && i + 1 < lines_.size()) ++i;
  return i;
}

Caret TextGeometry::caret(size_t offset, bool upstream) const {
  Caret c;
  c.offset = std::min(offset, source_len_);
  c.line = line_of(c.offset, upstream);
  auto [cell, x] = x_on_line(c.line, display_of(c.offset));
  if (cell) c.cell = std::pair{cells_[*cell].glyph_x, cells_[*cell].glyph_offset};
  const GLine& l = lines_[c.line];
  c.x = x;
  c.top = l.top;
  c.height = l.height;
  c.baseline = l.baseline;
  c.upstream = upstream;
  return c;
}

// Spreads the cell's width evenly over its graphemes, as a ligature has no inner positions of its
// own. "fi" in a cell from 0 to 20 gives (0, 0), (1, 10), (2, 20); right to left the x values run
// down from the right edge.
std::vector<std::pair<size_t, double>> TextGeometry::cell_stops(size_t index) const {
  const Cell& c = cells_[index];
  std::vector<std::pair<size_t, double>> stops;
  double lead = c.rtl ? c.right : c.left, trail = c.rtl ? c.left : c.right;
  std::vector<size_t> starts;
  if (c.start < c.end && c.end <= display_.size()) {
    std::string_view piece = std::string_view(display_).substr(c.start, c.end - c.start);
    for (size_t i = 0; i < piece.size(); i = grapheme_end(piece, i)) starts.push_back(c.start + i);
  }
  // A cell without usable text still gets two stops, so callers can take front() and walk over
  // pairs.
  if (starts.empty()) return {{c.start, lead}, {c.end, trail}};
  double w = c.right - c.left;
  double m = static_cast<double>(starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    double f = w * static_cast<double>(i) / m;
    stops.emplace_back(starts[i], c.rtl ? c.right - f : c.left + f);
  }
  stops.emplace_back(c.end, trail);
  return stops;
}

std::pair<std::optional<size_t>, double> TextGeometry::x_on_line(size_t line, size_t d) const {
  const GLine& l = lines_[std::min(line, lines_.size() - 1)];
  if (l.first_cell == l.end_cell) return {std::nullopt, l.x};
  for (size_t i = l.first_cell; i < l.end_cell; ++i) {
    const Cell& c = cells_[i];
    if (c.start <= d && d < c.end) {
      auto stops = cell_stops(i);
      double x = stops.front().second;
      // Searching from the back finds the last stop at or before d, so an offset inside a grapheme
      // stands at that grapheme's start.
      for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
        if (it->first <= d) {
          x = it->second;
          break;
        }
      }
      return {i, x};
    }
  }
  // No cell contains d, as at the end of a line. The cell ending closest before d is preferred and
  // its trailing edge used; only without one does the nearest following cell's leading edge serve.
  std::optional<size_t> before, after;
  for (size_t i = l.first_cell; i < l.end_cell; ++i) {
    const Cell& c = cells_[i];
    if (c.end <= d && (!before || c.end >= cells_[*before].end)) before = i;
    if (c.start >= d && (!after || c.start < cells_[*after].start)) after = i;
  }
  if (before) {
    const Cell& c = cells_[*before];
    return {before, c.rtl ? c.left : c.right};
  }
  // `after` has a value here: a cell that does not contain d either ends at or before it or starts
  // after it, and the line has at least one cell.
  const Cell& c = cells_[*after];
  return {after, c.rtl ? c.right : c.left};
}

std::vector<Rect> TextGeometry::selection_rects(size_t a, size_t b) const {
  size_t s = display_of(std::min(a, b)), e = display_of(std::max(a, b));
  std::vector<Rect> out;
  if (s >= e) return out;
  for (size_t li = 0; li < lines_.size(); ++li) {
    const GLine& l = lines_[li];
    if (l.start >= e) break;
    bool has_next = li + 1 < lines_.size();
    size_t next = has_next ? lines_[li + 1].start : display_.size();
    if (s >= std::max(l.end, next)) continue;
    std::vector<std::pair<double, double>> spans;
    for (size_t ci = l.first_cell; ci < l.end_cell; ++ci) {
      const Cell& c = cells_[ci];
      if (!(c.end > s && c.start < e)) continue;
      auto stops = cell_stops(ci);
      for (size_t k = 0; k + 1 < stops.size(); ++k) {
        auto [o1, x1] = stops[k];
        auto [o2, x2] = stops[k + 1];
        size_t p = std::min(o1, o2), q = std::max(o1, o2);
        if (p < q && p < e && q > s) spans.emplace_back(std::min(x1, x2), std::max(x1, x2));
      }
    }
    // The selection goes on past this line, so it is filled to the box edge on the side where the
    // line ends. Selecting 1 to 6 of "abc\ndef" in a box 50 wide gives 10-30 from the cells and
    // 30-50 from here, merged into 10-50.
    if (e > l.end && (has_next || next > l.end)) {
      double x = x_on_line(li, l.end).second;
      if (l.rtl) {
        spans.emplace_back(std::min(x, 0.0), x);
      } else {
        spans.emplace_back(x, std::max(width_, x));
      }
    }
    // Merging looks only at the previous span, so spans must be sorted by left edge. The small
    // tolerance closes gaps left by rounding; text of mixed direction can still leave several
    // rectangles on a line.
    std::sort(spans.begin(), spans.end(),
              [](const auto& p, const auto& q) { return p.first < q.first; });
    std::vector<std::pair<double, double>> merged;
    for (const auto& sp : spans) {
      if (!merged.empty() && sp.first <= merged.back().second + 1e-6) {
        merged.back().second = std::max(merged.back().second, sp.second);
      } else {
        merged.push_back(sp);
      }
    }
    for (const auto& [x0, x1] : merged)
      if (x1 > x0) out.push_back(Rect{x0, l.top, x1 - x0, l.height});
  }
  return out;
}

Rect TextGeometry::bounds_for_range(size_t a, size_t b) const {
  size_t lo = std::min(a, b), hi = std::max(a, b);
  std::vector<Rect> rects = lo == hi ? std::vector<Rect>{} : selection_rects(lo, hi);
  Caret start = caret(lo, false);
  if (rects.empty()) return Rect{start.x, start.top, 0, start.height};
  double y = rects.front().y, h = rects.front().h;
  double left = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  for (const Rect& r : rects) {
    // The exact comparison works because rectangles of one line copy the same `top`.
    if (r.y != y) continue;
    left = std::min(left, r.x);
    right = std::max(right, r.x + r.w);
  }
  // The end caret is asked for upstream so that a range ending at a soft wrap is measured on the
  // upper line, the one line_at_display() picks. When the range ends further down, the first
  // line's right edge is used.
  double end_x = line_at_display(display_of(hi)) == start.line ? caret(hi, true).x : right;
  double x0 = std::max(std::min(start.x, end_x), left);
  double x1 = std::min(std::max(start.x, end_x), right);
  return Rect{x0, y, std::max(x1 - x0, 0.0), h};
}

Hit TextGeometry::hit_line(size_t line, double x) const {
  size_t li = std::min(line, lines_.size() - 1);
  const GLine& l = lines_[li];
  if (l.first_cell == l.end_cell) {
    size_t off = source_of(l.start);
    return Hit{off, off, li, false};
  }
  constexpr double INF = std::numeric_limits<double>::infinity();
  double best = INF, min_lo = INF, max_hi = -INF;
  std::optional<std::pair<size_t, size_t>> kept;  // (offset, grapheme start), display
  size_t leftmost = l.start, rightmost = l.start;
  for (size_t ci = l.first_cell; ci < l.end_cell; ++ci) {
    auto stops = cell_stops(ci);
    for (size_t k = 0; k + 1 < stops.size(); ++k) {
      auto [o1, x1] = stops[k];
      auto [o2, x2] = stops[k + 1];
      double lo = std::min(x1, x2), hi = std::max(x1, x2);
      size_t start = std::min(o1, o2);
      // The distance is 0 inside a segment, and the strict comparison keeps the first of equally
      // near ones.
      double dist = x < lo ? lo - x : x > hi ? x - hi : 0;
      if (dist < best) {
        best = dist;
        size_t left_off = x1 <= x2 ? o1 : o2, right_off = x1 <= x2 ? o2 : o1;
        // The nearer half decides the offset. In the "fi" cell from 0 to 20, x 14 lies left of the
        // middle (15) of the second segment and gives offset 1, while x 16 gives 2.
        kept = {(x < lo || x < (lo + hi) * 0.5) ? left_off : right_off, start};
      }
      if (lo < min_lo) {
        min_lo = lo;
        leftmost = start;
      }
      if (hi > max_hi) {
        max_hi = hi;
        rightmost = start;
      }
    }
  }
  size_t off = l.start, start = l.start;
  // Beyond the outer edges the line's own start or end is taken instead of a cell's, swapped for
  // right-to-left lines, while `start` still names the outermost grapheme.
  if (x >= max_hi) {
    off = l.rtl ? l.start : l.end;
    start = rightmost;
  } else if (x <= min_lo) {
    off = l.rtl ? l.end : l.start;
    start = leftmost;
  } else if (kept) {
    std::tie(off, start) = *kept;
  }
  // Without the upstream flag, caret() would show a hit at a soft line's end on the next line.
  return Hit{source_of(off), source_of(start), li, l.soft && off == l.end};
}

size_t TextGeometry::line_start(size_t line) const {
  return source_of(lines_[std::min(line, lines_.size() - 1)].start);
}

std::pair<size_t, bool> TextGeometry::line_end(size_t line) const {
  const GLine& l = lines_[std::min(line, lines_.size() - 1)];
  return {source_of(l.end), l.soft};
}

}  // namespace pelm::text
