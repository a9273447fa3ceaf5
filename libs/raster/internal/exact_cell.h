// Internal: the exact coverage of one pixel from the edge pieces of its row. The filler's
// area accumulation is exact wherever a pixel holds at most two neighbouring winding numbers;
// pixels where edges that are not neighbours on a contour meet (crossings, overlapping
// subpaths, stroke pieces lying over each other) come here instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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

// Coverage 0 .. 255 of pixel `column` (fixed-point span column·256 .. column·256 + 256): the
// area where the winding number, counted from the left, satisfies `rule`. None when more than
// MAX_EXACT_CELL_PIECES pieces lie inside the pixel. `work` is increased by the effort spent,
// so callers can bound the total.
std::optional<uint8_t> exact_cell_coverage(std::span<const RowPiece> row, int32_t column,
                                           FillRule rule, uint64_t& work);

}  // namespace pelm::raster::internal
