// The dasher: cuts a path into the "on" pieces of a dash pattern, ready for the stroker.
//
//   using namespace pelm::raster;
//   std::expected<Dash, DashError> pattern = Dash::make({6, 3}, /*offset=*/0);
//   if (!pattern) { log(dash_error_message(pattern.error())); return; }
//   if (dash_count_estimate(path, *pattern) >= MAX_DASH_COUNT) { /* draw it solid */ }
//   std::optional<Path> dashed = dash(path, *pattern, /*res_scale=*/1.0f);
//   std::optional<Path> outline = dashed ? stroke(*dashed, style, 1.0f) : std::nullopt;
//
// Each subpath starts the pattern afresh at the offset. On a closed subpath a dash running over
// the start point is one piece (so it gets a join there, not two caps); a closed subpath that is
// "on" all round stays closed. An "on" interval of length 0 gives a zero-length piece, which
// round or square caps draw as a dot.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "raster/path.h"

namespace pelm::raster {

// A path that would need this many dashes or more is refused by `dash` (too many to draw);
// callers draw it solid instead.
inline constexpr double MAX_DASH_COUNT = 900000.0;

enum class DashError : uint8_t { Empty, OddCount, Negative, NotFinite, AllZero };

// The user sentence for a refused pattern, e.g. "a dash pattern needs an even number of
// intervals".
std::string_view dash_error_message(DashError error);

// A valid dash pattern: an even number of intervals (on, off, on, off, …), each at least 0 and
// not all 0, and a finite offset into the pattern (negative offsets count back from the end).
class Dash {
 public:
  //   Dash::make({4, 2}, 1)  -> a pattern;   Dash::make({4}, 0) -> DashError::OddCount
  static std::expected<Dash, DashError> make(std::vector<float> intervals, float offset = 0.0f);

  std::span<const float> intervals() const { return intervals_; }
  float offset() const { return offset_; }
  // The sum of the intervals, always positive and finite.
  double period() const { return period_; }

 private:
  Dash(std::vector<float> intervals, float offset, double period)
      : intervals_(std::move(intervals)), offset_(offset), period_(period) {}

  std::vector<float> intervals_;
  float offset_;
  double period_;
};

// How many dashes dashing `path` makes, roughly: the path's length (lines exactly, curves by 16
// chords, each close by the distance back to its subpath's start) times half the number of
// intervals, divided by the period.
double dash_count_estimate(const Path& path, const Dash& pattern);

// The "on" pieces of `path` under `pattern`, curves flattened for `res_scale` as the stroker
// would. None when nothing is on, or when the estimate reaches MAX_DASH_COUNT.
std::optional<Path> dash(const Path& path, const Dash& pattern, float res_scale = 1.0f);

}  // namespace pelm::raster
