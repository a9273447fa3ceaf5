// Internal: exact pixel coverage from the edge pieces of a row. The filler's area accumulation
// is exact wherever a pixel holds at most two neighbouring winding numbers; pixels where edges
// that are not neighbours on a contour meet (crossings, overlapping subpaths, stroke pieces
// lying over each other) are computed here instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/fill.h"

namespace pelm::raster::internal {

// An edge piece inside one pixel row, in fixed point (1/256 pixel): x across the window,
// y from the row's top (0 .. 256), ya < yb. `dir` is +1 or -1.
struct RowPiece {
  int32_t xa;
  int32_t ya;
  int32_t xb;
  int32_t yb;
  int32_t dir;
};

// More pieces than this inside one pixel are not resolved (the search for their crossings
// grows with the square of their number).
inline constexpr size_t MAX_EXACT_CELL_PIECES = 256;

// Sweeps one row from left to right, answering the coverage of the pixels asked for.
// Buffers are kept between rows.
class ExactRow {
 public:
  // Starts a row with all of its pieces.
  void reset(std::span<const RowPiece> pieces);

  // Coverage 0 .. 255 of pixel `column` (fixed-point span column·256 .. column·256 + 256): the
  // area where the winding number, counted from the left, satisfies `rule`. Columns must come
  // in increasing order. None when more than MAX_EXACT_CELL_PIECES pieces lie inside the pixel.
  // `work` grows by the effort spent, so callers can bound the total.
  std::optional<uint8_t> coverage(int32_t column, FillRule rule, uint64_t& work);

 private:
  struct Seg {  // a piece clipped to the pixel, y0 < y1
    double x0, y0, x1, y1;
    int dir;
    double x_at(double y) const { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); }
  };
  struct Event {  // from height y down, the winding from the left changes by delta
    double y;
    int delta;
  };
  struct Active {
    double xm, xt, xb;
    int dir;
  };

  // Adds a piece of winding `dir` over heights y0 .. y1 to `base` and `events`.
  static void add_span(int& base, std::vector<Event>& events, double y0, double y1, int dir);

  std::span<const RowPiece> pieces_;
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> by_max_;  // piece indices by their right end
  std::vector<uint32_t> by_min_;  // piece indices by their left end
  size_t next_left_ = 0;          // by_max_ position: pieces before it lie left of the pixel
  size_t next_open_ = 0;          // by_min_ position: pieces before it start left of its end
  int base_ = 0;                  // winding from the left at the row's top
  std::vector<Event> left_;       // changes of that winding down the row, sorted, none zero
  std::vector<uint32_t> open_;    // pieces that may reach into the pixel
  std::vector<Seg> segs_;
  std::vector<Event> events_;
  std::vector<double> ys_;
  std::vector<Active> active_;
};

}  // namespace pelm::raster::internal
