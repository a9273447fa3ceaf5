// Vector geometry benchmarks.
//   stroke_*       stroke_outline filled into a 1024 × 1024 mask, against Cairo stroking the same
//                  path into an A8 surface: (a) a 1,000-segment polyline with round joins,
//                  (b) 200 cubics dashed [6, 3], (c) 100 open lines 3 wide with a dot at the
//                  start and an arrow at the end (Cairo strokes the lines and fills the heads
//                  and dots itself). After the runs the program prints Cairo's time over ours
//                  (above 1 means ours is faster). The capped lines also run with plain ends,
//                  dots only and arrows only, to show what the cap shapes cost the fill.
//   element_geom   the outline of every element of a 100,000-element page (boxes with radii,
//                  ellipses with arcs and rings, lines and connectors anchored by id).
//   flatten, flat_points   10,000 random cubics spanning 100 units at tolerance 0.25.
//   hash           hash_into of a 100,000-segment path.
//   line_geometry  10,000 connectors over every route, half of them anchored.
//   nearest        Cubic::nearest of one point.
//   boolean_*      Intersect, Subtract and Exclude of two wavy rings of 512 cubics each (about
//                  1,500 points each once flattened), the whole pipeline; *_library runs only the
//                  polygon library (through its bridge) on the already flattened contours.
//   union_circles  Union of a Group of 200 circles; *_library the library alone.
//   region_holes   region_path of a square with 200 circular holes (about 13,000 ring points),
//                  on the plain-hole road and forced onto the boolean road.
//   vector_graph   VectorGeom construction plus edge_graph of a 100,000-edge network.
//   vector_fills   fill_shapes of a network of 1,000 regions without holes.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string>

#include "base/flat_map.h"
#include "base/id_hash.h"
#include "base/splitmix64.h"
#include "fixtures/median_reporter.h"
#include "fixtures/page_gen.h"
#include "geom/boolean/clipper_bridge.h"
#include "geom/boolean/operand.h"
#include "geom/edit/edit_path.h"
#include "geom/line/line.h"
#include "geom/path/cubic.h"
#include "geom/pencil/pencil.h"
#include "geom/shape/outline.h"
#include "geom/stroke/outline.h"
#include "geom/stroke/raster_bridge.h"
#include "geom/vector/network.h"
#include "raster/fill.h"

