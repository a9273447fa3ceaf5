// Per-pixel comparison with Cairo: fills under both rules, strokes with every cap and join,
// and dashes, each within 2/255 of the reference everywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "raster/testing/cairo_reference.h"
#include "raster/dash.h"
#include "raster/fill.h"
#include "raster/stroke.h"

namespace pelm::raster {
namespace {

using testing::cairo_render;
using testing::CairoStroke;
using testing::mask_diff;

constexpr int32_t W = 96, H = 80;
constexpr int MAX_DIFF = 2;

// The result of finish() is dereferenced unchecked, so `f` must add enough geometry to make a
// path.
Path build(const std::function<void(PathBuilder&)>& f) {
  PathBuilder b;
  f(b);
  return *b.finish();
}

// Four cubics, one per quarter turn, with control points k = 0.5523 r along the tangents. Both
// directions start at (cx + r, cy); a negative `s` mirrors y, which reverses the winding and lets
// one circle cut a hole in another.
void circle(PathBuilder& b, float cx, float cy, float r, bool clockwise = true) {
  const float k = 0.5522847498f * r;
  const float s = clockwise ? 1.0f : -1.0f;
  b.move_to(cx + r, cy);
  b.cubic_to(cx + r, cy + s * k, cx + k, cy + s * r, cx, cy + s * r);
  b.cubic_to(cx - k, cy + s * r, cx - r, cy + s * k, cx - r, cy);
  b.cubic_to(cx - r, cy - s * k, cx - k, cy - s * r, cx, cy - s * r);
  b.cubic_to(cx + k, cy - s * r, cx + r, cy - s * k, cx + r, cy);
  b.close();
}

void polygon(PathBuilder& b, std::initializer_list<Point> pts) {
  testing::add_polyline(b, pts, true);
}

// The path stays in its own coordinates; `ts` is handed to both renderers along with it.
struct Shape {
  std::string name;
  Path path;
  Transform ts;
};

std::vector<Shape> shapes() {
  std::vector<Shape> s;
  s.push_back({"triangle", build([](PathBuilder& b) {
                 polygon(b, {{10.3f, 5.7f}, {80.6f, 20.2f}, {30.1f, 70.9f}});
               }),
               Transform::identity()});
  // Each step turns 4π/5 (144°), so every second corner is visited and five steps (720°) end back
  // at the top, 40.2 - 36 = 4.2. The middle is wound twice: filled under non-zero, empty under
  // even-odd.
  s.push_back({"pentagram", build([](PathBuilder& b) {
                 b.move_to(48.3f, 4.2f);
                 for (int i = 1; i <= 5; ++i) {
                   const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
                   b.line_to(static_cast<float>(48.3 + 36 * std::cos(a)),
                             static_cast<float>(40.2 + 36 * std::sin(a)));
                 }
               }),
               Transform::identity()});
  // The second circle runs backwards, so its inside has winding 0 and is a hole under both rules.
  // The third lies in the ring, clear of that hole, and runs with the outer one: winding 2, a hole
  // only under even-odd.
  s.push_back({"ring", build([](PathBuilder& b) {
                 circle(b, 47.5f, 39.2f, 33.3f);
                 circle(b, 51.1f, 36.6f, 14.7f, false);
                 circle(b, 30.2f, 50.1f, 9.2f);
               }),
               Transform::identity()});
  // Drawn around the origin; the transform scales and skews it and moves it to the middle of the
  // window.
  s.push_back({"quads rotated", build([](PathBuilder& b) {
                 b.move_to(-20, -15);
                 b.quad_to(0, -40, 20, -15);
                 b.quad_to(45, 0, 20, 15);
                 b.quad_to(0, 40, -20, 15);
                 b.quad_to(-45, 0, -20, -15);
                 b.close();
               }),
               Transform::from_row(1.2f, 0.5f, -0.4f, 1.1f, 47.3f, 39.8f)});
  // The first two squares run the same way and overlap with winding 2. The third lies inside that
  // overlap and runs the other way, bringing it to 1, so under even-odd it shows as a filled
  // square in an empty overlap.
  s.push_back({"overlapping squares", build([](PathBuilder& b) {
                 polygon(b, {{5.5f, 5.5f}, {60.25f, 5.5f}, {60.25f, 50.75f}, {5.5f, 50.75f}});
                 polygon(b, {{30.5f, 25.1f}, {90.5f, 25.1f}, {90.5f, 75.3f}, {30.5f, 75.3f}});
                 polygon(b, {{40.2f, 30.2f}, {40.2f, 45.2f}, {55.2f, 45.2f}, {55.2f, 30.2f}});
               }),
               Transform::identity()});
  // At their widest these are 0.7 pixels high and 0.4 pixels wide, so the result rests on partial
  // coverage.
  s.push_back({"slivers", build([](PathBuilder& b) {
                 polygon(b, {{2.1f, 3.3f}, {93.4f, 5.1f}, {2.1f, 4.0f}});
                 polygon(b, {{50.2f, 1.0f}, {51.1f, 78.7f}, {50.6f, 1.0f}});
               }),
               Transform::identity()});
  // Edges outside the window still decide what is inside it: the triangle passes all four sides,
  // and the circles cross the left and right ones.
  s.push_back({"beyond the window", build([](PathBuilder& b) {
                 polygon(b, {{-40.3f, -20.1f}, {130.7f, 10.2f}, {60.4f, 120.9f}});
                 circle(b, -10.0f, 60.0f, 30.4f);
                 circle(b, 100.0f, 30.0f, 20.4f);
               }),
               Transform::identity()});
  // Triangles smaller than a pixel beside circles of radius 0.6 to 2.8, at a different subpixel
  // position each time.
  s.push_back({"tiny features", build([](PathBuilder& b) {
                 for (int i = 0; i < 12; ++i) {
                   const float x = 4.1f + i * 7.3f, y = 6.3f + i * 5.7f;
                   polygon(b, {{x, y}, {x + 0.4f, y + 0.1f}, {x + 0.2f, y + 0.7f}});
                   circle(b, x + 3.0f, y + 2.0f, 0.6f + i * 0.2f);
                 }
               }),
               Transform::identity()});
  return s;
}

TEST(CairoCompare, FillsMatchUnderBothRules) {
  for (const Shape& shape : shapes()) {
    for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
      Mask ours = *Mask::create(W, H);
      fill_path(ours.view(), shape.path, rule, shape.ts);
      const Mask ref = cairo_render(shape.path, shape.ts, W, H, rule);
      const testing::MaskDiff d = mask_diff(ours, ref);
      EXPECT_LE(d.max, MAX_DIFF) << shape.name << (rule == FillRule::EvenOdd ? " even-odd" : "")
                                 << " at " << d.x << "," << d.y << ": ours "
                                 << int{ours.at(d.x, d.y)} << " cairo " << int{ref.at(d.x, d.y)};
    }
  }
}

// Stroked at a fine resolution scale so that round parts are as exact as Cairo's.
constexpr float STROKE_RES = 16.0f;

// Our side turns the stroke into geometry first, dashes before outline, and fills that; Cairo gets
// the untouched path with the stroke settings. The transform comes after stroking, so it distorts
// the line width too. A failed ASSERT leaves only this helper, and the caller goes on with its
// next case.
void expect_stroke_matches(const std::string& name, const Path& path, const Transform& ts,
                           const CairoStroke& cs) {
  std::optional<Path> source = path;
  // An empty list means a solid line; Dash::make would refuse it as Empty.
  if (!cs.dashes.empty()) {
    const std::expected<Dash, DashError> pattern = Dash::make(cs.dashes, cs.dash_offset);
    ASSERT_TRUE(pattern) << name;
    source = dash(path, *pattern, STROKE_RES);
    ASSERT_TRUE(source) << name;
  }
  const std::optional<Path> outline = stroke(*source, cs.style, STROKE_RES);
  ASSERT_TRUE(outline) << name;
  Mask ours = *Mask::create(W, H);
  // An outline may overlap itself, and even-odd would leave holes there.
  fill_path(ours.view(), *outline, FillRule::NonZero, ts);
  const Mask ref = cairo_render(path, ts, W, H, FillRule::NonZero, cs);
  const testing::MaskDiff d = mask_diff(ours, ref);
  EXPECT_LE(d.max, MAX_DIFF) << name << " at " << d.x << "," << d.y << ": ours "
                             << int{ours.at(d.x, d.y)} << " cairo " << int{ref.at(d.x, d.y)};
}

TEST(CairoCompare, StrokesMatchWithEveryCapAndJoin) {
  const Path zigzag = build([](PathBuilder& b) {
    b.move_to(12.3f, 60.2f);
    b.line_to(30.1f, 15.4f);
    b.line_to(45.7f, 62.9f);
    b.line_to(60.2f, 30.3f);  // shallow turn
    b.line_to(84.6f, 20.1f);
    b.line_to(70.2f, 70.3f);  // a turn so sharp that the two arms overlap
    b.line_to(73.9f, 40.3f);
  });
  // The quad sets off about 11° away from the cubic's end direction, so this path has a join as
  // well as caps.
  const Path curve = build([](PathBuilder& b) {
    b.move_to(10.2f, 40.3f);
    b.cubic_to(20.1f, 0.2f, 50.3f, 80.4f, 60.1f, 30.2f);
    b.quad_to(70.3f, 5.1f, 86.2f, 60.4f);
  });
  for (LineCap cap : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
    for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
      CairoStroke cs;
      cs.style.width = 7.3f;
      cs.style.line_cap = cap;
      cs.style.line_join = join;
      const std::string name = "cap " + std::to_string(static_cast<int>(cap)) + " join " +
                               std::to_string(static_cast<int>(join));
      expect_stroke_matches("zigzag " + name, zigzag, Transform::identity(), cs);
      expect_stroke_matches("curve " + name, curve, Transform::identity(), cs);
    }
  }
}

