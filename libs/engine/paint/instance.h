// The paint part of a GPU instance record: the fields a glass pane writes (`write_instance`) and
// the draw-list instance embeds. The layout is what the GPU reads: three four-component vectors,
// 48 bytes, little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelm::engine {

struct InstancePaint {
  std::array<float, 4> inner{};
  std::array<float, 4> inner_radii{};
  std::array<uint32_t, 4> paint{};

  friend bool operator==(const InstancePaint&, const InstancePaint&) = default;
};
static_assert(sizeof(InstancePaint) == 48);
static_assert(offsetof(InstancePaint, inner_radii) == 16 && offsetof(InstancePaint, paint) == 32);

// `paint.x` of a glass pane.
inline constexpr uint32_t PAINT_GLASS = 3;

}  // namespace pelm::engine
