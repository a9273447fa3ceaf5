/*
 * Checks path shapes from recipe to mesh: which recipes give a shape at all, then the bounds, key,
 * cost verdict, mesh states, triangles and coverage of those that do. Small helpers build
 * rectangles, zig-zags and stroke recipes, and each test feeds them to PathShape::create with a
 * tolerance. Meshes are reached in two ways: mesh_or_queue, which moves the shape through its
 * states, and tessellate, which only returns a result. Most expected values are plain geometry
 * that can be worked out by hand from the helper's arguments.
 */
#include "engine/paths/path_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "engine/paths/cost.h"

namespace pelm::engine {
namespace {

using geom::Path;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Path rect(double x0, double y0, double x1, double y1) {
  Path p;
  p.move_to(x0, y0);
  p.line_to(x1, y0);
  p.line_to(x1, y1);
  p.line_to(x0, y1);
  p.close();
  return p;
}

// An open zig-zag of `n` flattened points.
Path zigzag(int n, double step = 1) {
  Path p;
  p.move_to(0, 0);
  for (int i = 1; i < n; ++i) p.line_to(i * step, i % 2 * step);
  return p;
}

// The recipe carries two widths. For a centred stroke (pos 0) both are equal; for pos 1 and 2 the
// style keeps half, because the outline is drawn at the full width and only one side of the path
// survives. So stroke_of(sq, 8, 1) has a style width of 4 and an outline width of 8.
StrokeRecipe stroke_of(Path p, double width, uint8_t pos = 0) {
  StrokeRecipe r;
  r.path = std::move(p);
  r.style.width = pos == 0 ? width : width / 2;
  r.style.pos = doc::StrokePos(pos);
  r.style.join = geom::Join::Miter;
  r.width = width;
  r.pos = pos;
  return r;
}

// Adds up half the absolute cross product of two edges per triangle, so winding does not matter.
// The positions are widened to double before subtracting, which keeps float rounding out of the
// sum.
double interior_area(const Mesh& m) {
  double sum = 0;
  for (const MeshTri& t : m.tris) {
    // The mode sits above the low four bits of the flags. Only interior triangles count, since the
    // others would add area around the edge.
    if (t.flags >> 4 != MODE_INTERIOR) continue;
    const MeshVert &a = m.verts[t.idx[0]], &b = m.verts[t.idx[1]], &c = m.verts[t.idx[2]];
    sum += std::fabs((double(b.pos[0]) - a.pos[0]) * (double(c.pos[1]) - a.pos[1]) -
                     (double(b.pos[1]) - a.pos[1]) * (double(c.pos[0]) - a.pos[0])) /
           2;
  }
  return sum;
}

TEST(PathShape, BoundsOfFillsAndGrownStrokes) {
  EXPECT_FALSE(PathShape::create(FillRecipe{{Path{}, Path{}}}, 0.25));
  EXPECT_FALSE(PathShape::create(FillRecipe{}, 0.25));
  auto fill = PathShape::create(FillRecipe{{Path{}, rect(1, 2, 3, 4), rect(-1, 0, 2, 9)}}, 0.25);
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->bounds(), (geom::Box{-1, 0, 3, 9}));
  // Points with a coordinate that is not finite take no part in the bounds.
  auto partial = PathShape::create(FillRecipe{{rect(0, 0, NaN, 1)}}, 0.25);
  ASSERT_TRUE(partial);
  // The two corners at x = NaN drop out, leaving (0, 0) and (0, 1). The box has no width, yet the
  // shape exists.
  EXPECT_EQ(partial->bounds(), (geom::Box{0, 0, 0, 1}));

