// Points and rectangles of the interface, in points (logical pixels) as 32-bit floats, with
// the origin at the window's top-left corner and y growing downwards.
//
//   Bounds card{16, 14, 280, 400};
//   bool inside = card.contains({20, 20});        // left and top edges inclusive
//   Bounds visible = card.intersect(window_bounds);
#pragma once

#include <algorithm>

namespace pelm::gui {

struct Point {
  float x = 0;
  float y = 0;

  bool operator==(const Point&) const = default;
};

struct Size {
  float w = 0;
  float h = 0;

  bool operator==(const Size&) const = default;
};

struct Bounds {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;

  float right() const { return x + w; }
  float bottom() const { return y + h; }
  Point center() const { return {x + w / 2, y + h / 2}; }
  bool empty() const { return !(w > 0 && h > 0); }
  // Left and top edges inclusive, right and bottom exclusive.
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
  // The common part; empty rectangles come out with zero width or height.
  Bounds intersect(const Bounds& o) const {
    float l = std::max(x, o.x), t = std::max(y, o.y);
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {l, t, std::max(r - l, 0.0f), std::max(b - t, 0.0f)};
  }
  Bounds offset(float dx, float dy) const { return {x + dx, y + dy, w, h}; }
  Bounds inset(float d) const {
    return {x + d, y + d, std::max(w - 2 * d, 0.0f), std::max(h - 2 * d, 0.0f)};
  }

  bool operator==(const Bounds&) const = default;
};

// Corner radii, clockwise from the top-left.
struct Corners {
  float top_left = 0;
  float top_right = 0;
  float bottom_right = 0;
  float bottom_left = 0;

  static Corners all(float r) { return {r, r, r, r}; }
  bool any() const { return top_left > 0 || top_right > 0 || bottom_right > 0 || bottom_left > 0; }
  bool operator==(const Corners&) const = default;
};

// A corner of a box, for anchoring a floating element at a point.
enum class Corner : unsigned char { TopLeft, TopRight, BottomLeft, BottomRight };

// Widths of the four sides, in the usual order.
struct Edges {
  float top = 0;
  float right = 0;
  float bottom = 0;
  float left = 0;

  static Edges all(float v) { return {v, v, v, v}; }
  bool any() const { return top > 0 || right > 0 || bottom > 0 || left > 0; }
  bool operator==(const Edges&) const = default;
};

}  // namespace pelm::gui
