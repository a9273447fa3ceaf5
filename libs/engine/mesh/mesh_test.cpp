/*
 * Checks the fill mesher against figures worked out another way: shoelace sums, boolean areas and
 * a bisection search. Many tests build a path with polygon, mesh it with fill, then measure the
 * interior triangles or pass the mesh to expect_two_fringes_per_boundary_edge. Others cover
 * cancelling, bad numbers, ids across threads and appending. The last two call the internal filler
 * and crossing counter directly, with small limits. Random inputs use fixed seeds, so a failing
 * trial repeats.
 */
#include "engine/mesh/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <thread>

#include "engine/mesh/internal/crossings.h"
#include "engine/mesh/internal/glu_fill.h"
#include "geom/boolean/operand.h"
#include "geom/path/path.h"

namespace pelm::engine {
namespace {

using geom::Path;

Path polygon(const std::vector<geom::Pt>& pts, bool even_odd = false) {
  Path p;
  p.even_odd = even_odd;
  p.move_to(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) p.line_to(pts[i].x, pts[i].y);
  p.close();
  return p;
}

// never() is the cancel check, so a missing mesh is a failure. The empty Mesh then lets the caller
// run on.
Mesh fill(const Path& p, double tol = 0.25) {
  std::optional<Mesh> m = fill_mesh(std::span<const Path>(&p, 1), never(), tol);
  EXPECT_TRUE(m.has_value());
  return m ? *m : Mesh{};
}

uint32_t mode(const MeshTri& t) { return t.flags >> 4; }

// Taking the absolute value makes winding irrelevant: (0,0), (1,0), (1,1) gives a cross product of
// 1 and an area of 0.5.
double tri_area(const Mesh& m, const MeshTri& t) {
  const MeshVert &a = m.verts[t.idx[0]], &b = m.verts[t.idx[1]], &c = m.verts[t.idx[2]];
  double cr = (double(b.pos[0]) - a.pos[0]) * (double(c.pos[1]) - a.pos[1]) -
              (double(b.pos[1]) - a.pos[1]) * (double(c.pos[0]) - a.pos[0]);
  return std::fabs(cr) / 2;
}

double interior_area(const Mesh& m) {
  double s = 0;
  for (const MeshTri& t : m.tris)
    if (mode(t) == MODE_INTERIOR) s += tri_area(m, t);
  return s;
}

// Interior edges used once, and the fringe triangles over each of them.
void expect_two_fringes_per_boundary_edge(const Mesh& m) {
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  size_t fringes = 0;
  for (const MeshTri& t : m.tris) {
    if (mode(t) == MODE_FRINGE) {
      ++fringes;
      continue;
    }
    // A failed ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(mode(t), MODE_INTERIOR);
    double a = tri_area(m, t);
    ASSERT_TRUE(a > 0 && std::isfinite(a));
    for (int k = 0; k < 3; ++k) {
      uint32_t a0 = t.idx[k], b0 = t.idx[(k + 1) % 3];
      ++uses[{std::min(a0, b0), std::max(a0, b0)}];
    }
  }
  size_t boundary = 0;
  for (auto& [e, n] : uses) boundary += n == 1;
  // For the unit square two interior triangles give six edge uses: the diagonal twice and the four
  // sides once. That makes 4 boundary edges and 8 fringe triangles.
  EXPECT_EQ(fringes, 2 * boundary);
}

// Right only for polygons that do not cross themselves; in a crossing one, parts wound in opposite
// directions would cancel.
double shoelace(const std::vector<geom::Pt>& pts) {
  double s = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const geom::Pt &a = pts[i], &b = pts[(i + 1) % pts.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return std::fabs(s) / 2;
}

double shapes_area(const geom::Shapes& shapes) {
  double s = 0;
  for (const geom::Shape& sh : shapes)
    for (size_t i = 0; i < sh.size(); ++i) {
      // The first contour counts as the outline and later ones as holes, whichever way each of
      // them winds.
      double a = std::fabs(geom::twice_signed_area(sh[i])) / 2;
      s += i == 0 ? a : -a;
    }
  return s;
}

// A star-shaped (hence simple) polygon of n points with random radii.
std::vector<geom::Pt> random_simple(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> r(20, 100);
  std::vector<geom::Pt> pts;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    double rr = r(rng);
    pts.push_back({200 + rr * std::cos(a), 200 + rr * std::sin(a)});
  }
  return pts;
}

std::vector<geom::Pt> random_points(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> c(0, 100);
  std::vector<geom::Pt> pts;
  for (int i = 0; i < n; ++i) pts.push_back({c(rng), c(rng)});
  return pts;
}

TEST(FillMesh, UnitSquare) {
  Mesh m = fill(polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
  ASSERT_EQ(m.verts.size(), 8u);  // 4 vertices, 4 outer-rail copies
  int interior = 0, fringe = 0;
  for (const MeshTri& t : m.tris) (mode(t) == MODE_INTERIOR ? interior : fringe)++;
  EXPECT_EQ(interior, 2);
  EXPECT_EQ(fringe, 8);
  for (size_t i = 0; i < 8; ++i) {
    const MeshVert& v = m.verts[i];
    EXPECT_EQ(v.a, i < 4 ? 0.0f : 1.0f);
    // Inward miter vector of two perpendicular edges.
    EXPECT_FLOAT_EQ(v.ext[0], v.pos[0] == 0 ? 1.0f : -1.0f);
    EXPECT_FLOAT_EQ(v.ext[1], v.pos[1] == 0 ? 1.0f : -1.0f);
    // Moving each corner by s along ext leaves a square of side 1 - 2s, which vanishes at s = 0.5.
    // The expected half width is 0.8 of that depth, 0.4.
    EXPECT_NEAR(v.hw, 0.4f, 1e-6);
  }
  // Each outer-rail copy repeats one mesh vertex but for `a`.
  for (size_t i = 4; i < 8; ++i) {
    MeshVert base = m.verts[i];
    base.a = 0;
    EXPECT_NE(std::find(m.verts.begin(), m.verts.begin() + 4, base), m.verts.begin() + 4);
  }
  EXPECT_EQ(m.bad_tris, 0u);
}

TEST(FillMesh, AreaOfRandomSimplePolygonsMatchesShoelace) {
  std::mt19937 rng(7);
  for (bool eo : {false, true})
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<geom::Pt> pts = random_simple(rng, 5 + trial * 3);
      Mesh m = fill(polygon(pts, eo));
      // A simple outline has winding 0 outside and 1 or -1 inside, so both fill rules must give
      // the shoelace area.
      double want = shoelace(pts);
      EXPECT_NEAR(interior_area(m), want, 1e-6 * want) << trial;
      expect_two_fringes_per_boundary_edge(m);
    }
}

TEST(FillMesh, AreaOfSelfCrossingPolygonsMatchesBooleanArea) {
  std::mt19937 rng(11);
  for (bool eo : {false, true})
    for (int trial = 0; trial < 12; ++trial) {
      Path p = polygon(random_points(rng, 6 + trial), eo);
      Mesh m = fill(p);
      std::vector<geom::Path> one{p};
      geom::Operand tree(geom::OperandCases::Paths{std::move(one)});
      double want = shapes_area(geom::evaluate(tree, 1e-6));
      // The boolean area is computed on a fine integer grid; 1e-4 covers its rounding.
      EXPECT_NEAR(interior_area(m), want, 1e-4 * want) << trial << " eo " << eo;
      expect_two_fringes_per_boundary_edge(m);
    }
}

TEST(FillMesh, CurvedPathAreaWithinToleranceTimesPerimeter) {
  for (double tol : {0.01, 0.25, 2.0}) {
    const double r = 50, k = 0.5522847498 * r;
    Path c;
    c.move_to(r, 0);
    c.cubic_to(r, k, k, r, 0, r);
    c.cubic_to(-k, r, -r, k, -r, 0);
    c.cubic_to(-r, -k, -k, -r, 0, -r);
    c.cubic_to(k, -r, r, -k, r, 0);
    c.close();
    Mesh m = fill(c, tol);
    // The target is a true circle, which the four cubics follow closely. A boundary off by tol
    // changes the area by about tol times the perimeter: 0.25 × 314.16 is 78.5 out of 7854.
    double want = std::numbers::pi * r * r;
    EXPECT_NEAR(interior_area(m), want, 1e-6 * want + tol * 2 * std::numbers::pi * r);
    expect_two_fringes_per_boundary_edge(m);
  }
}

TEST(FillMesh, SpikeIsClampedAndOppositeNormalsGiveNoPush) {
  // A long thin spike: the tip's miter vector is far longer than 4.
  Mesh m = fill(polygon({{0, 0}, {100, 0.5}, {0, 1}}));
  bool tip = false;
  for (const MeshVert& v : m.verts)
    if (v.pos[0] == 100) {
      tip = true;
      // The tip's half angle is about 0.005 radians, so an unclamped miter vector would be about
      // 200 long.
      EXPECT_NEAR(std::hypot(v.ext[0], v.ext[1]), 4.0, 1e-5);
    }
  EXPECT_TRUE(tip);
  // A vertex whose two boundary normals are exactly opposite (a zero-width fold): the square
  // holds an edge-on-edge slit, and the accumulated vector is zero there.
  Mesh slit = fill(polygon({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 1}, {2, 4}, {0, 4}}));
  for (const MeshVert& v : slit.verts)
    if (v.pos[0] == 2 && v.pos[1] == 1) {
      EXPECT_TRUE(v.ext[0] == 0 && v.ext[1] == 0);
    }
}

TEST(FillMesh, VertexOnSeveralBoundaryEdgesGetsNoExtrusion) {
  // Two triangles touching at (1, 1).
  Path p = polygon({{0, 0}, {1, 1}, {0, 2}});
  p.push_path(polygon({{2, 0}, {2, 2}, {1, 1}}));
  // Four boundary edges meet at the shared point, so there is no single inward direction to push
  // it in.
  Mesh m = fill(p);
  int seen = 0;
  for (const MeshVert& v : m.verts)
    if (v.pos[0] == 1 && v.pos[1] == 1 && v.a == 0) {
      ++seen;
      EXPECT_EQ(v.ext[0], 0.0f);
      EXPECT_EQ(v.ext[1], 0.0f);
      EXPECT_EQ(v.hw, 0.0f);
    }
  EXPECT_EQ(seen, 1);
}

// The depth at which the triangle moved along its extrusions first has (next to) zero area.
// Inward miter vectors move a triangle's corners to its incentre together, so its area touches
// zero there without changing sign: the search is for the area falling below 1e-10 of itself
// (about 1e-5 short of the exact depth) while it still shrinks.
double bisect_fold(const Mesh& m, const MeshTri& t) {
  auto area = [&](double s) {
    double p[3][2];
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 2; ++k)
        p[i][k] = m.verts[t.idx[i]].pos[k] + s * m.verts[t.idx[i]].ext[k];
    return (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
  };
  const double a0 = area(0);
  // Both conditions are needed. For half the unit square the ratio is (1 - 2s)², zero at 0.5 and
  // growing again after it, so size alone would accept depths past the fold. The second test
  // rejects those.
  auto before = [&](double s) {
    return area(s) / a0 > 1e-10 && area(s + 1e-7 * (1 + s)) / a0 < area(s) / a0;
  };
  // Doubling first brackets the fold: with that same triangle 0.256 still passes and 0.512 fails,
  // leaving the depth between them. The cap at 1e7 ends the loop if the area never folds.
  double lo = 0, hi = 1e-3;
  while (hi < 1e7 && before(hi)) lo = hi, hi *= 2;
  for (int i = 0; i < 200; ++i) {
    double mid = (lo + hi) / 2;
    (before(mid) ? lo : hi) = mid;
  }
  return (lo + hi) / 2;
}

TEST(FillMesh, FoldDepthsOfRandomTrianglesMatchBisection) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<geom::Pt> pts = random_points(rng, 3);
    if (shoelace(pts) < 1) continue;
    Mesh m = fill(polygon(pts));
    ASSERT_FALSE(m.tris.empty());
    const MeshTri& t = m.tris[0];
    ASSERT_EQ(mode(t), MODE_INTERIOR);
    // All three corners must carry 0.8 of the fold depth. For a 3-4-5 triangle, whose incircle has
    // radius 1, that is 0.8.
    double want = 0.8 * bisect_fold(m, t);
    for (uint32_t i : t.idx) EXPECT_NEAR(m.verts[i].hw, want, 1e-4 * want) << trial;
  }
}

