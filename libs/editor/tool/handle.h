// The eight resize handles of a box, numbered clockwise from the top-left corner, with each
// handle's point on the box (as fractions of width and height) and its outward direction.
//
//   Handle h = Handle::BottomRight;
//   auto [fx, fy] = handle_point(h);   // (1, 1)
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace pelm::editor::transform {

enum class Handle : uint8_t {
  TopLeft,
  Top,
  TopRight,
  Right,
  BottomRight,
  Bottom,
  BottomLeft,
  Left,
};

// The handle's point as fractions (fx, fy) of the box's width and height.
inline std::pair<double, double> handle_point(Handle h) {
  static constexpr std::array<std::pair<double, double>, 8> POINTS{
      {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}}};
  return POINTS[static_cast<size_t>(h) & 7];
}

// The local outward direction (not normalised): (−1, −1) for the top-left corner, (0, −1) for
// the top edge, ...
inline std::pair<double, double> handle_outward(Handle h) {
  static constexpr std::array<std::pair<double, double>, 8> OUT{
      {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};
  return OUT[static_cast<size_t>(h) & 7];
}

}  // namespace pelm::editor::transform