namespace {

using namespace pelm;
using namespace pelm::geom;

// The side of our mask and of the Cairo surface, and also the square the stroke cases are
// generated in; their points are clamped to 20 to SIZE - 20, so changing it changes the geometry
// as well as the pixel count.
constexpr int SIZE = 1024;

// Keeps the top 53 bits of one draw and scales them by 2^-53, which gives a fraction from 0 up to
// but not including 1, then maps it to the range. A shifted draw of 2^52 gives 0.5, so the range
// -1.2 to 1.2 yields 0.
double uniform(base::SplitMix64& rng, double lo, double hi) {
  return lo + static_cast<double>(rng.next() >> 11) * 0x1.0p-53 * (hi - lo);
}

// ---- Strokes against Cairo ---------------------------------------------------------------------

// A walk across the page: each step turns a little and moves `step` units, turning back at the
// edges.
std::vector<Pt> walk(uint64_t seed, int steps, double step) {
  base::SplitMix64 rng{seed};
  Pt at{512, 512};
  double heading = 0;
  // The start point is stored too, so the result has `steps` + 1 points and joins into `steps`
  // segments.
  std::vector<Pt> pts{at};
  for (int i = 0; i < steps; ++i) {
    heading += uniform(rng, -1.2, 1.2);
    at = at + Pt{std::cos(heading), std::sin(heading)} * step;
    // The half turn takes effect from the next step, since this step's point is already placed.
    // The clamp below is what keeps this point inside the page, so a step that ends near an edge
    // can be shorter than `step`.
    if (at.x < 40 || at.x > SIZE - 40 || at.y < 40 || at.y > SIZE - 40) heading += std::numbers::pi;
    at = {std::clamp(at.x, 20.0, SIZE - 20.0), std::clamp(at.y, 20.0, SIZE - 20.0)};
    pts.push_back(at);
  }
  return pts;
}

// One stroke problem, handed unchanged to both run_ours and run_cairo so that the two times
// compare the same geometry, style and width.
struct StrokeCase {
  StrokeSource src;
  StrokeStyle style;
  double width = 3;
};

StrokeCase polyline_case() {
  StrokeCase c;
  const std::vector<Pt> pts = walk(5, 1000, 24);
  c.src.path.move_to(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) c.src.path.line_to(pts[i].x, pts[i].y);
  c.style.join = Join::Round;
  return c;
}

StrokeCase dashed_case() {
  StrokeCase c;
  const std::vector<Pt> pts = walk(9, 200, 40);
  c.src.path.move_to(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) {
    // The normal `n` is 0.4 times as long as the chord, and the two handles take it with opposite
    // signs, so the curve bends like an S. From (0, 0) to (40, 0), n is (0, 16) and the handles
    // are about (13.3, 16) and (26.7, -16).
    const Pt a = pts[i - 1], b = pts[i], d = b - a, n{-d.y * 0.4, d.x * 0.4};
    const Pt c1 = a + d * (1.0 / 3) + n, c2 = a + d * (2.0 / 3) - n;
    c.src.path.cubic_to(c1.x, c1.y, c2.x, c2.y, b.x, b.y);
  }
  c.style.dash = std::vector<double>{6, 3};
  c.style.join = Join::Miter;
  return c;
}

// A hundred separate two-point subpaths. A cap pair is pushed for each move_to, in the same order,
// so the caps list and the subpaths stay in step.
StrokeCase capped_lines_case() {
  StrokeCase c;
  base::SplitMix64 rng{13};
  for (int i = 0; i < 100; ++i) {
    const Pt a{uniform(rng, 40, SIZE - 40), uniform(rng, 40, SIZE - 40)};
    const double angle = uniform(rng, 0, 2 * std::numbers::pi), len = uniform(rng, 60, 200);
    const Pt b = a + Pt{std::cos(angle), std::sin(angle)} * len;
    c.src.path.move_to(a.x, a.y);
    // The clamp can cut a line below the drawn 60 units: one that starts at x = 40 and heads
    // straight left stops at x = 20 and is 20 units long.
    c.src.path.line_to(std::clamp(b.x, 20.0, SIZE - 20.0), std::clamp(b.y, 20.0, SIZE - 20.0));
    c.src.caps.push_back({Cap::Circle, Cap::Arrow});
  }
  c.style.join = Join::Miter;
  return c;
}

// Index 0 is the polyline, 1 the dashed curves and 2 the capped lines; nothing checks the range.
// The first call builds all three, and the callers make it before their timed loop starts.
const StrokeCase& stroke_case(int which) {
  static const StrokeCase cases[] = {polyline_case(), dashed_case(), capped_lines_case()};
  return cases[which];
}

// The mask is allocated once, outside the loop, so the time covers clearing it, building the
// outline and filling it. Both the mask and the outline are dereferenced without a test, so a new
// case has to produce an outline.
void run_ours(benchmark::State& state, const StrokeCase& c) {
  raster::Mask mask = *raster::Mask::create(SIZE, SIZE);
  for (auto _ : state) {
    mask.clear();
    const std::optional<raster::Path> outline = stroke_outline(c.src, c.style, c.width, 1.0f);
    // With the non-zero rule, overlapping pieces of the outline that wind the same way stay
    // filled; under even-odd a double overlap would turn into a hole.
    raster::fill_path(mask.view(), *outline, raster::FillRule::NonZero,
                      raster::Transform::identity());
    benchmark::DoNotOptimize(mask.data().data());
  }
}

// Appends to the context's current path without clearing it first, so callers call cairo_new_path
// between two unrelated paths. A segment of a kind not tested here would add nothing.
void append_to_cairo(cairo_t* cr, const Path& path) {
  for (const Seg& s : path.segs) {
    if (const auto* m = std::get_if<Seg::Move>(&s.v)) {
      cairo_move_to(cr, m->to.x, m->to.y);
    } else if (const auto* l = std::get_if<Seg::Line>(&s.v)) {
      cairo_line_to(cr, l->to.x, l->to.y);
    } else if (const auto* cu = std::get_if<Seg::Cubic>(&s.v)) {
      cairo_curve_to(cr, cu->c1.x, cu->c1.y, cu->c2.x, cu->c2.y, cu->to.x, cu->to.y);
    } else if (std::holds_alternative<Seg::Close>(s.v)) {
      cairo_close_path(cr);
    }
  }
}

// Cairo draws the same stroke; for the capped lines it strokes the lines with butt caps, then
// fills the dots and the arrowheads (the lines trimmed back by two widths as ours are).
void run_cairo(benchmark::State& state, const StrokeCase& c) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, SIZE, SIZE);
  cairo_t* cr = cairo_create(surface);
  const bool capped = !c.src.caps.empty();
  Path lines = c.src.path, heads;
  if (capped) {
    // The trimmed lines and the head shapes are computed here, before the loop, so the Cairo time
    // does not include planning the caps. In run_ours the caps go into stroke_outline, inside the
    // timed loop.
    const CapPlan plan = plan_caps(c.src, c.style, c.width);
    lines = plan.path;
    heads = plan.shapes;
  }
  append_to_cairo(cr, lines);
  // The path is converted once and kept as a copy, so the loop measures drawing rather than the
  // walk over our segments. The cairo_new_path after each copy keeps the lines out of the heads'
  // copy and leaves the context empty for the first iteration.
  cairo_path_t* line_path = cairo_copy_path(cr);
  cairo_new_path(cr);
  append_to_cairo(cr, heads);
  cairo_path_t* head_path = cairo_copy_path(cr);
  cairo_new_path(cr);
  cairo_set_line_width(cr, c.width);
  // Any join other than Round is drawn as a miter. That fits the three cases, which use Round or
  // Miter; a case with another join would need its own mapping here.
  cairo_set_line_join(cr,
                      c.style.join == Join::Round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  if (c.style.dash)
    cairo_set_dash(cr, c.style.dash->data(), static_cast<int>(c.style.dash->size()), 0);
  unsigned char* data = cairo_image_surface_get_data(surface);
  // Cairo may pad its rows, so the buffer size comes from the stride and not from SIZE bytes per
  // row.
  const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(surface)) * SIZE;
  for (auto _ : state) {
    // Cairo requires a flush before its pixels are written directly and a mark_dirty afterwards;
    // without them it could still hold pending drawing or work from stale contents. The clear is
    // timed, as the mask's clear is in run_ours.
    cairo_surface_flush(surface);
    std::memset(data, 0, bytes);
    cairo_surface_mark_dirty(surface);
    // cairo_stroke and cairo_fill consume the current path, so the saved copy has to be appended
    // again in every iteration.
    cairo_append_path(cr, line_path);
    cairo_stroke(cr);
    if (capped) {
      cairo_append_path(cr, head_path);
      cairo_fill(cr);
    }
    // Makes Cairo finish any pending drawing on the surface, so that the work is counted in this
    // iteration.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(data);
  }
  cairo_path_destroy(line_path);
  cairo_path_destroy(head_path);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void BM_stroke_polyline_ours(benchmark::State& s) {
  run_ours(s, stroke_case(0));
}
void BM_stroke_polyline_cairo(benchmark::State& s) {
  run_cairo(s, stroke_case(0));
}
void BM_stroke_dashed_ours(benchmark::State& s) {
  run_ours(s, stroke_case(1));
}
void BM_stroke_dashed_cairo(benchmark::State& s) {
  run_cairo(s, stroke_case(1));
}
void BM_stroke_capped_ours(benchmark::State& s) {
  run_ours(s, stroke_case(2));
}
void BM_stroke_capped_cairo(benchmark::State& s) {
  run_cairo(s, stroke_case(2));
}
// Works on a copy of the shared case, because stroke_case returns a reference to static data. The
// caps are replaced and not removed, so the list still has a pair for each line and the geometry
// of the lines is the one of the full capped case.
void BM_stroke_capped_plain_ours(benchmark::State& s) {
  StrokeCase c = stroke_case(2);
  for (auto& p : c.src.caps) p = {Cap::None, Cap::None};
  run_ours(s, c);
}
BENCHMARK(BM_stroke_capped_plain_ours)->Unit(benchmark::kMicrosecond);
void BM_stroke_capped_dot_ours(benchmark::State& s) {
  StrokeCase c = stroke_case(2);
  for (auto& p : c.src.caps) p = {Cap::Circle, Cap::None};
  run_ours(s, c);
}
BENCHMARK(BM_stroke_capped_dot_ours)->Unit(benchmark::kMicrosecond);
void BM_stroke_capped_arrow_ours(benchmark::State& s) {
  StrokeCase c = stroke_case(2);
  for (auto& p : c.src.caps) p = {Cap::None, Cap::Arrow};
  run_ours(s, c);
}
BENCHMARK(BM_stroke_capped_arrow_ours)->Unit(benchmark::kMicrosecond);
// RatioReporter looks up these six by their registered names, so renaming a function here or
// dropping one of a pair makes its ratio line disappear.
BENCHMARK(BM_stroke_polyline_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_polyline_cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_dashed_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_dashed_cairo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_capped_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_stroke_capped_cairo)->Unit(benchmark::kMicrosecond);