TEST(FillMesh, EmptyListStillTakesAnId) {
  std::optional<Mesh> a = fill_mesh({}, never(), 0.25);
  std::optional<Mesh> b = fill_mesh({}, never(), 0.25);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->verts.empty() && a->tris.empty());
  // No paths is a valid request: it gives an empty mesh, not a missing one, and the second call's
  // id is larger than the first's.
  EXPECT_GT(b->id, a->id);
}

TEST(FillMesh, SeveralPathsFillTheirUnion) {
  std::vector<Path> ps{polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}),
                       polygon({{5, 5}, {15, 5}, {15, 15}, {5, 15}}, true)};
  std::optional<Mesh> m = fill_mesh(ps, never(), 0.25);
  ASSERT_TRUE(m);
  // Two squares of 100 overlap in 25, so the union is 100 + 100 - 25 = 175.
  EXPECT_NEAR(interior_area(*m), 175, 1e-3);
  expect_two_fringes_per_boundary_edge(*m);
}

TEST(FillMesh, CancelAtTheFirstPollGivesNothing) {
  std::mt19937 rng(5);
  Path p = polygon(random_simple(rng, 600));
  int asked = 0;
  // Exactly one call shows both that the mesher polls on this input and that it does not ask again
  // once told to stop.
  std::optional<Mesh> m = fill_mesh(std::span<const Path>(&p, 1), [&] { return ++asked > 0; }, 0.25);
  EXPECT_FALSE(m);
  EXPECT_EQ(asked, 1);
  // The union of several paths is cancelled too.
  std::vector<Path> ps{p, p};
  EXPECT_FALSE(fill_mesh(ps, [] { return true; }, 0.25));
}

