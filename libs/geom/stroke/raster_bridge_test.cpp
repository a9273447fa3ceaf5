/*
 * Checks the two conversions out of 64-bit paths: to the rasteriser's 32-bit path and back, and to
 * the tessellator's command list. Both must drop a subpath with an unusable coordinate and keep
 * its neighbours intact. The filtering tests therefore mix good and bad subpaths and compare with
 * a path built from the good ones.
 */
#include "geom/stroke/raster_bridge.h"

#include <gtest/gtest.h>

#include <limits>

#include "geom/stroke/tess_path.h"
#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

// Holds one segment of each kind; the right and bottom sides are curves, so it is not a true
// square.
Path square(double x, double y) {
  Path p;
  p.move_to(x, y);
  p.line_to(x + 10, y);
  p.quad_to(x + 12, y + 5, x + 10, y + 10);
  p.cubic_to(x + 7, y + 12, x + 3, y + 12, x, y + 10);
  p.close();
  return p;
}

TEST(RasterBridge, RoundTripsEverySegment) {
  // These offsets are exact in 32 bits, so the round trip can be compared for equality.
  const Path p = square(1.5, 2.25);
  const std::optional<raster::Path> rp = to_raster_path(p);
  ASSERT_TRUE(rp.has_value());
  EXPECT_EQ(from_raster_path(*rp, false), p);
  EXPECT_TRUE(from_raster_path(*rp, true).even_odd);
  EXPECT_FALSE(to_raster_path(Path{}).has_value());
}

TEST(RasterBridge, LeavesOutSubpathsThatDoNotFit) {
  // One stray subpath in the middle; the others survive, the continuation after a close
  // included.
  for (double bad : {NaN, INF, 1e300, -3.5e38}) {
    Path p = square(0, 0);
    p.move_to(bad, 0);
    p.line_to(5, 5);
    p.push_path(square(20, 0));
    p.line_to(40, 40);  // continues from (20, 0) after the close
    const std::optional<raster::Path> rp = to_raster_path(p);
    ASSERT_TRUE(rp.has_value()) << bad;
    Path want = square(0, 0);
    want.push_path(square(20, 0));
    want.line_to(40, 40);
    EXPECT_EQ(from_raster_path(*rp, false).subpaths(), want.subpaths()) << bad;
  }
  // A bad point after a close drops only the continuation, and the next one restarts right.
  Path p = square(0, 0);
  // The NaN line and its close form one dropped run. The next line has no move of its own, so the
  // bridge must emit one to (0, 0) before it.
  p.line_to(NaN, 3);
  p.close();
  p.line_to(7, 7);
  Path want = square(0, 0);
  want.move_to(0, 0);
  want.line_to(7, 7);
  EXPECT_EQ(from_raster_path(*to_raster_path(p), false).subpaths(), want.subpaths());

  Path all_bad;
  // The start does not fit a float, which drops the whole subpath although its other point is
  // fine.
  all_bad.move_to(1e39, 0);
  all_bad.line_to(0, 0);
  EXPECT_FALSE(to_raster_path(all_bad).has_value());
}

TEST(TessPath, CommandsPerSubpath) {
  Path p = square(0, 0);
  p.move_to(0, 0);
  p.line_to(5, 5);
  const TessPath t = to_tess_path(p);
  // Five commands for the closed shape, from Begin to End, and three for the open line.
  ASSERT_EQ(t.cmds.size(), 8u);
  EXPECT_EQ(t.cmds[0], TessCmd(TessCmd::Begin{{0, 0}}));
  EXPECT_EQ(t.cmds[2], TessCmd(TessCmd::Quad{{12, 5}, {10, 10}}));
  EXPECT_EQ(t.cmds[4], TessCmd(TessCmd::End{true}));
  EXPECT_EQ(t.cmds[7], TessCmd(TessCmd::End{false}));
}

TEST(TessPath, SkipsSubpathsBeyondRangeOrNaN) {
  for (double bad : {NaN, INF, -2e12}) {
    Path p;
    p.move_to(0, 0);
    p.cubic_to(1, bad, 2, 2, 3, 3);
    p.push_path(square(0, 0));
    p.move_to(bad, 1);
    p.line_to(2, 2);
    const TessPath t = to_tess_path(p);
    EXPECT_EQ(t, to_tess_path(square(0, 0))) << bad;
  }
  // Coordinates of exactly 1e12 in size are still accepted, giving Begin, Line and End.
  Path edge;
  edge.move_to(-1e12, 1e12);
  edge.line_to(0, 0);
  EXPECT_EQ(to_tess_path(edge).cmds.size(), 3u);
}

}  // namespace
}  // namespace pelm::geom