// ---- Element outlines of a whole page ----------------------------------------------------------

class IdAnchors final : public Anchors {
 public:
  base::FlatMap<doc::Id, AnchorRect, base::IdHash> boxes;

  // Answers for targets given by id and looks the box up in `boxes`. Another form of target, or an
  // id without a box, gives nullopt, which line_geometry receives as an anchor that cannot be
  // resolved.
  std::optional<AnchorRect> rect(const doc::Target& t) const override {
    const auto* id = t.get_if<doc::Target::Id>();
    if (!id) return std::nullopt;
    const auto it = boxes.find(id->id);
    return it == boxes.end() ? std::nullopt : std::optional(it->second);
  }
};

// No layout runs in this benchmark, so a missing size or one that is not fixed counts as 100
// units. The anchor boxes and the element inputs both go through here and therefore agree.
double dim(const std::optional<doc::Size>& s, bool width) {
  if (!s) return 100;
  const doc::Dim& d = width ? s->w : s->h;
  const auto* f = d.get_if<doc::Dim::Fixed>();
  return f ? f->value : 100;
}

// A missing position, or a coordinate that is not a plain value, counts as 0. The number is the
// one stored on the element; the positions of its parents are not added.
double coord(const std::optional<doc::Position>& p, bool x) {
  if (!p) return 0;
  const auto* v = (x ? p->x : p->y).get_if<doc::Coord::Value>();
  return v ? v->value : 0;
}

Radii radii_of(const doc::Element& e) {
  if (!e.radius) return {};
  if (const auto* u = e.radius->radii.get_if<doc::Radii::Uniform>()) {
    const double r = u->radius.value;
    return {r, r, r, r};
  }
  // Reached when the radii are not Uniform, so they must be PerCorner for this pointer to be
  // valid. The four values are passed on in their stored order.
  const auto& pc = e.radius->radii.get_if<doc::Radii::PerCorner>()->corners;
  return {pc[0].value, pc[1].value, pc[2].value, pc[3].value};
}

// The generated page, with arcs and rings on ellipses and half the lines turned into connectors
// anchored by id to other elements, and the boxes the anchors answer with.
struct Page {
  doc::Document doc;
  IdAnchors anchors;
};

