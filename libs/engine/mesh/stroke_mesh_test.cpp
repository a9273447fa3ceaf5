/*
 * Checks the stroke mesher in two ways: small strokes are compared vertex by vertex, and random
 * ones are drawn and compared with the CPU stroker's result for the same path. For the drawings,
 * draw_mesh fills the triangles at their extruded corners and draw_reference strokes the path
 * directly; both end in draw_fine, so they are sampled alike. The remaining tests cover cap
 * shapes, cancelling, the vertex limit and bad numbers. Hitting the limit must give an empty mesh,
 * while a cancel gives none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "doc/model/paint.h"
#include "engine/mesh/mesh.h"
#include "geom/path/path.h"
#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"
#include "raster/fill.h"
#include "raster/mask.h"
#include "raster/stroke.h"
#include "raster/transform.h"

namespace pelm::engine {
namespace {

using doc::StrokeJoin;
using geom::Path;

uint32_t mode(const MeshTri& t) { return t.flags >> 4; }

Path polyline(const std::vector<geom::Pt>& pts, bool closed) {
  Path p;
  p.move_to(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) p.line_to(pts[i].x, pts[i].y);
  if (closed) p.close();
  return p;
}

// Mind the argument order: this helper takes tol before miter, while stroke_mesh takes miter
// before tol. The empty Path means no cap shapes, and never() makes a missing mesh a failure.
Mesh stroke(const Path& p, int cap, StrokeJoin join, double width, double tol = 0.25,
            float miter = 4) {
  std::optional<Mesh> m = stroke_mesh(p, Path{}, cap, join, never(), width, miter, tol);
  EXPECT_TRUE(m.has_value());
  return m ? *m : Mesh{};
}

// ext is measured in half widths, so it has to be scaled by hw before it is added. A vertex at y =
// 2 with ext (0, 1) and hw 1.5 ends up at y = 3.5.
float corner_x(const MeshVert& v) { return v.pos[0] + v.ext[0] * v.hw; }
float corner_y(const MeshVert& v) { return v.pos[1] + v.ext[1] * v.hw; }

// `path` filled at `scale`, drawn 8 × 8 finer and averaged down. Where a tight curve folds a
// stroke's bands, hundreds of triangle edges cross one pixel, more than the rasteriser resolves
// exactly in a pixel (past that it keeps the accumulated winding, which reads a pixel half at
// winding 0 and half at 2 as full). Finer pixels hold few edges each, and their mean is the
// exact coverage. The reference is drawn the same way, so both round alike.
raster::Mask draw_fine(const std::optional<raster::Path>& path, int size, float scale) {
  constexpr int FINE = 8;
  raster::Mask fine = *raster::Mask::create(size * FINE, size * FINE);
  if (path)
    raster::fill_path(fine.view(), *path, raster::FillRule::NonZero,
                      raster::Transform::from_scale(scale * FINE, scale * FINE));
  raster::Mask mask = *raster::Mask::create(size, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int sum = 0;
      for (int j = 0; j < FINE; ++j)
        for (int i = 0; i < FINE; ++i) sum += fine.view().at(x * FINE + i, y * FINE + j);
      // Adding half the divisor rounds to nearest: a full pixel sums to 64 × 255 = 16320, and
      // (16320 + 32) / 64 is 255 in integers, so the value still fits a byte.
      mask.view().row(y)[x] = uint8_t((sum + FINE * FINE / 2) / (FINE * FINE));
    }
  return mask;
}

// The union of the mesh's triangles, each moved to pos + ext × hw, at `scale`.
raster::Mask draw_mesh(const Mesh& m, int size, float scale) {
  raster::PathBuilder b;
  for (const MeshTri& t : m.tris) {
    const MeshVert& a = m.verts[t.idx[0]];
    const MeshVert* p1 = &m.verts[t.idx[1]];
    const MeshVert* p2 = &m.verts[t.idx[2]];
    // Twice the signed area. Mesh triangles may wind either way, and under the non-zero rule two
    // overlapping ones of opposite winding would sum to 0 and leave a hole.
    float area = (corner_x(*p1) - corner_x(a)) * (corner_y(*p2) - corner_y(a)) -
                 (corner_y(*p1) - corner_y(a)) * (corner_x(*p2) - corner_x(a));
    if (area < 0) std::swap(p1, p2);  // one winding for all, so the fill is their union
    b.move_to(corner_x(a), corner_y(a));
    b.line_to(corner_x(*p1), corner_y(*p1));
    b.line_to(corner_x(*p2), corner_y(*p2));
    b.close();
  }
  return draw_fine(b.finish(), size, scale);
}

// The CPU stroker's outline of `p`, flattened far finer than the mesh's tolerance so only the
// mesh's own error shows.
raster::Mask draw_reference(const Path& p, const raster::Stroke& style, int size, float scale) {
  std::optional<raster::Path> rp = geom::to_raster_path(p);
  return draw_fine(raster::stroke(*rp, style, 256), size, scale);
}

TEST(StrokeMesh, StraightSegmentIsTwoBandTriangles) {
  Mesh m = stroke(polyline({{1, 2}, {11, 2}}, false), CAP_BUTT, StrokeJoin::Miter, 3);
  ASSERT_EQ(m.tris.size(), 2u);
  for (const MeshTri& t : m.tris) EXPECT_EQ(t.flags, MODE_BAND << 4);
  ASSERT_EQ(m.verts.size(), 4u);
  for (const MeshVert& v : m.verts) {
    EXPECT_EQ(v.pos[1], 2.0f);
    EXPECT_TRUE(v.pos[0] == 1.0f || v.pos[0] == 11.0f);
    EXPECT_EQ(v.ext[0], 0.0f);
    EXPECT_EQ(std::fabs(v.ext[1]), 1.0f);
    EXPECT_EQ(v.a, v.ext[1]);  // one side is +1 throughout, the other -1
    EXPECT_EQ(v.hw, 1.5f);
  }
  EXPECT_NE(m.id, 0u);
}

TEST(StrokeMesh, RoundJoinIsFanMeetingJoinTriangleFlaggedInside) {
  // A left turn (y up): the outer side is the right one, the vertices with a = -1.
  Mesh m = stroke(polyline({{0, 0}, {10, 0}, {10, 10}}, false), CAP_BUTT, StrokeJoin::Round,
                  4, 0.01);
  int rounds = 0, joins = 0;
  for (const MeshTri& t : m.tris) {
    const MeshVert& v0 = m.verts[t.idx[0]];
    if (mode(t) == MODE_BAND) continue;
    // Fan and join triangles have all three corners at the path's corner and take their shape from
    // ext and hw alone, so they have no area until extruded.
    for (uint32_t i : t.idx) {
      EXPECT_EQ(m.verts[i].pos[0], 10.0f);
      EXPECT_EQ(m.verts[i].pos[1], 0.0f);
    }
    // A fan lies wholly on the outer side: every corner has a = -1 and none of the three corner
    // bits is set.
    if (mode(t) == MODE_ROUND) {
      ++rounds;
      EXPECT_EQ(t.flags & 7, 0u);
      for (uint32_t i : t.idx) EXPECT_EQ(m.verts[i].a, v0.a);
      EXPECT_EQ(v0.a, -1.0f);
    } else {
      ASSERT_EQ(mode(t), MODE_JOIN);
      ++joins;
      // Bit k of flags belongs to corner k and is set exactly when that corner has a = 1, the
      // inner side of this left turn.
      for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(bool(t.flags & (1u << k)), m.verts[t.idx[k]].a == 1.0f) << k;
    }
  }
  EXPECT_EQ(joins, 1);
  EXPECT_GT(rounds, 4);
  EXPECT_EQ(m.tris.size() - rounds - joins, 4u);  // two bands
}

TEST(StrokeMesh, CoversTheRasterStrokeOfRandomPaths) {
  std::mt19937 rng(65);
  std::uniform_real_distribution<double> at(10, 54);
  // caps and rcaps are parallel, as are joins and rjoins: the same index must name the same style
  // in both, or the two sides would stroke different shapes.
  const int caps[] = {CAP_BUTT, CAP_ROUND, CAP_SQUARE};
  const StrokeJoin joins[] = {StrokeJoin::Miter, StrokeJoin::Round, StrokeJoin::Bevel};
  const raster::LineCap rcaps[] = {raster::LineCap::Butt, raster::LineCap::Round,
                                   raster::LineCap::Square};
  const raster::LineJoin rjoins[] = {raster::LineJoin::Miter, raster::LineJoin::Round,
                                     raster::LineJoin::Bevel};
  const double widths[] = {1, 3, 7};
  // 256 pixels at 4 per unit show a square of 64 units. The random points lie in 10 to 54, so the
  // centre line stays inside it.
  constexpr float SCALE = 4;
  constexpr int SIZE = 256;
  for (int round = 0; round < 4; ++round) {
    for (int c = 0; c < 3; ++c) {
      for (int j = 0; j < 3; ++j) {
        for (double w : widths) {
          // The parity flips with each round, so over the four rounds each pair of cap and join is
          // tried twice open and twice closed at every width.
          const bool closed = (round + c + j) % 2 == 1;
          std::vector<geom::Pt> pts;
          for (int i = 0; i < 5 + round; ++i) pts.push_back({at(rng), at(rng)});
          Path p = polyline(pts, closed);
          Mesh m = stroke(p, caps[c], joins[j], w, 0.001);
          // The miter limit is left at the style's default, which has to agree with the 4 that
          // stroke passes.
          raster::Stroke style;
          style.width = float(w);
          style.line_cap = rcaps[c];
          style.line_join = rjoins[j];
          raster::Mask got = draw_mesh(m, SIZE, SCALE);
          raster::Mask want = draw_reference(p, style, SIZE, SCALE);
          int worst = 0, wx = 0, wy = 0;
          for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
              int d = std::abs(int(got.view().at(x, y)) - int(want.view().at(x, y)));
              if (d > worst) worst = d, wx = x, wy = y;
            }
          EXPECT_LE(worst, 2) << "round " << round << " cap " << c << " join " << j
                              << " width " << w << " closed " << closed << " at " << wx
                              << "," << wy;
        }
      }
    }
  }
}

TEST(StrokeMesh, CoversTheRasterStrokeOfRandomCurves) {
  std::mt19937 rng(1665);
  // A cubic stays within the hull of its control points, so the centre line keeps to 12 to 52 of
  // the 64 units drawn.
  std::uniform_real_distribution<double> at(12, 52);
  const StrokeJoin joins[] = {StrokeJoin::Miter, StrokeJoin::Round, StrokeJoin::Bevel};
  const raster::LineJoin rjoins[] = {raster::LineJoin::Miter, raster::LineJoin::Round,
                                     raster::LineJoin::Bevel};
  for (int round = 0; round < 6; ++round) {
    for (int j = 0; j < 3; ++j) {
      const bool closed = round % 2 == 1;
      Path p;
      p.move_to(at(rng), at(rng));
      for (int i = 0; i < 3; ++i)
        p.cubic_to(at(rng), at(rng), at(rng), at(rng), at(rng), at(rng));
      if (closed) p.close();
      Mesh m = stroke(p, CAP_ROUND, joins[j], 3, 0.001);
      raster::Stroke style;
      style.width = 3;
      style.line_cap = raster::LineCap::Round;
      style.line_join = rjoins[j];
      raster::Mask got = draw_mesh(m, 256, 4);
      raster::Mask want = draw_reference(p, style, 256, 4);
      int worst = 0, wx = 0, wy = 0;
      for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
          int d = std::abs(int(got.view().at(x, y)) - int(want.view().at(x, y)));
          if (d > worst) worst = d, wx = x, wy = y;
        }
      EXPECT_LE(worst, 2) << "round " << round << " join " << j << " at " << wx / 4.0 << ","
                           << wy / 4.0 << " got " << int(got.view().at(wx, wy)) << " want "
                           << int(want.view().at(wx, wy));
    }
  }
}

TEST(StrokeMesh, CapShapesAreFilledAfterTheStroke) {
  Path caps = polyline({{10, 0}, {14, 2}, {10, 4}}, true);
  std::optional<Mesh> m = stroke_mesh(polyline({{0, 2}, {10, 2}}, false), caps, CAP_BUTT,
                                      StrokeJoin::Miter, never(), 1, 4, 0.25);
  ASSERT_TRUE(m);
  ASSERT_GT(m->tris.size(), 2u);
  // The straight stroke comes first as two bands, so everything from index 2 on belongs to the cap
  // shape.
  EXPECT_EQ(mode(m->tris[0]), MODE_BAND);
  EXPECT_EQ(mode(m->tris[1]), MODE_BAND);
  for (size_t i = 2; i < m->tris.size(); ++i) {
    // Modes up to MODE_FRINGE are read as fill, so this check depends on how the modes are
    // numbered.
    EXPECT_LE(mode(m->tris[i]), MODE_FRINGE);
    for (uint32_t k : m->tris[i].idx) EXPECT_LT(k, m->verts.size());
  }
  // A stroke that cannot be made still leaves its cap fill.
  std::optional<Mesh> bad = stroke_mesh(polyline({{0, 2}, {10, 2}}, false), caps, CAP_BUTT,
                                        StrokeJoin::Miter, never(), -1, 4, 0.25);
  ASSERT_TRUE(bad);
  ASSERT_FALSE(bad->tris.empty());
  for (const MeshTri& t : bad->tris) EXPECT_LE(mode(t), MODE_FRINGE);
}

TEST(StrokeMesh, CancelStopsAtTheFirstPoll) {
  Path p;
  for (int i = 0; i < 1000; ++i) p.line_to(i, i % 2 * 5);
  int polls = 0;
  std::optional<Mesh> m = stroke_mesh(p, Path{}, CAP_ROUND, StrokeJoin::Round, [&] {
    ++polls;
    return true;
  }, 4, 4, 0.25);
  EXPECT_FALSE(m);
  EXPECT_EQ(polls, 1);
}

TEST(StrokeMesh, StopsAtTheVertexLimitIncludingManyDashes) {
  // A long line dashed [1, 1]: 800,000 dashes of 8 vertices each with square caps.
  std::optional<raster::Path> line = geom::to_raster_path(polyline({{0, 0}, {1.6e6, 0}}, false));
  const double pattern[] = {1, 1};
  std::optional<raster::Path> dashed = geom::dash_path(*line, pattern, 1.0f);
  ASSERT_TRUE(dashed);
  Path dashes = geom::from_raster_path(*dashed, false);
  // Guards the input: 1.6e6 units at 2 per dash and gap should give 800,000 dashes. Were dashing
  // to give only a few, the empty mesh below would say nothing about the limit.
  ASSERT_GT(std::count_if(dashes.segs.begin(), dashes.segs.end(),
                          [](const geom::Seg& s) {
                            return std::holds_alternative<geom::Seg::Move>(s.v);
                          }),
            600000);
  // At 8 vertices each, 800,000 dashes would need 6.4 million; hitting the limit gives an empty
  // mesh and not a partial one.
  Mesh m = stroke(dashes, CAP_SQUARE, StrokeJoin::Miter, 0.5);
  EXPECT_TRUE(m.verts.empty());
  EXPECT_TRUE(m.tris.empty());
  // One round join whose fan needs millions of steps at this width and tolerance.
  Mesh fan = stroke(polyline({{0, 0}, {1e6, 0}, {1e6, 1e6}}, false), CAP_BUTT,
                    StrokeJoin::Round, 1e9, 1e-6);
  EXPECT_TRUE(fan.verts.empty());
  // Below the limit the same pieces stroke.
  Path few;
  for (int i = 0; i < 1000; ++i) {
    few.move_to(i * 2.0, 0);
    few.line_to(i * 2.0 + 1, 0);
  }
  // A plain segment has 4 vertices and its two square caps add 4 more, so 1000 pieces give 8000.
  EXPECT_EQ(stroke(few, CAP_SQUARE, StrokeJoin::Miter, 0.5).verts.size(), 8000u);
}

TEST(StrokeMesh, BadInputGivesFiniteOrEmptyMeshes) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<geom::Pt> pts;
    double width, tol;
    float miter;
  };
  const std::vector<geom::Pt> ok{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const Case cases[] = {
      {{{0, 0}, {nan, 1}, {5, 5}}, 2, 0.25, 4},   {{{0, 0}, {inf, 1}, {5, 5}}, 2, 0.25, 4},
      {{{0, 0}, {1e300, 1}, {5, 5}}, 2, 0.25, 4}, {ok, 0, 0.25, 4},
      {ok, -2, 0.25, 4},                          {ok, nan, 0.25, 4},
      {ok, inf, 0.25, 4},                         {ok, 1e300, 0.25, 4},
      {ok, 2, 0, 4},                              {ok, 2, nan, 4},
      {ok, 2, 1e300, 4},                          {ok, 2, 0.25, float(nan)},
      {ok, 2, 0.25, -5},                          {ok, 2, 0.25, 1e30f},
  };
  for (const Case& c : cases) {
    for (StrokeJoin j : {StrokeJoin::Miter, StrokeJoin::Round, StrokeJoin::Bevel}) {
      Mesh m = stroke(polyline(c.pts, false), CAP_ROUND, j, c.width, c.tol, c.miter);
      for (const MeshVert& v : m.verts) {
        ASSERT_TRUE(std::isfinite(v.pos[0]) && std::isfinite(v.pos[1]) &&
                    std::isfinite(v.ext[0]) && std::isfinite(v.ext[1]) && std::isfinite(v.hw))
            << c.width << " " << c.tol;
      }
      for (const MeshTri& t : m.tris) {
        for (uint32_t i : t.idx) ASSERT_LT(i, m.verts.size());
      }
      // Written as !(width > 0) so that nan, which fails every comparison, counts with zero and
      // negative widths. 1e300 is finite, so it has to pass the checks above but may give a mesh.
      if (!(c.width > 0) || c.width == inf) {
        EXPECT_TRUE(m.verts.empty()) << c.width;
      }
    }
  }
}

}  // namespace
}  // namespace pelm::engine
