// A bounded count of the crossings between the edges of closed contours, asked before the
// fill tessellator (which resolves every crossing before it emits anything and cannot be
// stopped) is given a path.
//
//   CrossingVerdict v = check_crossings(contours, cancel);
//   if (v == CrossingVerdict::TooMany) { /* empty mesh */ }
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/mesh/internal/contours.h"

namespace pelm::engine::internal {

enum class CrossingVerdict { Fine, TooMany, Cancelled };

struct CrossingCount {
  CrossingVerdict verdict = CrossingVerdict::Fine;
  uint64_t crossings = 0;  // proper crossings found (up to the point the check stopped)
};

// Counts proper crossings of the contour edges with a sweep along the longer axis. Answers
// TooMany past `max_crossings` or when the pair tests pass 64 × edges + 2^22; polls `cancel`
// every 4096 pair tests.
CrossingCount check_crossings(const std::vector<Contour32>& contours,
                              const std::function<bool()>& cancel, uint64_t max_crossings);

}  // namespace pelm::engine::internal
