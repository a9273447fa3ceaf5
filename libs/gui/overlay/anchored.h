// Floating elements: a card anchored at a window point by one of its corners and snapped inside
// the window with a margin; deferred paints drawn after everything else in priority order; and
// callbacks run once the frame is presented.
//
//   Point at = anchored_origin({300, 40}, Corner::TopRight, {220, 160}, window_size);
//   DeferredLayer layer;
//   layer.defer(1, [&] { paint_popover(at); });
//   layer.paint_all();                       // after the frame's own paint
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gui/element/geometry.h"

namespace pelm::gui {

inline constexpr float kAnchorMargin = 8;

// The top-left of a card of `size` whose `corner` sits at `anchor`, moved inside the window with
// `margin` on every side; a card larger than the window is pinned to the top-left margin.
Point anchored_origin(Point anchor, Corner corner, Size size, Size window,
                      float margin = kAnchorMargin);

class DeferredLayer {
 public:
  // Paints `fn` after the frame, above lower priorities and earlier deferrals of the same one.
  void defer(int priority, std::function<void()> fn);
  // Runs the deferred paints in order and empties the layer.
  void paint_all();
  size_t size() const { return items_.size(); }

  // Runs `fn` once the next frame is presented.
  void on_presented(std::function<void()> fn) { presented_.push_back(std::move(fn)); }
  void frame_presented();

 private:
  struct Item {
    int priority;
    uint64_t seq;
    std::function<void()> fn;
  };
  std::vector<Item> items_;
  uint64_t seq_ = 0;
  std::vector<std::function<void()>> presented_;
};

}  // namespace pelm::gui
