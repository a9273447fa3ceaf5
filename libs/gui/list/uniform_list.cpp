/*
 * Turns a scroll state and a row count into a half-open range of rows by arithmetic alone. The
 * state's floats all pass through sane before use, and both the range and the scroll target are
 * clamped with max_offset, so they agree on where the list ends.
 */
#include "gui/list/uniform_list.h"

#include <algorithm>
#include <cmath>

namespace pelm::gui {
namespace {

float sane(float v) {
  // NaN, infinity and negative values become 0, so the clamps and casts below get finite input.
  return std::isfinite(v) && v > 0 ? v : 0;
}

}  // namespace

float max_offset(const UniformListState& s, size_t count) {
  // Computed in double because float is exact for whole numbers only up to 16,777,216, and a
  // million rows of 24 already reach 24,000,000.
  double total = static_cast<double>(sane(s.row_height)) * static_cast<double>(count);
  return static_cast<float>(std::max(0.0, total - sane(s.viewport)));
}

UniformRange visible_rows(const UniformListState& s, size_t count) {
  float h = sane(s.row_height);
  if (h <= 0 || count == 0) return {};
  double offset = std::clamp<double>(sane(s.offset), 0, max_offset(s, count));
  double top = std::max(0.0, offset - sane(s.overdraw));
  double bottom = offset + sane(s.viewport) + sane(s.overdraw);
  // With row height 24, viewport 400, offset 100 and no overdraw, rows 4 to 20 are built and
  // first_top is 96 - 100 = -4.
  auto first =
      static_cast<size_t>(std::min<double>(std::floor(top / h), static_cast<double>(count)));
  auto last =
      static_cast<size_t>(std::min<double>(std::ceil(bottom / h), static_cast<double>(count)));
  return {first, std::max(first, last),
          static_cast<float>(static_cast<double>(first) * h - offset)};
}

float scroll_offset_to_show(const UniformListState& s, size_t count, size_t index,
                            ScrollStrategy strategy) {
  double h = sane(s.row_height), view = sane(s.viewport);
  // An index past the end means the last row.
  double top = h * static_cast<double>(std::min(index, count ? count - 1 : 0));
  double offset = sane(s.offset), target = offset;
  switch (strategy) {
    case ScrollStrategy::Top:
      target = top;
      break;
    case ScrollStrategy::Center:
      target = top - (view - h) / 2;
      break;
    case ScrollStrategy::Nearest:
      if (top < offset)
        target = top;
      else if (top + h > offset + view)
        target = top + h - view;
      break;
  }
  return static_cast<float>(std::clamp<double>(target, 0, max_offset(s, count)));
}

size_t build_visible_rows(const UniformListState& s, size_t count,
                          const std::function<void(size_t, float)>& build) {
  UniformRange r = visible_rows(s, count);
  float top = r.first_top;
  for (size_t i = r.first; i < r.last; ++i, top += sane(s.row_height)) build(i, top);
  return r.last - r.first;
}

}  // namespace pelm::gui
