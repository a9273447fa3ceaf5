// Small geometric values shared by the whole rasteriser: a point in 32-bit floats, a float
// rectangle (the bounds of a path) and a half-open rectangle of whole pixels (windows, masks).
//
//   pelm::raster::Point p{10.5f, 3.0f};
//   pelm::raster::IntRect win{0, 0, 640, 480};
//   pelm::raster::IntRect part = win.intersect({600, 400, 700, 500});  // {600, 400, 640, 480}
//   if (!part.is_empty()) { ... part.width() ... }
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace pelm::raster {

// A point or a vector in path space. Paths only ever hold finite points.
struct Point {
  float x = 0.0f;
  float y = 0.0f;

  friend bool operator==(const Point&, const Point&) = default;
};

// An axis-aligned box in floats, `left <= right` and `top <= bottom`, all finite.
struct Rect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;

  float width() const { return right - left; }
  float height() const { return bottom - top; }

  // The box spanned by the corners; none when a coordinate is not finite or the box is inverted.
  //   Rect::from_ltrb(0, 0, 10, 5)  -> a 10 x 5 box;   Rect::from_ltrb(0, 0, -1, 5) -> none
  static std::optional<Rect> from_ltrb(float left, float top, float right, float bottom);

  friend bool operator==(const Rect&, const Rect&) = default;
};

// A half-open rectangle of device pixels: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
// A rectangle with x1 <= x0 or y1 <= y0 is empty.
struct IntRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;

  bool is_empty() const { return x1 <= x0 || y1 <= y0; }
  // Sizes are 64-bit so that no pair of 32-bit corners can overflow them; 0 when empty.
  int64_t width() const { return is_empty() ? 0 : int64_t{x1} - x0; }
  int64_t height() const { return is_empty() ? 0 : int64_t{y1} - y0; }

  // The common part of two rectangles (possibly empty).
  IntRect intersect(const IntRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  // True when `o` lies entirely inside this rectangle (an empty `o` lies inside anything).
  bool contains(const IntRect& o) const {
    return o.is_empty() || (o.x0 >= x0 && o.y0 >= y0 && o.x1 <= x1 && o.y1 <= y1);
  }

  friend bool operator==(const IntRect&, const IntRect&) = default;
};

}  // namespace pelm::raster