TEST(FillMesh, HeavilyCrossingStarGivesEmptyMeshWithoutTessellating) {
  // {2001/1000}: every edge crosses nearly every other one, about two million crossings.
  std::vector<geom::Pt> pts;
  const int n = 2001;
  for (int i = 0; i < n; ++i) {
    // Each step turns by just under half a circle, so every edge is close to a diameter. A star
    // {n/k} has n(k - 1) crossings, here 2001 × 999 = 1,998,999.
    double a = 2 * std::numbers::pi * (double(i) * 1000 / n);
    pts.push_back({100 * std::cos(a), 100 * std::sin(a)});
  }
  Path star = polygon(pts);
  // Too many crossings is a result and not a cancel: fill still expects a mesh, which comes back
  // empty but with an id.
  Mesh m = fill(star);
  EXPECT_TRUE(m.verts.empty() && m.tris.empty());
  EXPECT_GT(m.id, 0u);
  // The check itself listens to the cancel check.
  int asked = 0;
  EXPECT_FALSE(fill_mesh(std::span<const Path>(&star, 1), [&] { return ++asked > 0; }, 0.25));
  EXPECT_EQ(asked, 1);
}

TEST(FillMesh, BadCoordinatesAndTolerancesGiveFiniteOrEmptyMeshes) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    double bad;
    double tol;
  };
  // The first five cases spoil a coordinate, the last four the tolerance. 1e300 is finite as a
  // double but too large for a float, while 1e11 fits in one.
  for (Case c : {Case{nan, 0.25}, Case{inf, 0.25}, Case{-inf, 0.25}, Case{1e300, 0.25},
                 Case{1e11, 0.25}, Case{5, 0}, Case{5, nan}, Case{5, 1e300}, Case{5, -1}}) {
    Path p = polygon({{0, 0}, {10, 0}, {c.bad, 10}, {0, 10}});
    Path q;
    q.move_to(0, 0);
    q.cubic_to(c.bad, 0, 10, c.bad, 10, 10);
    q.close();
    for (const Path& path : {p, q}) {
      Mesh m = fill(path, c.tol);
      for (const MeshVert& v : m.verts)
        for (float f : {v.pos[0], v.pos[1], v.ext[0], v.ext[1], v.a, v.hw})
          EXPECT_TRUE(std::isfinite(f)) << c.bad << " " << c.tol;
      for (const MeshTri& t : m.tris)
        for (uint32_t i : t.idx) EXPECT_LT(i, m.verts.size());
    }
  }
}

