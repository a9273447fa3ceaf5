// Caret and selection geometry of a laid-out text element: where the caret stands for a text
// offset, which rectangles a selection covers, which offset lies under the pointer, and where
// visual lines start and end. Built from a finished `TextLayout` (after alignment and vertical
// placement in the box, so coordinates are box coordinates) each time the edited element is
// laid out.
//
//   TextGeometry geo = TextGeometry::make(layout, style.content, kase, box_width);
//   Caret c = geo.caret(offset, /*upstream=*/false);          // x, top, height of its line
//   for (const Rect& r : geo.selection_rects(a, b)) draw(r);
//   Hit h = geo.hit_line(line_under_pointer, x);               // h.offset, h.upstream
//
// Offsets given and returned are byte offsets of the source text (the element's content
// before its case transform); the layout is of the display text and the geometry maps between
// the two. Incoming offsets are clamped to the source; line indices to the last line. A final
// line break gets an empty line of its own, so a caret after it stands below the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/text_style.h"
#include "text/edit/case_map.h"
#include "text/edit/segment.h"
#include "text/layout/layout.h"

namespace pelm::text {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A visual line: its display byte range and cells, box and start x.
struct GLine {
  size_t start = 0, end = 0;
  size_t first_cell = 0, end_cell = 0;
  double top = 0, height = 0, baseline = 0;
  double x = 0;  // where a caret on an empty line stands
  bool rtl = false;
  bool soft = false;  // wraps into the next line (no line break consumed)
};

// One cluster: glyphs with the same text range merged.
struct Cell {
  size_t start = 0, end = 0;  // display bytes
  double left = 0, right = 0;
  double glyph_x = 0, glyph_offset = 0;  // x and x offset of the cluster's first glyph
  bool rtl = false;
};

struct Caret {
  std::optional<std::pair<double, double>> cell;  // glyph x and offset of the measured cell
  size_t offset = 0;                              // source offset after clamping
  size_t line = 0;
  double x = 0, top = 0, height = 0, baseline = 0;
  bool upstream = false;
};

struct Hit {
  size_t offset = 0;  // the caret offset nearest to the point
  size_t start = 0;   // the start of the grapheme under the point
  size_t line = 0;
  bool upstream = false;  // the offset ends a soft-wrapped line: keep the caret on this line
};

class TextGeometry {
 public:
  // The geometry of `layout`, made from the display text of `source` under `kase`, in a box at
  // least `width` wide.
  static TextGeometry make(const TextLayout& layout, std::string_view source, doc::TextCase kase,
                           double width);

  // The line of an offset. A caret exactly at a soft wrap belongs to the next line unless
  // `upstream` asks for the end of the upper one.
  size_t line_of(size_t offset, bool upstream) const;
  Caret caret(size_t offset, bool upstream) const;
  // The rectangles of the selection between two offsets (either order); a selection running
  // over a line break reaches the box's edge.
  std::vector<Rect> selection_rects(size_t a, size_t b) const;
  // One rectangle for a range, on its first line (for the input method's candidate window).
  Rect bounds_for_range(size_t a, size_t b) const;
  // Hit test at x on one line (the caller picks the line from the pointer's y).
  Hit hit_line(size_t line, double x) const;
  size_t line_start(size_t line) const;
  // The end of a line and whether it wraps softly into the next.
  std::pair<size_t, bool> line_end(size_t line) const;

  // The cell (index) and x of a display offset on a line.
  std::pair<std::optional<size_t>, double> x_on_line(size_t line, size_t display) const;
  // Caret stops of a cell: (display offset, x) at each grapheme start, then the cell's end.
  std::vector<std::pair<size_t, double>> cell_stops(size_t cell) const;

  const std::vector<GLine>& lines() const { return lines_; }
  const std::vector<Cell>& cells() const { return cells_; }
  const std::string& display() const { return display_; }
  size_t source_len() const { return source_len_; }
  double width() const { return width_; }

  size_t display_of(size_t source) const;
  size_t source_of(size_t display) const;

 private:
  size_t line_at_display(size_t d) const;

  std::string display_;
  CaseMap map_;
  std::vector<GLine> lines_;
  std::vector<Cell> cells_;
  size_t source_len_ = 0;
  double width_ = 0;
};

}  // namespace pelm::text