TEST(CairoCompare, SelfOverlappingStrokes) {
  // The control points lie crosswise in x, which makes the curve cross itself once.
  const Path loop = build([](PathBuilder& b) {
    b.move_to(10.2f, 60.3f);
    b.cubic_to(120.4f, 10.1f, -20.3f, 10.2f, 86.1f, 62.4f);
  });
  // Three open subpaths, each with its own caps, that all cross near (48, 40).
  const Path cross = build([](PathBuilder& b) {
    b.move_to(10.3f, 10.2f);
    b.line_to(85.2f, 70.1f);
    b.move_to(12.1f, 68.4f);
    b.line_to(84.3f, 12.2f);
    b.move_to(48.2f, 5.3f);
    b.line_to(47.1f, 75.2f);
  });
  for (LineJoin join : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
    CairoStroke cs;
    cs.style.width = 9.1f;
    cs.style.line_join = join;
    cs.style.line_cap = LineCap::Round;
    expect_stroke_matches("loop " + std::to_string(static_cast<int>(join)), loop,
                          Transform::identity(), cs);
  }
  // A fresh set of settings, so that nothing carries over from the loop above.
  CairoStroke cs;
  cs.style.width = 6.2f;
  cs.style.line_cap = LineCap::Square;
  expect_stroke_matches("crossing lines", cross, Transform::identity(), cs);
}

