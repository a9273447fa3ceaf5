#include "raster/dash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "raster/stroke.h"
#include "raster/testing/test_support.h"

namespace pelm::raster {
namespace {

using testing::coverage_area;
using testing::filled;

Path line(float length) {
  PathBuilder b;
  b.move_to(10, 20);
  b.line_to(10 + length, 20);
  return *b.finish();
}

Path square(float side) {
  PathBuilder b;
  b.move_to(10, 10);
  b.line_to(10 + side, 10);
  b.line_to(10 + side, 10 + side);
  b.line_to(10, 10 + side);
  b.close();
  return *b.finish();
}

int subpaths(const Path& p) {
  int n = 0;
  for (Verb v : p.verbs()) n += v == Verb::Move;
  return n;
}

// Area of the dashes stroked 2 wide with butt caps: twice their total length.
double dashed_area(const Path& p, std::vector<float> intervals, float offset) {
  const std::optional<Path> d = dash(p, *Dash::make(std::move(intervals), offset));
  Stroke style;
  style.width = 2;
  return coverage_area(filled(*stroke(*d, style), 140, 140));
}

TEST(Dash, RefusesInvalidPatterns) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> intervals;
    float offset;
    DashError error;
  };
  const Case cases[] = {{{}, 0, DashError::Empty},           {{4}, 0, DashError::OddCount},
                        {{4, 2, 1}, 0, DashError::OddCount}, {{4, -2}, 0, DashError::Negative},
                        {{nan, 2}, 0, DashError::NotFinite}, {{inf, 2}, 0, DashError::NotFinite},
                        {{4, 2}, nan, DashError::NotFinite}, {{0, 0}, 0, DashError::AllZero}};
  for (const Case& c : cases) {
    const std::expected<Dash, DashError> d = Dash::make(c.intervals, c.offset);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), c.error);
    EXPECT_FALSE(dash_error_message(c.error).empty());
  }
  EXPECT_TRUE(Dash::make({0, 5}));
}

TEST(Dash, CutsLinesAtThePatternAndOffset) {
  // The dash that would start exactly at the end has nothing left to cover: 5 dashes, not 6.
  EXPECT_EQ(subpaths(*dash(line(100), *Dash::make({10, 10}))), 5);
  EXPECT_NEAR(dashed_area(line(100), {10, 10}, 0), 100, 0.2);
  // Offset 5 starts half-way into the first dash: 5 + 4 × 10 + 5 on.
  EXPECT_EQ(subpaths(*dash(line(100), *Dash::make({10, 10}, 5))), 6);
  EXPECT_NEAR(dashed_area(line(100), {10, 10}, 5), 100, 0.2);
  // A negative offset counts back from the end of the pattern: -5 is 15.
  EXPECT_EQ(*dash(line(100), *Dash::make({10, 10}, -5)),
            *dash(line(100), *Dash::make({10, 10}, 15)));
  // Four intervals: on 6, off 2, on 1, off 3 repeat every 12.
  EXPECT_NEAR(dashed_area(line(96), {6, 2, 1, 3}, 0), 2 * 8 * 7, 0.2);
}

TEST(Dash, ClosedSubpaths) {
  // A dash over the start of a closed square is one piece: 10 pieces, not 11.
  EXPECT_EQ(subpaths(*dash(square(100), *Dash::make({30, 10}, 15))), 10);
  EXPECT_NEAR(dashed_area(square(100), {30, 10}, 15), 2 * 300, 1.0);
  // A pattern that never turns off keeps the square closed (no caps, joins all round).
  const Path solid = *dash(square(100), *Dash::make({1000, 1}));
  EXPECT_EQ(solid.verbs().back(), Verb::Close);
  EXPECT_EQ(subpaths(solid), 1);
}

TEST(Dash, EmptyOnIntervalsBecomeDots) {
  const Path dots = *dash(line(100), *Dash::make({0, 10}));
  EXPECT_EQ(subpaths(dots), 11);
  Stroke style;
  style.width = 4;
  style.line_cap = LineCap::Round;
  const double dot = 4 * std::numbers::pi;
  EXPECT_NEAR(coverage_area(filled(*stroke(dots, style, 4), 140, 140)), 11 * dot, 11 * dot * 0.005);
}

TEST(Dash, CurvesKeepTheirLength) {
  // A half circle of radius 40 (length 40π ≈ 125.7) under [5, 5]: 12 whole dashes and one
  // more of 5 are on, 65 long; a butt-ended band along an arc covers length × width.
  PathBuilder b;
  const float k = 0.5522847498f * 40;
  b.move_to(20, 60);
  b.cubic_to(20, 60 - k, 60 - k, 20, 60, 20);
  b.cubic_to(60 + k, 20, 100, 60 - k, 100, 60);
  const Path arc = *b.finish();
  const double expected = 2 * 65;
  EXPECT_NEAR(dashed_area(arc, {5, 5}, 0), expected, expected * 0.01);
}

TEST(Dash, TooManyDashesAreRefused) {
  EXPECT_EQ(MAX_DASH_COUNT, 900000.0);
  const Dash fine = *Dash::make({0.001f, 0.001f});
  // 100 long under a period of 0.002 with two intervals: 50,000 dashes.
  EXPECT_NEAR(dash_count_estimate(line(100), fine), 50000, 1);
  EXPECT_TRUE(dash(line(100), fine));
  // 2000 long: 1,000,000 dashes, past the limit.
  EXPECT_GE(dash_count_estimate(line(2000), fine), MAX_DASH_COUNT);
  EXPECT_FALSE(dash(line(2000), fine));
}

}  // namespace
}  // namespace pelm::raster
