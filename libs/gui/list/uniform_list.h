// Lists of equal rows: which rows a frame builds (only those that show, plus overdraw) and how
// far to scroll to bring a row into view. A list of a million rows costs what its visible rows
// cost.
//
//   UniformListState s{.viewport = 400, .row_height = 24};
//   UniformRange r = visible_rows(s, 1'000'000);     // rows r.first … r.last - 1
//   s.offset = scroll_offset_to_show(s, 1'000'000, 5000, ScrollStrategy::Nearest);
#pragma once

#include <cstddef>
#include <functional>

namespace pelm::gui {

enum class ScrollStrategy : unsigned char { Top, Center, Nearest };

struct UniformListState {
  float viewport = 0;    // visible height in points
  float row_height = 0;  // every row's height
  float offset = 0;      // scrolled distance from the top, ≥ 0
  float overdraw = 0;    // extra points built above and below the viewport
};

struct UniformRange {
  size_t first = 0;
  size_t last = 0;  // one past the last row built
  // The top of row `first` relative to the viewport's top.
  float first_top = 0;
};

// The largest offset for `count` rows.
float max_offset(const UniformListState& s, size_t count);
// The rows a frame builds at the state's offset (clamped).
UniformRange visible_rows(const UniformListState& s, size_t count);
// The offset that shows row `index` with the strategy: Top puts it at the top, Center in the
// middle, Nearest moves as little as possible (not at all when it shows already).
float scroll_offset_to_show(const UniformListState& s, size_t count, size_t index,
                            ScrollStrategy strategy);
// Calls `build(row, top)` for every row of `visible_rows`; answers how many were built.
size_t build_visible_rows(const UniformListState& s, size_t count,
                          const std::function<void(size_t, float)>& build);

}  // namespace pelm::gui