TEST(FillMesh, SameOnEightThreadsApartFromIds) {
  std::mt19937 rng(9);
  std::vector<Path> paths;
  for (int i = 0; i < 16; ++i) paths.push_back(polygon(random_points(rng, 12), i % 2 == 0));
  std::vector<Mesh> single;
  for (const Path& p : paths) single.push_back(fill(p));
  std::vector<std::vector<Mesh>> per(8);
  {
    // Each worker appends to its own slot of per, so no lock is needed. Leaving this scope joins
    // the jthreads, which must happen before per is read.
    std::vector<std::jthread> workers;
    for (int w = 0; w < 8; ++w)
      workers.emplace_back([&, w] {
        for (const Path& p : paths) per[w].push_back(*fill_mesh(std::span(&p, 1), never(), 0.25));
      });
  }
  // Each of the 8 × 16 threaded meshes must bring an id not seen before, neither in the single
  // meshes nor in another worker's.
  std::set<uint64_t> ids;
  for (const Mesh& m : single) ids.insert(m.id);
  for (const auto& ms : per)
    for (size_t i = 0; i < ms.size(); ++i) {
      EXPECT_EQ(ms[i].verts, single[i].verts);
      EXPECT_EQ(ms[i].tris, single[i].tris);
      EXPECT_TRUE(ids.insert(ms[i].id).second);
    }
}