// Built once, in two passes. The first collects the ids and boxes of the whole tree and the second
// edits the elements, so a connector can be anchored to an element that comes later in the walk.
// The fixed seed gives the same choices in every run.
const Page& page() {
  static const Page p = [] {
    Page out;
    out.doc = bench::generate_page({.elements = 100'000});
    std::vector<doc::Id> ids;
    doc::walk_all(std::span<const doc::Element>(out.doc.roots), [&](const doc::Element& e) {
      ids.push_back(e.id);
      out.anchors.boxes[e.id] = {coord(e.position, true), coord(e.position, false),
                                 dim(e.size, true), dim(e.size, false)};
    });
    base::SplitMix64 rng{77};
    const doc::Route routes[] = {doc::Route::Straight, doc::Route::Elbow, doc::Route::Elbow2,
                                 doc::Route::Bezier};
    doc::walk_all_mut(std::span<doc::Element>(out.doc.roots), [&](doc::Element& e) {
      if (e.kind.is<doc::ElementKind::Circle>()) {
        // The arc and the ring are drawn independently: about half the ellipses get an arc and
        // about a third a ring, so some get both and some neither.
        if (rng.next() % 2) e.rare.mut().arc = doc::Arc{uniform(rng, 0, 360), uniform(rng, 5, 95)};
        if (rng.next() % 3 == 0) e.rare.mut().ratio = uniform(rng, 0.2, 1.0);
      } else if (e.kind.is<doc::ElementKind::Line>() && rng.next() % 2) {
        doc::Connector c{
            .from = doc::Endpoint::Anchor{.target = doc::Target::Id{ids[rng.next() % ids.size()]}},
            .to = doc::Endpoint::Point{uniform(rng, 0, 2000), uniform(rng, 0, 2000)},
            .route = routes[rng.next() % 4]};
        // Replaces just the kind. The element keeps its id, position and size, so its box
        // collected in the first pass still holds.
        e.kind = doc::ElementKind::Line{doc::Box<doc::LineSpec>{doc::LineSpec::Connector{c}}};
        e.rare.mut().caps = std::pair{std::optional(doc::Cap::Circle), std::optional(doc::Cap::Arrow)};
      }
    });
    return out;
  }();
  return p;
}

// What a renderer holds for each element when it asks for outlines: the kind, resolved radii and
// size, the arc, ring and caps, and the element's page origin for connectors.
// The kinds are copied out of the tree into one array, as the render engine's element store
// holds them; payloads stay behind their pointers.
struct GeomInput {
  doc::ElementKind kind;
  Radii radii;
  std::optional<doc::Arc> arc;
  std::optional<double> ratio;
  ModelCaps caps;
  double x, y, w, h;
};

// The inputs are gathered before the loop, so the tree walk and the copying are not timed. The
// timed part is line_geometry for the lines and element_geom for all inputs.
void BM_element_geom_page(benchmark::State& state) {
  const Page& p = page();
  std::vector<GeomInput> inputs;
  doc::walk_all(std::span<const doc::Element>(p.doc.roots), [&](const doc::Element& e) {
    inputs.push_back({e.kind, radii_of(e), e.rare->arc ? std::optional(*e.rare->arc) : std::nullopt, e.rare->ratio,
                      e.rare->caps, coord(e.position, true), coord(e.position, false), dim(e.size, true),
                      dim(e.size, false)});
  });
  for (auto _ : state) {
    size_t paths = 0;
    for (const GeomInput& in : inputs) {
      std::optional<LineGeom> line;
      if (const auto* l = in.kind.get_if<doc::ElementKind::Line>()) {
        line = line_geometry(*l->spec, p.anchors, in.x, in.y);
      }
      // The ring is passed as a flag and a value far apart in the argument list: has_value() says
      // whether there is one, and the 0 from value_or fills the last argument when there is none.
      const ElementGeom g = element_geom(in.kind, in.radii, in.arc, in.ratio.has_value(), in.caps,
                                         line, in.w, in.h, in.ratio.value_or(0));
      // Counts the outlines, the fills plus one for a stroke if present. The sum depends on the
      // results, which keeps the compiler from dropping the work.
      paths += g.fills.size() + (g.stroke ? 1 : 0);
    }
    benchmark::DoNotOptimize(paths);
  }
  state.counters["elements"] = static_cast<double>(inputs.size());
}
BENCHMARK(BM_element_geom_page)->Unit(benchmark::kMillisecond);

// ---- Paths
// ---------------------------------------------------------------------------------------

const Path& random_cubics() {
  // One move followed by 10,000 cubics joined end to end, so the path is a single subpath.
  // BM_flatten and BM_flat_points share it, which makes their times comparable.
  static const Path p = [] {
    base::SplitMix64 rng{31};
    Path out;
    out.move_to(uniform(rng, 0, 100), uniform(rng, 0, 100));
    for (int i = 0; i < 10'000; ++i) {
      out.cubic_to(uniform(rng, 0, 100), uniform(rng, 0, 100), uniform(rng, 0, 100),
                   uniform(rng, 0, 100), uniform(rng, 0, 100), uniform(rng, 0, 100));
    }
    return out;
  }();
  return p;
}

void BM_flatten(benchmark::State& state) {
  const Path& p = random_cubics();
  for (auto _ : state) {
    // The polylines are created and destroyed inside the loop, so their allocation is part of the
    // time.
    std::vector<Polyline> lines = p.flatten(0.25);
    benchmark::DoNotOptimize(lines.data());
  }
  state.counters["points"] = static_cast<double>(p.flat_points(0.25));
}
BENCHMARK(BM_flatten)->Unit(benchmark::kMicrosecond);

void BM_flat_points(benchmark::State& state) {
  const Path& p = random_cubics();
  for (auto _ : state) benchmark::DoNotOptimize(p.flat_points(0.25));
}
BENCHMARK(BM_flat_points)->Unit(benchmark::kMicrosecond);

void BM_hash_into(benchmark::State& state) {
  static const Path p = [] {
    base::SplitMix64 rng{41};
    Path out;
    for (int i = 0; i < 100'000; ++i) {
      auto r = [&] { return uniform(rng, -500, 500); };
      // Ten segments make one closed subpath: a move, six lines, two cubics (at 3 and 6) and a
      // close. The 100,000 segments are therefore 10,000 moves, 60,000 lines, 20,000 cubics and
      // 10,000 closes.
      switch (i % 10) {
        case 0:
          out.move_to(r(), r());
          break;
        case 9:
          out.close();
          break;
        case 3:
        case 6:
          out.cubic_to(r(), r(), r(), r(), r(), r());
          break;
        default:
          out.line_to(r(), r());
          break;
      }
    }
    return out;
  }();
  for (auto _ : state) {
    // The hash state is made anew in each iteration, so every iteration hashes the same input from
    // the same start.
    Fnv h{0xcbf29ce484222325ULL};
    p.hash_into(h);
    benchmark::DoNotOptimize(h.state);
  }
}
BENCHMARK(BM_hash_into)->Unit(benchmark::kMicrosecond);

// ---- Connectors and curves
// -----------------------------------------------------------------------

void BM_line_geometry(benchmark::State& state) {
  static const auto setup = [] {
    std::pair<IdAnchors, std::vector<doc::LineSpec>> out;
    base::SplitMix64 rng{53};
    for (uint64_t i = 1; i <= 1000; ++i) {
      out.first.boxes[doc::Id{i}] = {uniform(rng, 0, 2000), uniform(rng, 0, 2000),
                                     uniform(rng, 10, 300), uniform(rng, 10, 200)};
    }
    const doc::Route routes[] = {doc::Route::Straight, doc::Route::Elbow, doc::Route::Elbow2,
                                 doc::Route::Bezier};
    for (int i = 0; i < 10'000; ++i) {
      doc::Endpoint to = doc::Endpoint::Point{uniform(rng, 0, 2000), uniform(rng, 0, 2000)};
      // Odd connectors end at an anchor. The route comes from the same counter through i % 4, so
      // Elbow (1) and Bezier (3) are the anchored ones, while Straight (0) and Elbow2 (2) run from
      // point to point, 2,500 of each.
      if (i % 2) {
        // The boxes have the ids 1 to 1000, and 1 + next() % 1000 stays in that range, so every
        // anchor made here can be resolved.
        to = doc::Endpoint::Anchor{.target = doc::Target::Id{doc::Id{1 + rng.next() % 1000}}};
      }
      doc::Connector c{.from = doc::Endpoint::Point{uniform(rng, 0, 2000), uniform(rng, 0, 2000)},
                       .to = std::move(to),
                       .route = routes[i % 4]};
      out.second.push_back(doc::LineSpec::Connector{c});
    }
    return out;
  }();
  for (auto _ : state) {
    size_t segs = 0;
    for (const doc::LineSpec& spec : setup.second) {
      const std::optional<LineGeom> g = line_geometry(spec, setup.first, 10, 10);
      segs += g ? g->path.segs.size() : 0;
    }
    benchmark::DoNotOptimize(segs);
  }
}
BENCHMARK(BM_line_geometry)->Unit(benchmark::kMicrosecond);

void BM_cubic_nearest(benchmark::State& state) {
  base::SplitMix64 rng{61};
  std::vector<std::pair<Cubic, Pt>> cases;
  for (int i = 0; i < 256; ++i) {
    auto p = [&] { return Pt{uniform(rng, 0, 100), uniform(rng, 0, 100)}; };
    cases.push_back({Cubic{p(), p(), p(), p()}, p()});
  }
  size_t i = 0;
  for (auto _ : state) {
    // The mask works as a modulo because there are 256 cases, a power of two; after case 255 the
    // index wraps to 0. Changing the number of cases means changing the mask with it. Cycling
    // through them averages over curves of different shapes.
    const auto& [c, p] = cases[i++ & 255];
    benchmark::DoNotOptimize(c.nearest(p));
  }
}
BENCHMARK(BM_cubic_nearest)->Unit(benchmark::kNanosecond);

// ---- Boolean operations and vector networks ----------------------------------------------------

// A closed ring of `n` cubics around (cx, cy) whose radius waves in and out.
Path wavy(double cx, double cy, double r, int n, double phase) {
  Path p;
  auto at = [&](double t) {
    const double a = 2 * std::numbers::pi * t;
    // The radius varies by 5 percent, so 300 runs between 285 and 315. The 33 has to be a whole
    // number: then at(1) falls on at(0) and the ring meets itself without a step.
    const double rr = r * (1 + 0.05 * std::sin(33 * a + phase));
    return Pt{cx + rr * std::cos(a), cy + rr * std::sin(a)};
  };
  const Pt s = at(0);
  p.move_to(s.x, s.y);
  // The neighbour parameters go below 0 at the first cubic and above 1 at the last. No wrapping is
  // needed, because `at` is periodic and at(-1/n) is the same point as at((n - 1)/n).
  for (int i = 0; i < n; ++i) {
    // Catmull-Rom handles through the neighbouring points keep the ring smooth.
    const Pt prev = at(double(i - 1) / n), a = at(double(i) / n);
    const Pt b = at(double(i + 1) / n), next = at(double(i + 2) / n);
    // A Catmull-Rom tangent at `a` is half of b - prev, and a cubic's handle is a third of the
    // tangent, hence the sixth. The handle at `b` is the same rule seen from the other side, so
    // adjoining cubics share a tangent.
    const Pt c1 = a + (b - prev) * (1.0 / 6), c2 = b - (next - a) * (1.0 / 6);
    p.cubic_to(c1.x, c1.y, c2.x, c2.y, b.x, b.y);
  }
  p.close();
  return p;
}

// The tolerance is the extent divided by 16384, but at least 1e-9: an extent of 1024 gives 0.0625.
// An extent that is zero, negative or not finite has no usable scale and gets the fixed 0.001.
double tree_tolerance(const Operand& t) {
  const double e = extent(t);
  return e > 0 && std::isfinite(e) ? std::max(e * 0x1p-14, 1e-9) : 0.001;
}

// Two rings of radius about 300 whose centres lie 120 and 40 units apart, so they overlap widely.
// The different phases shift the ripples against each other, which makes the outlines cross
// between the waves too.
Operand pair_of(doc::BoolOp op) {
  std::vector<Operand> kids;
  kids.push_back(Operand::paths({wavy(500, 500, 300, 512, 0)}));
  kids.push_back(Operand::paths({wavy(620, 540, 300, 512, 1)}));
  return Operand::op(op, std::move(kids));
}

void run_boolean(benchmark::State& state, doc::BoolOp op) {
  const Operand t = pair_of(op);
  const double tol = tree_tolerance(t);
  size_t pts = 0;
  // Flattens the first ring once more, outside the timed loop, to report how many points its outer
  // contours have at this tolerance.
  for (const Shape& s : normalize(wavy(500, 500, 300, 512, 0), tol)) pts += s[0].size();
  for (auto _ : state) benchmark::DoNotOptimize(evaluate(t, tol));
  state.counters["points_each"] = static_cast<double>(pts);
}

void run_boolean_library(benchmark::State& state, PolyOp op, FillRule rule) {
  // The tree is built just to obtain the tolerance; its Union is not evaluated. What is timed
  // below is poly_overlay with the given operation.
  const Operand t = pair_of(doc::BoolOp::Union);
  const double tol = tree_tolerance(t);
  const Shapes a = normalize(wavy(500, 500, 300, 512, 0), tol);
  const Shapes b = normalize(wavy(620, 540, 300, 512, 1), tol);
  // These lists hold pointers into `a` and `b`, so both must stay alive and unchanged until the
  // loop ends.
  std::vector<const Contour*> sa, sb, both;
  for (const Shape& s : a)
    for (const Contour& c : s) sa.push_back(&c);
  for (const Shape& s : b)
    for (const Contour& c : s) sb.push_back(&c);
  both = sa;
  both.insert(both.end(), sb.begin(), sb.end());
  for (auto _ : state) {
    // SubjectOnly has no second operand: both rings go in as one subject and the fill rule alone
    // decides what remains.
    if (op == PolyOp::SubjectOnly) {
      benchmark::DoNotOptimize(poly_overlay(both, {}, op, rule));
    } else {
      benchmark::DoNotOptimize(poly_overlay(sa, sb, op, rule));
    }
  }
}

void BM_boolean_intersect(benchmark::State& s) {
  run_boolean(s, doc::BoolOp::Intersect);
}
void BM_boolean_subtract(benchmark::State& s) {
  run_boolean(s, doc::BoolOp::Subtract);
}
void BM_boolean_exclude(benchmark::State& s) {
  run_boolean(s, doc::BoolOp::Exclude);
}
void BM_boolean_intersect_library(benchmark::State& s) {
  run_boolean_library(s, PolyOp::Intersect, FillRule::NonZero);
}
void BM_boolean_subtract_library(benchmark::State& s) {
  run_boolean_library(s, PolyOp::Difference, FillRule::NonZero);
}
void BM_boolean_exclude_library(benchmark::State& s) {
  // Exclude expressed through the fill rule: a point inside one ring is covered once and kept, a
  // point inside both is covered twice, which is even, and falls out.
  run_boolean_library(s, PolyOp::SubjectOnly, FillRule::EvenOdd);
}
BENCHMARK(BM_boolean_intersect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_boolean_intersect_library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_boolean_subtract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_boolean_subtract_library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_boolean_exclude)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_boolean_exclude_library)->Unit(benchmark::kMillisecond);

Path circle_at(double cx, double cy, double r) {
  // The shift by the centre minus the radius moves the corner of the circle's box, not its middle:
  // for cx = 100 and r = 20 it is 80, which puts the circle between 80 and 120. The result of
  // ellipse_path is dereferenced, so `r` must be a size it accepts.
  return ellipse_path(2 * r, 2 * r)->transform(Matrix{1, 0, 0, 1, cx - r, cy - r});
}

std::vector<Path> circles(int n) {
  // The fixed seed gives both union benchmarks the same circles.
  base::SplitMix64 rng{200};
  std::vector<Path> out;
  for (int i = 0; i < n; ++i) {
    out.push_back(circle_at(uniform(rng, 50, 950), uniform(rng, 50, 950), uniform(rng, 20, 60)));
  }
  return out;
}

void BM_union_circles(benchmark::State& state) {
  std::vector<Operand> kids;
  for (Path& p : circles(200)) kids.push_back(Operand::paths({std::move(p)}));
  const Operand t = Operand::group(std::move(kids));
  const double tol = tree_tolerance(t);
  for (auto _ : state) benchmark::DoNotOptimize(evaluate(t, tol));
}
BENCHMARK(BM_union_circles)->Unit(benchmark::kMillisecond);

void BM_union_circles_library(benchmark::State& state) {
  std::vector<Shapes> all;
  // Here each circle is flattened with a tolerance taken from its own path, while BM_union_circles
  // uses one tolerance for the whole group, so the two can work on different numbers of points.
  for (const Path& p : circles(200)) all.push_back(normalize(p, path_tolerance(p, 1)));
  // The pointers refer to contours inside `all`, which is complete before the first one is taken;
  // growing it later could leave them dangling.
  std::vector<const Contour*> subject;
  size_t pts = 0;
  for (const Shapes& s : all) {
    for (const Contour& c : s.at(0)) {
      subject.push_back(&c);
      pts += c.size();
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(poly_overlay(subject, {}, PolyOp::SubjectOnly, FillRule::NonZero));
  }
  state.counters["points"] = static_cast<double>(pts);
}
BENCHMARK(BM_union_circles_library)->Unit(benchmark::kMillisecond);

// A network of one square region followed by `holes` circular hole regions of 16 cubic edges.
doc::VectorNetwork holed_square(int holes) {
  doc::VectorNetwork n;
  // Node and edge ids run on across all loops, so they are unique in the network and equal to the
  // position in their arrays.
  uint32_t next_node = 0, next_edge = 0;
  auto loop = [&](const std::vector<Pt>& pts, const std::vector<std::pair<Pt, Pt>>& handles,
                  bool hole) {
    doc::VRegion r;
    r.hole = hole;
    const uint32_t first = next_node;
    for (Pt p : pts) n.nodes.push_back({next_node++, p.x, p.y, std::nullopt, std::nullopt});
    for (size_t i = 0; i < pts.size(); ++i) {
      doc::VEdge e;
      e.id = next_edge++;
      e.a = first + static_cast<uint32_t>(i);
      // The modulo joins the last node back to the first of this loop. For the square, whose nodes
      // are 0 to 3, the edges are 0-1, 1-2, 2-3 and 3-0.
      e.b = first + static_cast<uint32_t>((i + 1) % pts.size());
      if (!handles.empty()) {
        e.ha = {handles[i].first.x, handles[i].first.y};
        e.hb = {handles[i].second.x, handles[i].second.y};
      }
      n.edges.push_back(e);
      r.edges.push_back({e.id, true});
    }
    n.regions.push_back(std::move(r));
  };
  // The holes sit in the smallest square grid that has room for them. 200 holes give 15 columns
  // and a square 750 units wide, with some of the 225 cells left empty. A radius of 20 in a cell
  // of 50 leaves 10 units between neighbours, so no holes touch.
  const int side = static_cast<int>(std::ceil(std::sqrt(holes)));
  const double cell = 50, rad = 20;
  loop({{0, 0}, {side * cell, 0}, {side * cell, side * cell}, {0, side * cell}}, {}, false);
  for (int h = 0; h < holes; ++h) {
    // The integer division picks the row and the remainder the column: hole 17 of 200 is in column
    // 2, row 1, with its centre at (125, 75).
    const Pt c{(h % side + 0.5) * cell, (h / side + 0.5) * cell};
    std::vector<Pt> pts;
    std::vector<std::pair<Pt, Pt>> hs;
    const int k = 16;
    // The usual handle length for a circular arc, 4/3 tan(angle / 4) times the radius, where the
    // angle is 2π / k. With 16 arcs and a radius of 20 it is about 2.63.
    const double kk = 4.0 / 3 * std::tan(std::numbers::pi / (2 * k)) * rad;
    for (int i = 0; i < k; ++i) {
      const double a0 = 2 * std::numbers::pi * i / k, a1 = 2 * std::numbers::pi * (i + 1) / k;
      pts.push_back(c + Pt{std::cos(a0), std::sin(a0)} * rad);
      // Handles are offsets from their own node, so the centre is not added. The first points
      // forward along the tangent at the arc's start, the second backward from its end.
      hs.push_back({Pt{-std::sin(a0), std::cos(a0)} * kk, Pt{std::sin(a1), -std::cos(a1)} * kk});
    }
    loop(pts, hs, true);
  }
  return n;
}

void BM_region_holes_plain(benchmark::State& state) {
  const doc::VectorNetwork n = holed_square(200);
  const VectorGeom g(n);
  size_t pts = 0;
  const RegionLoops loops = *g.region_loops(1);
  const Box b = *g.bounds();
  // Uses 2^-14 of the longer side of the bounds, about 0.046 for the 750-unit square. It serves
  // the ring_points counter and is not passed to the measured call.
  const double tol = std::max(b[2] - b[0], b[3] - b[1]) * 0x1p-14;
  for (const Path& p : loops.holes) pts += p.flatten(tol)[0].points.size();
  for (auto _ : state) benchmark::DoNotOptimize(g.region_path(1));
  state.counters["even_odd"] = g.region_path(1)->even_odd ? 1 : 0;
  state.counters["ring_points"] = static_cast<double>(pts);
}
BENCHMARK(BM_region_holes_plain)->Unit(benchmark::kMillisecond);

void BM_region_holes_boolean(benchmark::State& state) {
  const doc::VectorNetwork n = holed_square(200);
  const VectorGeom g(n);
  for (auto _ : state) benchmark::DoNotOptimize(g.region_path_boolean(1));
}
BENCHMARK(BM_region_holes_boolean)->Unit(benchmark::kMillisecond);

// A grid of nodes joined right and down: about 100,000 edges, smooth nodes with implicit handles.
doc::VectorNetwork grid_network(int cols, int rows) {
  doc::VectorNetwork n;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      std::optional<doc::NodeKind> kind;
      if ((x + y) % 3 == 0) kind = doc::NodeKind::Mirrored{};
      n.nodes.push_back(
          {static_cast<uint32_t>(y * cols + x), x * 10.0, y * 10.0, kind, std::nullopt});
    }
  }
  uint32_t id = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const auto i = static_cast<uint32_t>(y * cols + x);
      doc::VEdge e;
      // One edge value is reused for the right and the down edge; `id` and `b` are set again
      // before each push, while `a` and the implicit handles stay.
      e.implicit_handles = true;
      e.a = i;
      // Nodes in the last column have no right neighbour and those in the last row none below. A
      // 224 × 224 grid therefore has 2 × 223 × 224 = 99,904 edges.
      if (x + 1 < cols) {
        e.id = id++;
        e.b = i + 1;
        n.edges.push_back(e);
      }
      if (y + 1 < rows) {
        e.id = id++;
        e.b = i + static_cast<uint32_t>(cols);
        n.edges.push_back(e);
      }
    }
  }
  return n;
}

