// Checks shared by the plane effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelm::soft::internal {

// True when the plane has a size and the slice holds at least w × h values.
inline bool plane_ok(std::span<const float> plane, uint32_t w, uint32_t h) {
  return w > 0 && h > 0 && plane.size() / w >= h;
}

inline size_t plane_size(uint32_t w, uint32_t h) {
  return size_t{w} * size_t{h};
}

}  // namespace pelm::soft::internal
