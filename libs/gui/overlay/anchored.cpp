#include "gui/overlay/anchored.h"

#include <algorithm>
#include <cmath>

namespace pelm::gui {
namespace {

// One axis: the start of a span of `len` placed at `start`, kept inside [margin, extent -
// margin]; a span that does not fit starts at the margin.
float snap_axis(float start, float len, float extent, float margin) {
  if (!std::isfinite(start)) start = margin;
  float hi = extent - margin - len;
  if (!(hi >= margin)) return margin;
  return std::clamp(start, margin, hi);
}

}  // namespace

Point anchored_origin(Point anchor, Corner corner, Size size, Size window, float margin) {
  float w = std::isfinite(size.w) ? std::max(0.0f, size.w) : 0;
  float h = std::isfinite(size.h) ? std::max(0.0f, size.h) : 0;
  float x = anchor.x, y = anchor.y;
  if (corner == Corner::TopRight || corner == Corner::BottomRight) x -= w;
  if (corner == Corner::BottomLeft || corner == Corner::BottomRight) y -= h;
  return {snap_axis(x, w, window.w, margin), snap_axis(y, h, window.h, margin)};
}

void DeferredLayer::defer(int priority, std::function<void()> fn) {
  items_.push_back({priority, seq_++, std::move(fn)});
}

void DeferredLayer::paint_all() {
  auto items = std::move(items_);
  items_.clear();
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.priority < b.priority; });
  for (Item& i : items)
    if (i.fn) i.fn();
}

void DeferredLayer::frame_presented() {
  auto fns = std::move(presented_);
  presented_.clear();
  for (auto& fn : fns)
    if (fn) fn();
}

}  // namespace pelm::gui
