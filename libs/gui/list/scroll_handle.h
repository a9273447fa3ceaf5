// A scroll handle: the scroll position of one scrolling element, kept outside the frame so that
// the application can read and set it between frames (a menu level that keeps its position
// while it stays open). The element that tracks it (it needs an id) scrolls to the handle's
// position each frame; layout, the wheel and the scroll bar write the clamped position, the
// largest offset and the element's bounds back. Offsets are reported negated, as scroll
// positions are: scrolled 40 points down reads (0, −40). Copies share one position (so the
// setters are const: a handle is a reference to it).
//
//   ScrollHandle handle;                         // kept with the menu level
//   list.id("context-list").overflow_y_scroll().track_scroll(handle);
//   float d = -handle.offset().y;                // how far the list is scrolled down
//   handle.set_offset({0, 0});                   // back to the top from the next frame
#pragma once

#include <memory>

#include "gui/element/geometry.h"

namespace pelm::gui {

class ScrollHandle {
 public:
  ScrollHandle() : state_(std::make_shared<State>()) {}

  // The negated scroll offset: (0, −d) when the content is scrolled d points down.
  Point offset() const { return {-state_->scroll.x, -state_->scroll.y}; }
  // Sets the position (negated, as `offset` reports it); applied, clamped, from the next frame.
  void set_offset(Point offset) const;
  // The largest distance the content may scroll, as of the last frame.
  Size max_offset() const { return state_->max; }
  // The tracking element's bounds in the last frame.
  Bounds bounds() const { return state_->bounds; }

  // For the window: the distance scrolled (positive down and right) and what layout found.
  Point scroll() const { return state_->scroll; }
  void set_scroll(Point scroll) const { state_->scroll = scroll; }
  void set_layout(Point scroll, Size max, Bounds bounds) const;

  bool operator==(const ScrollHandle& o) const { return state_ == o.state_; }

 private:
  struct State {
    Point scroll;
    Size max;
    Bounds bounds;
  };
  std::shared_ptr<State> state_;
};

}  // namespace pelm::gui