void BM_vector_graph(benchmark::State& state) {
  const doc::VectorNetwork n = grid_network(224, 224);
  for (auto _ : state) {
    // The geometry is built inside the loop on purpose of measuring both steps; `n` is not changed
    // and can be shared by all iterations.
    const VectorGeom g(n);
    benchmark::DoNotOptimize(g.edge_graph());
  }
  state.counters["edges"] = static_cast<double>(n.edges.size());
}
BENCHMARK(BM_vector_graph)->Unit(benchmark::kMillisecond);

void BM_vector_fills(benchmark::State& state) {
  doc::VectorNetwork n;
  uint32_t node = 0, id = 0;
  for (int r = 0; r < 1000; ++r) {
    // Squares of 20 units on a 30-unit pitch, 40 to a row, so they never touch: number 41 starts
    // at (30, 30). They share no nodes or edges, which gives 4,000 of each.
    const double x = (r % 40) * 30.0, y = (r / 40) * 30.0;
    const uint32_t first = node;
    for (Pt p : {Pt{x, y}, Pt{x + 20, y}, Pt{x + 20, y + 20}, Pt{x, y + 20}}) {
      n.nodes.push_back({node++, p.x, p.y, std::nullopt, std::nullopt});
    }
    doc::VRegion reg;
    for (uint32_t k = 0; k < 4; ++k) {
      doc::VEdge e;
      e.id = id++;
      e.a = first + k;
      e.b = first + (k + 1) % 4;
      n.edges.push_back(e);
      reg.edges.push_back({e.id, true});
    }
    n.regions.push_back(std::move(reg));
  }
  // Built once outside the loop, so unlike in BM_vector_graph the time is that of fill_shapes
  // alone.
  const VectorGeom g(n);
  for (auto _ : state) benchmark::DoNotOptimize(g.fill_shapes());
}
BENCHMARK(BM_vector_fills)->Unit(benchmark::kMillisecond);

