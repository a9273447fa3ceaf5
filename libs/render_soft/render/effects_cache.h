// Working memory of effects and strokes held against the render's memory limit, and the cache
// of inner shadows and inner glows that lives beside one shape's fill cache.
//
//   std::optional<LiveCharge> held;
//   if (!charge(&cx, warnings, bytes, held)) return;   // past the limit: warned, not drawn
//   ...                                                // given back when `held` goes
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "raster/fill.h"
#include "raster/geometry.h"
#include "raster/path.h"
#include "render_soft/render/cx.h"
#include "render_soft/render/warnings.h"
#include "render_soft/surface/surface.h"

namespace pelm::soft {

// Charges `bytes` of a plane to the render's memory limit into `out`; false (with the limit's
// warning) when refused. Without a render only the single plane is checked against the limit.
bool charge(Cx* cx, Warnings& warnings, uint64_t bytes, std::optional<LiveCharge>& out);

// What identifies one inner effect of one shape; compared field by field for exact equality.
struct InnerKey {
  const raster::Path* path = nullptr;
  raster::FillRule rule = raster::FillRule::NonZero;
  std::array<int32_t, 4> rect{};
  double dx = 0;
  double dy = 0;
  double sigma = 0;
  double spread = 0;
  double alpha = 0;
  std::array<uint8_t, 4> color{};

  friend bool operator==(const InnerKey&, const InnerKey&) = default;
};

// Inner effects already drawn for one shape: scanned from the front, appended on a miss,
// never evicted; dropped with the fill cache it belongs to.
struct InnerCache {
  struct Entry {
    InnerKey key;
    std::shared_ptr<const Surface> surface;
    std::optional<LiveCharge> charge;
  };
  std::vector<Entry> entries;
  // The render whose memory limit the cached surfaces count against (none: checked alone).
  Cx* cx = nullptr;
  // Test counters: lookups answered from the list and surfaces made.
  uint32_t hits = 0;
  uint32_t misses = 0;

  // The cached surface of `key`, counting a hit; null on a miss.
  std::shared_ptr<const Surface> find(const InnerKey& key);
};

}  // namespace pelm::soft