  struct Case {
    double width, miter, grow;
  };
  // The rows with a usable width fit grow = width × max(miter, 3): 2 × 10 = 20, but a miter of 1
  // or NaN still gives 2 × 3 = 6. A zero, negative, NaN or infinite width grows nothing, and the
  // shape keeps the bounds of its path.
  const Case cases[] = {{2, 10, 20}, {2, 1, 6},   {2, 4, 8},  {2, NaN, 6},
                        {0, 4, 0},   {-1, 4, 0}, {NaN, 4, 0}, {INFINITY, 4, 0}};
  for (const Case& c : cases) {
    StrokeRecipe r = stroke_of(rect(0, 0, 10, 10), c.width);
    r.style.miter = c.miter;
    auto s = PathShape::create(r, 0.25);
    ASSERT_TRUE(s) << c.width;
    EXPECT_EQ(s->bounds(), (geom::Box{-c.grow, -c.grow, 10 + c.grow, 10 + c.grow}))
        << c.width << " " << c.miter;
  }
  EXPECT_FALSE(PathShape::create(stroke_of(Path{}, 2), 0.25));
  // A stroke grown past the double range has no finite bounds.
  EXPECT_FALSE(PathShape::create(stroke_of(rect(0, 0, 1e308, 1), 1e308), 0.25));
}

// Random stroke recipes, each changed in one field at a time: every change moves the key, and
// an equal copy keeps it.
TEST(PathShape, KeysEqualExactlyWhenRecipeAndToleranceAre) {
  std::mt19937 rng(120);
  std::uniform_real_distribution<double> at(-50, 50);
  using Change = std::function<void(StrokeRecipe&, double&)>;
  // Each entry alters one thing in a copy of the base recipe or its tolerance. The fifth writes to
  // caps[0], so the base must have at least one cap pair. An empty dash list is listed apart from
  // {3, 2}, because a list that is present but empty must still differ from no list.
  const std::vector<Change> changes = {
      [](StrokeRecipe&, double& t) { t *= 2; },
      [](StrokeRecipe& r, double&) { r.path.line_to(1, 2); },
      [](StrokeRecipe& r, double&) { r.path.even_odd = !r.path.even_odd; },
      [](StrokeRecipe& r, double&) { r.caps.push_back({geom::Cap::Arrow, geom::Cap::None}); },
      [](StrokeRecipe& r, double&) { r.caps[0].second = geom::Cap::Circle; },
      [](StrokeRecipe& r, double&) { r.style.width += 1; },
      [](StrokeRecipe& r, double&) { r.style.pos = doc::StrokePos::Outside; },
      [](StrokeRecipe& r, double&) { r.style.join = geom::Join::Bevel; },
      [](StrokeRecipe& r, double&) { r.style.miter += 0.5; },
      [](StrokeRecipe& r, double&) { r.style.dash = std::vector<double>{}; },
      [](StrokeRecipe& r, double&) { r.style.dash = std::vector<double>{3, 2}; },
      [](StrokeRecipe& r, double&) { r.style.dashcap = geom::Cap::Square; },
      [](StrokeRecipe& r, double&) { r.style.caps = geom::CapPair{geom::Cap::Round, geom::Cap::Round}; },
      [](StrokeRecipe& r, double&) { r.width *= 2; },
      [](StrokeRecipe& r, double&) { r.pos = 2; },
  };
  // The generator has a fixed seed, so a failing round can be repeated.
  for (int round = 0; round < 20; ++round) {
    StrokeRecipe base;
    base.path.move_to(at(rng), at(rng));
    base.path.cubic_to(at(rng), at(rng), at(rng), at(rng), at(rng), at(rng));
    base.caps = {{geom::Cap::None, geom::Cap::Round}};
    base.style.width = 1 + round;
    base.width = 1 + round;
    const double tol = 0.01 * (round + 1);
    auto a = PathShape::create(base, tol);
    ASSERT_TRUE(a);
    EXPECT_EQ(PathShape::create(base, tol)->key(), a->key());
    std::set<uint64_t> keys{a->key()};
    for (size_t i = 0; i < changes.size(); ++i) {
      StrokeRecipe r = base;
      double t = tol;
      changes[i](r, t);
      auto b = PathShape::create(r, t);
      ASSERT_TRUE(b);
      EXPECT_NE(b->key(), a->key()) << "change " << i;
      keys.insert(b->key());
    }
    // The changed keys must also differ from one another. In round 0 one change makes the style
    // width 2 and another makes the outline width 2, so a key that mixed in values without regard
    // to their field would collide here.
    EXPECT_EQ(keys.size(), changes.size() + 1);
  }
  // Fills: the paths, their order and their rules enter; a fill never equals a stroke.
  Path sq = rect(0, 0, 1, 1), tall = rect(0, 0, 1, 3);
  auto f = PathShape::create(FillRecipe{{sq, tall}}, 0.25);
  EXPECT_EQ(PathShape::create(FillRecipe{{sq, tall}}, 0.25)->key(), f->key());
  EXPECT_NE(PathShape::create(FillRecipe{{tall, sq}}, 0.25)->key(), f->key());
  EXPECT_NE(PathShape::create(FillRecipe{{sq}}, 0.25)->key(), f->key());
  EXPECT_NE(PathShape::create(stroke_of(sq, 0), 0.25)->key(),
            PathShape::create(FillRecipe{{sq}}, 0.25)->key());
}

TEST(PathShape, CheapFollowsTheCostRules) {
  // The result of create is used unchecked, so each recipe passed in must have finite bounds.
  auto cheap = [](Recipe r) { return PathShape::create(std::move(r), 0.25)->cheap(); };
  EXPECT_TRUE(cheap(FillRecipe{{rect(0, 0, 10, 10)}}));
  EXPECT_FALSE(cheap(FillRecipe{{zigzag(8193)}}));
  // Neither path reaches the 8193 points refused above; together they have 10,000.
  EXPECT_FALSE(cheap(FillRecipe{{zigzag(5000), zigzag(5000)}}));
  // These two lines fix the limit for a centred, undashed stroke: 20,000 points pass and one more
  // does not.
  EXPECT_TRUE(cheap(stroke_of(zigzag(20000), 1)));
  EXPECT_FALSE(cheap(stroke_of(zigzag(20001), 1)));
  // Inside and outside strokes have a much lower limit, as they also go through a boolean
  // operation with the path's fill.
  EXPECT_FALSE(cheap(stroke_of(zigzag(2049), 2, 1)));
  EXPECT_FALSE(cheap(stroke_of(zigzag(3000), 2, 2)));
  EXPECT_TRUE(cheap(stroke_of(rect(0, 0, 10, 10), 2, 2)));

  // A 100-point straight line whose flattened length gives a chosen dash estimate.
  auto dashed_line = [](double dashes, std::vector<double> pattern) {
    Path p;
    double period = 0;
    for (double d : pattern) period += std::max(d, 0.0);
    const double on = double(pattern.size() - pattern.size() / 2);
    const double length = dashes / on * period;
    for (int i = 0; i < 100; ++i) i == 0 ? p.move_to(0, 0) : p.line_to(length * i / 99, 0);
    StrokeRecipe r = stroke_of(p, 1);
    r.style.dash = std::move(pattern);
    return r;
  };
  EXPECT_TRUE(cheap(dashed_line(2000, {4, 2})));      // 100 + 16,000
  EXPECT_FALSE(cheap(dashed_line(2500, {4, 2})));     // 100 + 20,000
  EXPECT_TRUE(cheap(dashed_line(1000000, {4, 2})));   // the dasher refuses: drawn solid
  EXPECT_TRUE(cheap(dashed_line(1000, {0, -3, NaN}))); // no period: no dash cost
  // The 30,000 points are over the limit before any dash is counted.
  StrokeRecipe long_dashed = stroke_of(zigzag(30000), 1);
  long_dashed.style.dash = std::vector<double>{5, 5};
  EXPECT_FALSE(cheap(long_dashed));
}

TEST(DashEstimate, CountsOnEntriesPerPeriod) {
  Path line;
  line.move_to(0, 0);
  line.line_to(100, 0);
  struct Case {
    std::vector<double> dash;
    double want;
  };
  // Negative and NaN entries add nothing to the period: {-4, 10} repeats every 10 units, giving 10
  // dashes on the 100 long line, and {NaN, 20} every 20, giving 5. With no period at all the
  // estimate is 0 instead of a division by zero.
  const Case cases[] = {{{5, 5}, 10},   {{5}, 10},       {{2, 3, 5}, 10},
                        {{-4, 10}, 10}, {{NaN, 20}, 5},  {{0, 0}, 0},
                        {{}, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(dash_estimate(line, c.dash, 0.25), c.want);
  // A closed polyline counts its closing edge.
  EXPECT_DOUBLE_EQ(dash_estimate(rect(0, 0, 10, 10), std::vector<double>{4, 6}, 0.25), 4);
}

TEST(PathShape, MeshOrQueueMovesAlongItsStates) {
  auto cheap = PathShape::create(FillRecipe{{rect(0, 0, 10, 10)}}, 0.25);
  bool send = false;
  // The first argument says whether the caller's budget is spent; the second is set when the
  // caller must send the shape to be meshed elsewhere. A cheap shape within budget is meshed
  // during the call.
  auto m = cheap->mesh_or_queue(false, send);
  ASSERT_TRUE(m);
  EXPECT_FALSE(send);
  // Two triangles fill the square and two more go along each of its four edges.
  EXPECT_EQ(m->tris.size(), 2u + 8u);
  // The same pointer comes back, so the mesh is kept and not built a second time.
  EXPECT_EQ(cheap->mesh_or_queue(false, send), m);
  EXPECT_EQ(cheap->ready_mesh(), m);

  // Not cheap: queued once; a queued shape gives nothing and does not ask to be sent again.
  auto heavy = PathShape::create(stroke_of(rect(0, 0, 100, 100), 2, 2), 0.25);
  // Only this shape is over the cost limit. Despite its name, heavy is a four-corner ring stroke
  // that counts as cheap; it waits for the spent-budget case below.
  auto ring = PathShape::create(stroke_of(zigzag(3000), 2, 2), 0.25);
  for (const auto& s : {ring}) {
    EXPECT_FALSE(s->mesh_or_queue(false, send));
    EXPECT_TRUE(send);
    EXPECT_EQ(s->mesh_state(), MeshState::Queued);
    bool again = false;
    EXPECT_FALSE(s->mesh_or_queue(false, again));
    EXPECT_FALSE(again);
    EXPECT_FALSE(s->ready_mesh());
    // Gives up the queued job without a result, which puts the shape back to Empty.
    s->no_mesh();
    EXPECT_EQ(s->mesh_state(), MeshState::Empty);
  }
  // Budget spent: queued although cheap.
  send = false;
  EXPECT_FALSE(heavy->mesh_or_queue(true, send));
  EXPECT_TRUE(send);
  std::expected<Mesh, TessFailure> built = heavy->tessellate(never());
  ASSERT_TRUE(built);
  // tessellate is const and leaves the state alone, so the shape becomes Ready only when the
  // result is handed over here.
  heavy->set_mesh(std::make_shared<const Mesh>(std::move(*built)));
  EXPECT_EQ(heavy->mesh_state(), MeshState::Ready);
}

// Inside and outside strokes of a closed square: the stroke outline (the doubled width) cut to
// the square's fill, or cut away from it.
TEST(PathShape, InsideAndOutsideStrokesKeepTheirSideOfTheFill) {
  const Path sq = rect(10, 10, 50, 50);
  // Width 8 reaches 4 units to each side of the path, and each ring keeps one side. The inside
  // ring lies between squares of side 40 and 32, the outside ring between 48 and 40.
  auto inside = PathShape::create(stroke_of(sq, 8, 1), 0.01);
  auto outside = PathShape::create(stroke_of(sq, 8, 2), 0.01);
  auto centre = PathShape::create(stroke_of(sq, 8, 0), 0.01);
  std::expected<Mesh, TessFailure> in = inside->tessellate(never());
  std::expected<Mesh, TessFailure> out = outside->tessellate(never());
  ASSERT_TRUE(in && out);
  EXPECT_NEAR(interior_area(*in), 40.0 * 40 - 32.0 * 32, 1e-3);
  EXPECT_NEAR(interior_area(*out), 48.0 * 48 - 40.0 * 40, 1e-3);  // miter corners
  for (const Mesh* m : {&*in, &*out})
    for (const MeshTri& t : m->tris) {
      double cx = 0, cy = 0;
      for (uint32_t i : t.idx) cx += m->verts[i].pos[0] / 3, cy += m->verts[i].pos[1] / 3;
      // Only the centroid is tested, since a triangle's corners may lie on the square's edge
      // itself.
      const bool within = cx > 10 && cx < 50 && cy > 10 && cy < 50;
      if (t.flags >> 4 == MODE_INTERIOR) {
        EXPECT_EQ(within, m == &*in) << cx << "," << cy;
      }
    }
  std::expected<Mesh, TessFailure> c = centre->tessellate(never());
  ASSERT_TRUE(c);
  // A centred stroke is built from its centre line by the stroke builder, so it has no interior
  // triangles.
  for (const MeshTri& t : c->tris) EXPECT_GE(t.flags >> 4, MODE_BAND);
  // A withdrawn job: the boolean step polls the check first.
  int polls = 0;
  // The check answers true from its first call, and ring_stroke turns the abandoned boolean step
  // into Cancelled.
  std::expected<Mesh, TessFailure> stopped = outside->tessellate([&] { return ++polls > 0; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), TessFailure::Cancelled);
}

TEST(PathShape, DashedStrokesAndPlannedCaps) {
  Path line;
  line.move_to(0, 0);
  line.line_to(100, 0);
  StrokeRecipe r = stroke_of(line, 1);
  r.style.dash = std::vector<double>{6, 3};
  r.style.caps = geom::CapPair{geom::Cap::None, geom::Cap::None};
  std::expected<Mesh, TessFailure> m = PathShape::create(r, 0.25)->tessellate(never());
  ASSERT_TRUE(m);
  // The period is 9, so eleven full periods reach 99 and a twelfth dash covers the last unit.
  EXPECT_EQ(m->tris.size(), 2u * 12);  // 12 dashes, two band triangles each
  // An arrowhead becomes a filled cap shape appended after the bands.
  r.style.dash.reset();
  r.style.caps = geom::CapPair{geom::Cap::None, geom::Cap::Arrow};
  m = PathShape::create(r, 0.25)->tessellate(never());
  ASSERT_TRUE(m);
  // A single segment takes two band triangles; anything above that belongs to the arrowhead.
  ASSERT_GT(m->tris.size(), 2u);
  EXPECT_EQ(m->tris[0].flags >> 4, MODE_BAND);
  EXPECT_LE(m->tris.back().flags >> 4, MODE_FRINGE);
}

TEST(PathShape, CoverageOfTheBounds) {
  auto square = PathShape::create(FillRecipe{{rect(0, 0, 10, 10)}}, 0.25);
  // The square fills its own bounds, so every mask pixel is full.
  EXPECT_FLOAT_EQ(square->coverage(), 1.0f);
  Path tri;
  tri.move_to(0, 0);
  tri.line_to(10, 0);
  tri.line_to(0, 10);
  tri.close();
  EXPECT_NEAR(PathShape::create(FillRecipe{{tri}}, 0.25)->coverage(), 0.5, 0.01);
  Path flat;
  flat.move_to(0, 0);
  flat.line_to(10, 0);
  // A box without height cannot be scaled onto the mask, so the answer is the fallback of one
  // half.
  EXPECT_FLOAT_EQ(PathShape::create(FillRecipe{{flat}}, 0.25)->coverage(), 0.5f);
  // With 9000 points this fill is not cheap, and the mask is skipped for the same fallback.
  EXPECT_FLOAT_EQ(PathShape::create(FillRecipe{{zigzag(9000)}}, 0.25)->coverage(), 0.5f);
  // An inside stroke counts half of its outline's share, so it cannot exceed 0.5.
  float inside = PathShape::create(stroke_of(rect(0, 0, 10, 10), 4, 1), 0.25)->coverage();
  EXPECT_GT(inside, 0.0f);
  EXPECT_LE(inside, 0.5f);
  // A centred stroke of width 2 around a 10 square, its box grown by 2 × 4 (the miter limit).
  auto ring = PathShape::create(stroke_of(rect(0, 0, 10, 10), 2), 0.25);
  // The box side is 10 + 2 × 8 = 26, and the ring covers 144 − 64 = 80 of 676, about 0.118.
  EXPECT_NEAR(ring->coverage(), (12.0 * 12 - 8.0 * 8) / (26.0 * 26), 0.01);
}

TEST(PathShape, BadInputGivesNoShapeOrAnEmptyMesh) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double tol : {0.0, NaN, 1e300, -1.0}) {
    for (double width : {0.0, NaN, 1e300, -2.0, 2.0}) {
      for (uint8_t pos : {0, 1, 2}) {
        auto s = PathShape::create(stroke_of(rect(0, 0, 10, 10), width, pos), tol);
        // Having no shape is an accepted outcome here; what does get created must survive the
        // calls below.
        if (!s) continue;
        s->cheap();
        s->coverage();
        std::expected<Mesh, TessFailure> m = s->tessellate(never());
        // The check never cancels, so a failure is not allowed, while an empty mesh is.
        ASSERT_TRUE(m) << tol << " " << width << " " << int(pos);
        for (const MeshVert& v : m->verts) ASSERT_TRUE(std::isfinite(v.pos[0]) && std::isfinite(v.hw));
      }
    }
    auto mixed = PathShape::create(FillRecipe{{rect(0, 0, 10, 10), rect(0, 0, inf, 3)}}, tol);
    ASSERT_TRUE(mixed);
    // The second rectangle's finite corners, (0, 0) and (0, 3), lie within the first, so the box
    // does not change.
    EXPECT_EQ(mixed->bounds(), (geom::Box{0, 0, 10, 10}));
    std::expected<Mesh, TessFailure> mm = mixed->tessellate(never());
    ASSERT_TRUE(mm);
    for (const MeshVert& v : mm->verts) ASSERT_TRUE(std::isfinite(v.pos[0]) && std::isfinite(v.pos[1]));
    auto huge = PathShape::create(FillRecipe{{rect(0, 0, 1e300, 3)}}, tol);
    ASSERT_TRUE(huge);
    std::expected<Mesh, TessFailure> m = huge->tessellate(never());
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->tris.empty());  // beyond the tessellator's coordinate range
    EXPECT_FLOAT_EQ(huge->coverage(), 0.5f);  // its mask transform leaves the float range
  }
}

}  // namespace
}  // namespace pelm::engine