// --- Node editing, pencil and write-back -------------------------------------------------

// A freehand-like stroke: a wobbly path with `corners` sharp turns, `n` samples.
std::vector<Pt> freehand(size_t n, int corners) {
  std::vector<Pt> out;
  base::SplitMix64 rng{1907};
  Pt at{0, 0};
  double heading = 0;
  size_t leg = n / static_cast<size_t>(corners + 1);
  for (size_t i = 0; i < n; ++i) {
    // With 2,000 samples and 6 corners a leg is 285 samples long. The test on `leg` prevents a
    // modulo by zero when there are fewer samples than legs, and `i > 0` keeps the stroke from
    // turning at its first sample.
    if (leg > 0 && i > 0 && i % leg == 0) heading += 2.2;
    heading += 0.01 * std::sin(i * 0.05);
    at = at + Pt{std::cos(heading), std::sin(heading)} * 1.5;
    // The jitter, 0 to 0.198 units in x, is added to the stored sample and not to `at`, so it does
    // not pile up along the stroke.
    out.push_back(at + Pt{static_cast<double>(rng.next() % 100) * 0.002, 0});
  }
  return out;
}

void BM_fit_stroke_freehand(benchmark::State& state) {
  std::vector<Pt> pts = freehand(2000, 6);
  for (auto _ : state) benchmark::DoNotOptimize(fit_stroke(pts, {}, PencilParams{}, 1));
}
BENCHMARK(BM_fit_stroke_freehand)->Unit(benchmark::kMicrosecond);