TEST(MeshAppend, OffsetsIndicesAndKeepsFlags) {
  Mesh a = fill(polygon({{0, 0}, {1, 0}, {1, 1}}));
  Mesh b = fill(polygon({{5, 5}, {6, 5}, {6, 6}, {5, 6}}));
  Mesh c = a;
  c.append(b);
  ASSERT_EQ(c.verts.size(), a.verts.size() + b.verts.size());
  ASSERT_EQ(c.tris.size(), a.tris.size() + b.tris.size());
  for (size_t i = 0; i < b.tris.size(); ++i) {
    const MeshTri& t = c.tris[a.tris.size() + i];
    EXPECT_EQ(t.flags, b.tris[i].flags);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.idx[k], b.tris[i].idx[k] + a.verts.size());
  }
}

TEST(GluFill, RefusesNonFiniteCoordinatesAndStopsAtTheVertexCap) {
  using namespace internal;
  std::vector<Contour32> nan_square{{{0, 0}, {1, 0}, {std::nanf(""), 1}, {0, 1}}};
  FillOut out;
  EXPECT_EQ(glu_fill(nan_square, false, never(), MAX_MESH_VERTS, out), FillStatus::Failed);
  EXPECT_TRUE(out.verts.empty());
  std::vector<Contour32> square{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  FillOut capped;
  EXPECT_EQ(glu_fill(square, false, never(), 5, capped), FillStatus::TooManyVertices);
  EXPECT_LE(capped.verts.size(), 5u);
  FillOut full;
  // The two triangles take six indices. A cap of 5 is refused above although the square has just
  // four distinct corners.
  EXPECT_EQ(glu_fill(square, false, never(), 6, full), FillStatus::Done);
  EXPECT_EQ(full.idx.size(), 6u);
}

TEST(CrossingCheck, CountsCrossingsAndStopsAtItsBounds) {
  using namespace internal;
  // A bow tie crosses once; a square not at all.
  std::vector<Contour32> bow{{{0, 0}, {2, 2}, {2, 0}, {0, 2}}};
  EXPECT_EQ(check_crossings(bow, never(), 100).crossings, 1u);
  std::vector<Contour32> sq{{{0, 0}, {2, 0}, {2, 2}, {0, 2}}};
  EXPECT_EQ(check_crossings(sq, never(), 100).crossings, 0u);
  // 20 horizontal bars over 20 vertical ones: each pair of outlines crosses 4 times.
  std::vector<Contour32> bars;
  for (int i = 0; i < 20; ++i) {
    // Bars are 1 thick and start 3 apart, so parallel ones never touch. Each runs from -1 to 61,
    // past the outermost bar at 57 to 58, so every pair crosses fully: 20 × 20 × 4 = 1600.
    float f = float(i) * 3;
    bars.push_back({{-1, f}, {61, f}, {61, f + 1}, {-1, f + 1}});
    bars.push_back({{f, -1}, {f + 1, -1}, {f + 1, 61}, {f, 61}});
  }
  CrossingCount all = check_crossings(bars, never(), 1u << 20);
  EXPECT_EQ(all.verdict, CrossingVerdict::Fine);
  EXPECT_EQ(all.crossings, 20u * 20u * 4u);
  EXPECT_EQ(check_crossings(bars, never(), 100).verdict, CrossingVerdict::TooMany);
}

}  // namespace
}  // namespace pelm::engine