TEST(CairoCompare, ClosedStrokesMiterLimitsAndTransforms) {
  const Path rect = build([](PathBuilder& b) {
    polygon(b, {{15.3f, 12.2f}, {75.6f, 12.2f}, {75.6f, 60.8f}, {15.3f, 60.8f}});
  });
  const Path spike = build([](PathBuilder& b) {
    polygon(b, {{10.2f, 70.1f}, {48.1f, 10.3f}, {86.2f, 70.1f}, {48.1f, 55.2f}});
  });
  const Path round = build([](PathBuilder& b) { circle(b, 0, 0, 20); });
  CairoStroke cs;
  cs.style.width = 5.2f;
  expect_stroke_matches("rect miter", rect, Transform::identity(), cs);
  // Miter length over line width is about 1.07 at the notch, 1.9 at the top and 3.2 at the two
  // lower corners. A limit of 1.0 therefore cuts every miter, 1.5 spares only the notch, and 4.0
  // and 10.0 spare all four.
  for (float limit : {1.0f, 1.5f, 4.0f, 10.0f}) {
    cs.style.miter_limit = limit;
    expect_stroke_matches("spike miter " + std::to_string(limit), spike, Transform::identity(), cs);
  }
  // Drops the miter limit left by the last pass of the loop.
  cs.style = Stroke{};
  cs.style.width = 3.1f;
  cs.style.line_join = LineJoin::Round;
  expect_stroke_matches("ellipse under a transform", round,
                        Transform::from_row(1.6f, 0.3f, -0.2f, 1.2f, 48.2f, 40.1f), cs);
}

TEST(CairoCompare, DashesMatch) {
  const Path line = build([](PathBuilder& b) {
    b.move_to(8.2f, 10.3f);
    b.line_to(88.1f, 20.6f);
    b.line_to(30.3f, 70.2f);
  });
  const Path rect = build([](PathBuilder& b) {
    polygon(b, {{15.3f, 12.2f}, {75.6f, 12.2f}, {75.6f, 60.8f}, {15.3f, 60.8f}});
  });
  const Path curve = build([](PathBuilder& b) {
    b.move_to(10.2f, 40.3f);
    b.cubic_to(20.1f, 0.2f, 50.3f, 80.4f, 60.1f, 30.2f);
    b.quad_to(70.3f, 5.1f, 86.2f, 60.4f);
  });
  // These settings carry on from case to case; each one below changes only what it names.
  CairoStroke cs;
  cs.style.width = 3.3f;
  cs.dashes = {9.5f, 4.2f};
  expect_stroke_matches("line butt", line, Transform::identity(), cs);
  // The pattern starts 6.1 into the 9.5 dash, so the first piece is 3.4 long.
  cs.dash_offset = 6.1f;
  cs.style.line_cap = LineCap::Round;
  expect_stroke_matches("line round offset", line, Transform::identity(), cs);
  // The period is 23 and the outline 217.8 long, so the last dash starts at 207 and has covered
  // 10.8 of its 12 at the start point. It is joined to the first dash there, as one piece around
  // the corner.
  cs.dashes = {12.0f, 5.0f, 1.0f, 5.0f};
  cs.dash_offset = 0;
  expect_stroke_matches("rect, a dash over the start", rect, Transform::identity(), cs);
  cs.style.line_cap = LineCap::Square;
  cs.style.line_join = LineJoin::Round;
  cs.dashes = {17.0f, 6.5f};
  // A phase of -3 wraps to 23.5 - 3 = 20.5, which is 3.5 into the gap, so the curve begins with 3
  // units off.
  cs.dash_offset = -3.0f;
  expect_stroke_matches("curve square", curve, Transform::identity(), cs);
}

}  // namespace
}  // namespace pelm::raster