void BM_fit_stroke_contour(benchmark::State& state) {
  std::vector<Pt> pts;
  for (int i = 0; i < 100'000; ++i) {
    double a = i * 2 * std::numbers::pi / 100'000;
    // Seven waves around the circle move the radius between 4,700 and 5,300.
    double r = 5000 + 300 * std::sin(a * 7);
    pts.push_back({std::cos(a) * r, std::sin(a) * r});
  }
  // Repeats the first point exactly, so the samples form a closed contour without a rounding gap.
  pts.push_back(pts.front());
  for (auto _ : state)
    benchmark::DoNotOptimize(fit_stroke(pts, {}, PencilParams{0.5, 70, 1, 0}, 1));
}
BENCHMARK(BM_fit_stroke_contour)->Unit(benchmark::kMillisecond);

void BM_delete_node_merge(benchmark::State& state) {
  base::SplitMix64 rng{5};
  auto r = [&] {
    return Pt{static_cast<double>(rng.next() % 2000) / 10,
              static_cast<double>(rng.next() % 2000) / 10};
  };
  EditPath base;
  EditSubpath sp;
  for (int i = 0; i < 256; ++i) {
    // Handles are stored relative to the node; subtracting `p` places their ends at random points
    // of the same 200-unit area.
    Pt p = r();
    sp.nodes.push_back(PathNode{{}, p, r() - p, r() - p, NodeType::Disconnected});
  }
  base.subpaths.push_back(sp);
  for (auto _ : state) {
    // Deleting changes the path, so every iteration needs a new copy of `base`, made while the
    // clock is stopped.
    state.PauseTiming();
    EditPath p = base;
    state.ResumeTiming();
    // Later nodes move down after a deletion, so index 1 keeps naming an inner node with a
    // neighbour on both sides. Half of the 256 nodes go, and the path never runs out.
    for (int i = 0; i < 128; ++i) p.delete_node(0, 1);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_delete_node_merge)->Unit(benchmark::kMicrosecond);

EditPath wavy_path(size_t nodes) {
  EditPath p;
  EditSubpath sp;
  for (size_t i = 0; i < nodes; ++i) {
    // Rows of 100 nodes, 40 units apart: node 250 is at (2000, 80). From the end of a row the path
    // jumps back to x = 0 in the next.
    double x = static_cast<double>(i % 100) * 40, y = static_cast<double>(i / 100) * 40;
    sp.nodes.push_back(PathNode{{}, {x, y}, {-8, 6}, {8, -6}, NodeType::Mirrored});
  }
  p.subpaths.push_back(sp);
  return p;
}

void BM_hit_test_10k(benchmark::State& state) {
  // 10,000 nodes fill a grid from 0 to 3960 on both axes. The tested point (2013, 1997) is near
  // the middle, about 13.3 units from the closest node at (2000, 2000).
  EditPath p = wavy_path(10'000);
  for (auto _ : state)
    benchmark::DoNotOptimize(p.hit_test(IDENTITY, HandleScope::Off{}, 2013, 1997, 6));
}
BENCHMARK(BM_hit_test_10k)->Unit(benchmark::kMicrosecond);

void BM_endpoint_at_1k(benchmark::State& state) {
  EditPath p;
  for (int i = 0; i < 1000; ++i) {
    EditSubpath sp;
    for (int k = 0; k < 3; ++k)
      sp.nodes.push_back(PathNode{{}, {i * 10.0 + k, k * 5.0}, {}, {}, NodeType::Straight});
    p.subpaths.push_back(sp);
  }
  // Subpath 500 has its ends at (5000, 0) and (5002, 10), so the point (5003, 11) lies about 1.4
  // units from the second one, halfway through the list.
  for (auto _ : state) benchmark::DoNotOptimize(p.endpoint_at(IDENTITY, 5003, 11, 8));
}
BENCHMARK(BM_endpoint_at_1k)->Unit(benchmark::kMicrosecond);

void BM_network_round_trip_50k(benchmark::State& state) {
  doc::VectorNetwork net;
  uint32_t idx = 0, eid = 0;
  for (int c = 0; c < 500; ++c) {
    doc::VRegion region;
    uint32_t first = idx;
    for (int k = 0; k < 100; ++k) {
      double a = k * 2 * std::numbers::pi / 100;
      net.nodes.push_back({idx++, (c % 25) * 100 + std::cos(a) * 40,
                           (c / 25) * 100 + std::sin(a) * 40, std::nullopt, std::nullopt});
    }
    for (int k = 0; k < 100; ++k) {
      net.edges.push_back(
          doc::VEdge{eid, first + k, first + (k + 1) % 100, {}, {}, true, {false, false}});
      // The edge above was stored with this same id; the counter advances here, after both uses,
      // so region and edge agree.
      region.edges.emplace_back(eid++, true);
    }
    net.regions.push_back(region);
  }
  for (auto _ : state) {
    state.PauseTiming();
    doc::VectorNetwork out = net;  // the network written into; copying it is not measured
    state.ResumeTiming();
    // The conversion and the write-back are timed together. The optional is dereferenced directly,
    // so the network must stay one that from_network accepts.
    std::optional<EditPath> p = EditPath::from_network(out);
    p->write_into(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_network_round_trip_50k)->Unit(benchmark::kMillisecond);

void BM_region_ordering_2000_loops(benchmark::State& state) {
  EditPath p;
  for (int c = 0; c < 2000; ++c) {
    EditSubpath sp;
    // Closed rings of radius 10 on a 30-unit pitch, 50 to a row, so none overlaps or contains
    // another.
    sp.closed = true;
    for (int k = 0; k < 32; ++k) {
      double a = k * 2 * std::numbers::pi / 32;
      sp.nodes.push_back(
          PathNode{{},
                   {(c % 50) * 30 + std::cos(a) * 10, (c / 50) * 30 + std::sin(a) * 10},
                   {},
                   {},
                   NodeType::Straight});
    }
    p.subpaths.push_back(sp);
  }
  for (auto _ : state) benchmark::DoNotOptimize(p.network_and_origins());
}
BENCHMARK(BM_region_ordering_2000_loops)->Unit(benchmark::kMillisecond);

// Prints the usual table, then Cairo's time over ours for each stroke case (from the medians
// when the runs are repeated).
class RatioReporter : public pelm::bench::MedianReporter {
 public:
  void Finalize() override {
    // Runs first so that the table is printed above the ratios.
    MedianReporter::Finalize();
    for (const char* c : {"polyline", "dashed", "capped"}) {
      const auto ours = time(std::string("BM_stroke_") + c + "_ours");
      const auto cairo = time(std::string("BM_stroke_") + c + "_cairo");
      // A filter can leave out one side of a pair; then no ratio is printed for that case. Both
      // sides are registered in microseconds, so the quotient needs no conversion: 120 over 60
      // prints 2.00.
      if (ours && cairo) std::printf("stroke %-9s cairo / ours = %.2f\n", c, *cairo / *ours);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the library's own flags from argv, so whatever is left is unknown, and
  // the program ends with 1 before running anything.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  // The reporter has to be passed explicitly for the ratio lines to appear; BENCHMARK_MAIN would
  // run with the library's own reporter.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
