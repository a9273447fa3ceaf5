/*
 * Checks how SVG paints become document paints for a given box: plain colours, linear and radial
 * gradients, and patterns. The fixed cases pin angles, stop positions, colours and warning texts.
 * The property test at the end instead samples random gradients at points inside the box and
 * compares two evaluators, one working from the SVG paint in user space and one from the converted
 * paint in the box's own coordinates. Conversions within a test share one warning list that keeps
 * growing, so an expectation on that list depends on the conversions made before it.
 */
#include "editor/import/svg/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace pelm::editor::import {
namespace {

using paint::convert;

svg::Stop stop(float offset, uint8_t r, uint8_t g, uint8_t b, float opacity = 1) {
  return svg::Stop{offset, svg::Color{r, g, b}, opacity};
}

// The matrix is the identity, so box coordinates differ from user space just by the origin (x, y).
// The gradients in the fixed tests are given in user space.
PaintFrame box(double x, double y, double w, double h) {
  return PaintFrame{.m = {1, 0, 0, 1}, .o = {x, y}, .w = w, .h = h};
}

// The paint must be a linear or radial gradient and each stop must carry a position; neither is
// checked before the dereference.
std::vector<double> positions(const doc::Paint& p) {
  const std::vector<doc::Stop>* stops = nullptr;
  if (auto* l = p.get_if<doc::Paint::Linear>()) stops = &l->stops;
  if (auto* r = p.get_if<doc::Paint::Radial>()) stops = &r->stops;
  std::vector<double> out;
  for (const doc::Stop& s : *stops) out.push_back(*s.pos);
  return out;
}

// Works for stops whose colour is held as a hex value, and the stop must be of that form.
doc::Color hex(const doc::Stop& s) {
  return s.color.get_if<doc::ColorSpec::Hex>()->color;
}

TEST(SvgPaint, SolidColours) {
  Warnings w;
  auto half = convert(svg::Color{255, 0, 0}, box(0, 0, 1, 1), w, 0.5f);
  const auto* s = half->get_if<doc::Paint::Solid>();
  EXPECT_EQ(s->color.get_if<doc::ColorSpec::Hex>()->color.to_hex(), "#FF0000");
  // 0.5f has an exact binary value, so comparing it with the double 0.5 needs no tolerance.
  EXPECT_EQ(s->opacity->value, 0.5);
  auto full = convert(svg::Color{255, 0, 0}, box(0, 0, 1, 1), w, 1.0f);
  // Full opacity is expressed by leaving the field out, not by storing 1.
  EXPECT_FALSE(full->get_if<doc::Paint::Solid>()->opacity.has_value());
  EXPECT_TRUE(w.list().empty());
}

TEST(SvgPaint, LinearAnglesAndStops) {
  Warnings w;
  svg::LinearGradient lg{.x1 = 10,
                         .y1 = 0,
                         .x2 = 110,
                         .y2 = 0,
                         .stops = {stop(0, 255, 0, 0), stop(0.3f, 0, 255, 0), stop(1, 0, 0, 255)}};
  // The gradient runs from x = 10 to 110 and the box covers the same range, so offsets carry over
  // unchanged. An angle of 90 points left to right.
  auto across = convert(lg, box(10, 0, 100, 50), w, 1);
  EXPECT_EQ(across->get_if<doc::Paint::Linear>()->angle, 90.0);
  // 0.3f widens to about 0.30000001, so equality with the double 0.3 needs the conversion to round
  // positions.
  EXPECT_EQ(positions(*across), (std::vector<double>{0, 0.3, 1}));

  svg::LinearGradient down{.x1 = 0, .y1 = 0, .x2 = 0, .y2 = 50, .stops = lg.stops};
  // 180 points from top to bottom: angles turn clockwise from straight up, as doc_colour spells
  // out.
  EXPECT_EQ(convert(down, box(0, 0, 100, 50), w, 1)->get_if<doc::Paint::Linear>()->angle, 180.0);

  // Covering the middle half of the box: end colours at 0 and 1, the SVG stops at ¼ and ¾.
  svg::LinearGradient middle{
      .x1 = 25, .y1 = 0, .x2 = 75, .y2 = 0, .stops = {stop(0, 255, 0, 0), stop(1, 0, 0, 255)}};
  auto mid = convert(middle, box(0, 0, 100, 10), w, 1);
  EXPECT_EQ(positions(*mid), (std::vector<double>{0, 0.25, 0.75, 1}));
  EXPECT_EQ(hex(mid->get_if<doc::Paint::Linear>()->stops.front()).to_hex(), "#FF0000");
  EXPECT_EQ(hex(mid->get_if<doc::Paint::Linear>()->stops.back()).to_hex(), "#0000FF");
  EXPECT_TRUE(w.list().empty());
}

TEST(SvgPaint, StopsCollapse) {
  // Two equal stops at one offset become one; a stop on the line between its neighbours goes.
  const std::vector<paint::S> stops{
      {1, 0, 0, 1, 0}, {0.5, 0, 0.5, 1, 0.5}, {0.5, 0, 0.5, 1, 0.5}, {0, 0, 1, 1, 1}};
  // Halfway between the end stops the blend has red 0.5 and blue 0.5, just the values of the
  // doubled middle stop, so the two ends describe the same ramp.
  const std::vector<doc::Stop> out = paint::doc_stops(stops, 0, 1);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(*out[0].pos, 0.0);
  EXPECT_EQ(*out[1].pos, 1.0);
}

TEST(SvgPaint, RepeatsUnrollOrPad) {
  Warnings w;
  svg::LinearGradient tenth{.x1 = 0,
                            .y1 = 0,
                            .x2 = 10,
                            .y2 = 0,
                            .spread_method = svg::SpreadMethod::Repeat,
                            .stops = {stop(0, 255, 0, 0), stop(1, 0, 0, 255)}};
  // The box is 100 wide and a period 10, which gives ten periods.
  auto ten = convert(tenth, box(0, 0, 100, 10), w, 1);
  // Each period is a ramp and a hard step back: two stops per period.
  EXPECT_EQ(positions(*ten).size(), 20u);
  EXPECT_TRUE(w.list().empty());

  svg::LinearGradient thousandth = tenth;
  // A period of 0.1 in a box of 100 would need 1000 repeats.
  thousandth.x2 = 0.1f;
  auto padded = convert(thousandth, box(0, 0, 100, 10), w, 1);
  EXPECT_EQ(w.list(),
            (std::vector<std::string>{"a repeating gradient with too many repeats was padded"}));
  // Padded, the ramp takes the first thousandth of the box and the last colour fills the rest,
  // which three stops can describe.
  EXPECT_LE(positions(*padded).size(), 3u);
}

TEST(SvgPaint, RepeatedRampEndsOnItsOwnLastColour) {
  // A box that ends on a period boundary ends with the colour the period reaches there, for
  // both repeating methods; it does not jump to the start of the next period.
  struct Case {
    svg::SpreadMethod method;
    // How many periods fit across the box of width 100; the gradient's length is 100 / periods.
    double periods;
    uint8_t end_red, end_blue;
  };
  // Reflect runs even periods forward and odd ones backward, counted from 0. With ten, the last is
  // period 9, which runs back to red; with three, it is period 2, which ends on blue.
  for (const Case& c : {Case{svg::SpreadMethod::Repeat, 10, 0, 255},
                        Case{svg::SpreadMethod::Reflect, 10, 255, 0},
                        Case{svg::SpreadMethod::Reflect, 3, 0, 255}}) {
    SCOPED_TRACE(c.periods);
    Warnings w;
    // For three periods the float length falls slightly below 100/3, so the box holds about
    // 3.0000001 periods. The tiny excess must not open a fourth one.
    svg::LinearGradient g{.x1 = 0,
                          .y1 = 0,
                          .x2 = static_cast<float>(100 / c.periods),
                          .y2 = 0,
                          .spread_method = c.method,
                          .stops = {stop(0, 255, 0, 0), stop(1, 0, 0, 255)}};
    auto p = convert(g, box(0, 0, 100, 10), w, 1);
    const auto* lin = p->get_if<doc::Paint::Linear>();
    ASSERT_NE(lin, nullptr);
    ASSERT_GE(lin->stops.size(), 2u);
    const doc::Stop& last = lin->stops.back();
    EXPECT_EQ(*last.pos, 1.0);
    EXPECT_EQ(hex(last).r, c.end_red);
    EXPECT_EQ(hex(last).b, c.end_blue);
    // The stop before it is the start of the last period: the last period is a ramp.
    const doc::Stop& before = lin->stops[lin->stops.size() - 2];
    // The last period starts at 0.9 for ten periods and at about 0.6667 for three.
    EXPECT_NEAR(*before.pos, 1 - 1 / c.periods, 1e-6);
    EXPECT_NE(hex(before).r, hex(last).r);
  }
}

TEST(SvgPaint, FocalRadiusStartsTheRampOnItsCircle) {
  // fr = r / 4 about the centre: the first colour fills the focal circle and the ramp runs from
  // a quarter of the radius to the edge.
  Warnings w;
  svg::RadialGradient g{.cx = 50,
                        .cy = 50,
                        .r = 40,
                        .fx = 50,
                        .fy = 50,
                        .fr = 10,
                        .stops = {stop(0, 255, 255, 255), stop(1, 0, 0, 0)}};
  auto p = convert(g, box(0, 0, 100, 100), w, 1);
  const auto* rad = p->get_if<doc::Paint::Radial>();
  ASSERT_NE(rad, nullptr);
  // Radii are percentages of the box; with a box of 100 by 100 they equal the user-space numbers.
  EXPECT_EQ(*rad->rx, 40.0);
  // The focal circle ends at 10 / 40 = 0.25 of the radius, and the stop at 0 extends the first
  // colour inward to the centre.
  EXPECT_EQ(positions(*p), (std::vector<double>{0, 0.25, 1}));
  EXPECT_EQ(hex(rad->stops[1]).r, 255);
  EXPECT_EQ(hex(rad->stops[2]).r, 0);
  EXPECT_TRUE(w.list().empty());
  // A focal radius as large as the radius leaves no ramp: the last colour.
  g.fr = 40;
  auto flat = convert(g, box(0, 0, 100, 100), w, 1);
  EXPECT_NE(flat->get_if<doc::Paint::Solid>(), nullptr);
}

TEST(SvgPaint, RadialGradients) {
  Warnings w;
  svg::RadialGradient centred{.cx = 50,
                              .cy = 50,
                              .r = 50,
                              .fx = 50,
                              .fy = 50,
                              .stops = {stop(0, 255, 255, 255), stop(1, 0, 0, 0)}};
  auto r = convert(centred, box(0, 0, 100, 100), w, 1);
  const auto* rad = r->get_if<doc::Paint::Radial>();
  EXPECT_EQ(rad->cx, 50.0);
  EXPECT_EQ(rad->cy, 50.0);
  EXPECT_EQ(rad->rx, 50.0);
  EXPECT_EQ(rad->ry, 50.0);
  EXPECT_TRUE(w.list().empty());

  svg::RadialGradient focal = centred;
  focal.fx = 60;
  // The result is dropped because just the warning matters: fx = 60 lies off the centre at 50.
  convert(focal, box(0, 0, 100, 100), w, 1);
  // A turned ellipse in the element's frame: warned once, however often.
  svg::RadialGradient turned = centred;
  // A turn by 30 degrees of an ellipse squashed to half its height: the columns are (cos 30, sin
  // 30) and half of (-sin 30, cos 30).
  turned.transform = {0.866f, 0.5f, -0.25f, 0.433f, 0, 0};
  convert(turned, box(0, 0, 100, 100), w, 1);
  convert(turned, box(0, 0, 100, 100), w, 1);
  EXPECT_EQ(w.list(), (std::vector<std::string>{
                          "a radial gradient's focal point was moved to its center",
                          "a radial gradient's turned or skewed ellipse was drawn axis-aligned"}));
}

TEST(SvgPaint, DegenerateGradientsAndPatterns) {
  Warnings w;
  svg::LinearGradient none{.x1 = 0, .y1 = 0, .x2 = 1, .y2 = 0};
  const std::optional<doc::Paint> none_paint = convert(none, box(0, 0, 10, 10), w, 1);
  const auto* black = none_paint->get_if<doc::Paint::Solid>();
  ASSERT_NE(black, nullptr);
  // A gradient without stops paints nothing, which comes out as a solid paint with opacity 0.
  EXPECT_EQ(black->opacity->value, 0.0);

  svg::LinearGradient single{.x1 = 0, .y1 = 0, .x2 = 1, .y2 = 0, .stops = {stop(0.4f, 0, 128, 0)}};
  auto one = convert(single, box(0, 0, 10, 10), w, 1);
  // A single stop colours everything, so whatever stops the conversion emits must share its
  // colour.
  for (const doc::Stop& s : one->get_if<doc::Paint::Linear>()->stops)
    EXPECT_EQ(hex(s).to_hex(), "#008000");

  // A box with no extent along the gradient draws one colour.
  svg::LinearGradient across{.x1 = 0, .y1 = 0, .x2 = 1, .y2 = 0, .stops = single.stops};
  // The gradient is horizontal and the box has width 0, so there is no length to spread the stops
  // over.
  EXPECT_TRUE(convert(across, box(0, 0, 0, 10), w, 1)->is<doc::Paint::Solid>());

  // A pattern yields no paint at all, so callers must handle an empty result as well as the
  // warning.
  EXPECT_FALSE(convert(svg::Pattern{"p"}, box(0, 0, 10, 10), w, 1).has_value());
  EXPECT_EQ(w.list(), (std::vector<std::string>{
                          "a gradient across a box with no extent along it was drawn as one colour",
                          "pattern paints are not imported: dropped"}));
}

// ---- Property: the document gradient equals the SVG gradient across the box ----------------

struct Rgba {
  // Channels and alpha run from 0 to 1, and the colour is not multiplied by alpha.
  double r, g, b, a;
};

// Needs at least one stop, in ascending order. Positions outside the range take the nearest end
// colour. Where two stops share a position inside the range, the strict comparison below makes
// that position take the later colour, which is how a hard step is read.
Rgba lerp_stops(const std::vector<std::pair<double, Rgba>>& stops, double t) {
  if (t <= stops.front().first) return stops.front().second;
  for (size_t i = 1; i < stops.size(); ++i) {
    if (t < stops[i].first) {
      const auto& [p0, c0] = stops[i - 1];
      const auto& [p1, c1] = stops[i];
      const double f = p1 == p0 ? 1 : (t - p0) / (p1 - p0);
      return {c0.r + (c1.r - c0.r) * f, c0.g + (c1.g - c0.g) * f, c0.b + (c1.b - c0.b) * f,
              c0.a + (c1.a - c0.a) * f};
    }
  }
  return stops.back().second;
}

// Folds a gradient position into 0 to 1. For t = 1.25, Pad gives 1, Repeat 0.25 and Reflect 0.75.
// Taking the floor keeps negatives right: t = -0.25 lies in period -1 with fraction 0.75, so
// Reflect gives 0.25.
double spread(double t, svg::SpreadMethod m) {
  if (m == svg::SpreadMethod::Pad) return std::clamp(t, 0.0, 1.0);
  const double f = t - std::floor(t);
  if (m == svg::SpreadMethod::Repeat) return f;
  return static_cast<int64_t>(std::floor(t)) % 2 == 0 ? f : 1 - f;
}

std::vector<std::pair<double, Rgba>> svg_stops(const std::vector<svg::Stop>& s) {
  std::vector<std::pair<double, Rgba>> out;
  for (const auto& x : s) {
    out.push_back(
        {x.offset, {x.color.red / 255.0, x.color.green / 255.0, x.color.blue / 255.0, x.opacity}});
  }
  return out;
}

std::vector<std::pair<double, Rgba>> doc_stop_list(const std::vector<doc::Stop>& s) {
  std::vector<std::pair<double, Rgba>> out;
  for (const auto& x : s) {
    const doc::Color c = hex(x);
    // An absent opacity stands for 1, matching what the conversion leaves out for opaque colours.
    out.push_back(
        {*x.pos, {c.r / 255.0, c.g / 255.0, c.b / 255.0, x.opacity ? x.opacity->value : 1.0}});
  }
  return out;
}

// Evaluates the document paint at q, measured from the box's corner before the frame's matrix is
// applied. The paint must be a gradient.
Rgba doc_colour(const doc::Paint& p, const PaintFrame& f, geom::Pt q) {
  if (const auto* l = p.get_if<doc::Paint::Linear>()) {
    const double a = l->angle * std::numbers::pi / 180;
    const geom::Pt u{std::sin(a), -std::cos(a)};
    // The gradient line passes through the box's centre and is as long as the box's projection
    // onto it. For a box 100 by 50 at 90 degrees that is 100, and x = 25 gives (25 - 50) / 100 +
    // 0.5 = 0.25.
    const double e = std::abs(u.x) * f.w + std::abs(u.y) * f.h;
    const double s = dot(q - geom::Pt{f.w / 2, f.h / 2}, u) / e + 0.5;
    return lerp_stops(doc_stop_list(l->stops), s);
  }
  const auto* r = p.get_if<doc::Paint::Radial>();
  // Centre and radii are percentages, x of the width and y of the height. Dividing by the radii
  // puts the ellipse's rim at distance 1.
  const double dx = (q.x - *r->cx * f.w / 100) / (*r->rx * f.w / 100);
  const double dy = (q.y - *r->cy * f.h / 100) / (*r->ry * f.h / 100);
  return lerp_stops(doc_stop_list(r->stops), std::hypot(dx, dy));
}

// Evaluates the SVG paint at a user-space point by taking the point back through the gradient's
// transform, which must be invertible.
Rgba svg_colour(const svg::Paint& p, geom::Pt user) {
  auto local = [](const svg::Transform& t, geom::Pt u) {
    const auto inv = *t.invert();
    const svg::Point g = inv.map({static_cast<float>(u.x), static_cast<float>(u.y)});
    return geom::Pt{g.x, g.y};
  };
  if (const auto* l = std::get_if<svg::LinearGradient>(&p)) {
    const geom::Pt g = local(l->transform, user);
    const geom::Pt d{l->x2 - l->x1, l->y2 - l->y1};
    // Projects the point onto the gradient's axis: 0 at the first end, 1 at the second, beyond
    // that range outside them.
    const double t = dot(g - geom::Pt{l->x1, l->y1}, d) / dot(d, d);
    return lerp_stops(svg_stops(l->stops), spread(t, l->spread_method));
  }
  const auto& r = std::get<svg::RadialGradient>(p);
  const geom::Pt g = local(r.transform, user);
  // The focal point and focal radius are not read, so this holds for gradients focused on their
  // centre, as the property test builds them.
  const double t = (g - geom::Pt{r.cx, r.cy}).len() / r.r;
  return lerp_stops(svg_stops(r.stops), spread(t, r.spread_method));
}

TEST(SvgPaint, PropertyDocumentGradientMatchesSvg) {
  // The fixed seed makes a failing trial repeatable. Adding or removing a draw changes the trials
  // that follow.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  size_t compared = 0, warned = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const auto spread_method = static_cast<svg::SpreadMethod>(trial % 3);
    const bool radial = trial % 2 == 1;
    // Object-bounding-box units arrive folded into the gradient transform.
    const bool bbox_units = (trial / 2) % 2 == 1;
    std::vector<svg::Stop> stops;
    // The stop count moves with trial % 4: 2 for linear and 3 for radial in user units, 4 for
    // linear and 5 for radial in box units.
    const int n = 2 + trial % 4;
    for (int i = 0; i < n; ++i) {
      // Inner offsets stay in ascending order because each falls in its own slice: with n = 4,
      // stop 1 lies from 0.25 to 0.5 and stop 2 from 0.5 to 0.75.
      stops.push_back(stop(static_cast<float>(i == 0       ? 0.0
                                              : i + 1 == n ? 1.0
                                                           : (i + u(rng)) / n),
                           static_cast<uint8_t>(rng() % 256), static_cast<uint8_t>(rng() % 256),
                           static_cast<uint8_t>(rng() % 256),
                           static_cast<float>(0.2 + 0.8 * u(rng))));
    }
    // The element: a box of random size, turned and placed in user space, possibly stretched.
    const double w = 20 + 80 * u(rng), h = 20 + 80 * u(rng);
    const double ang = u(rng) * 2 * std::numbers::pi;
    // One trial in five stretches the x axis by 0.5 to 1.5.
    const double sx = trial % 5 == 0 ? 0.5 + u(rng) : 1, sy = 1;
    PaintFrame f{
        .m = {std::cos(ang) * sx, std::sin(ang) * sx, -std::sin(ang) * sy, std::cos(ang) * sy},
        .o = {100 * u(rng), 100 * u(rng)},
        .w = w,
        .h = h};
    // Carries the unit square to w by h at the frame's origin. The frame's turn is not part of it.
    svg::Transform gt = bbox_units ? svg::Transform{static_cast<float>(w),
                                                    0,
                                                    0,
                                                    static_cast<float>(h),
                                                    static_cast<float>(f.o.x),
                                                    static_cast<float>(f.o.y)}
                                   : svg::Transform{};
    const float span = bbox_units ? 1.0f : 60.0f;
    svg::Paint sp;
    if (radial) {
      const float cx = static_cast<float>(u(rng) * span), cy = static_cast<float>(u(rng) * span);
      sp = svg::RadialGradient{.cx = cx,
                               .cy = cy,
                               .r = static_cast<float>((0.2 + u(rng)) * span / 2),
                               .fx = cx,
                               .fy = cy,
                               .transform = gt,
                               .spread_method = spread_method,
                               .stops = stops};
    } else {
      sp = svg::LinearGradient{.x1 = static_cast<float>(u(rng) * span),
                               .y1 = static_cast<float>(u(rng) * span),
                               .x2 = static_cast<float>(u(rng) * span),
                               .y2 = static_cast<float>(u(rng) * span),
                               .transform = gt,
                               .spread_method = spread_method,
                               .stops = stops};
    }
    Warnings warnings;
    const std::optional<doc::Paint> dp = convert(sp, f, warnings, 1);
    ASSERT_TRUE(dp.has_value());
    // A warning means the paint was approximated, so an exact match cannot be expected.
    if (!warnings.list().empty()) {
      ++warned;
      continue;
    }
    // A solid result has no stops to sample, and doc_colour would take it for a radial one.
    if (!dp->is<doc::Paint::Linear>() && !dp->is<doc::Paint::Radial>()) continue;
    for (int k = 0; k < 20; ++k) {
      const geom::Pt q{u(rng) * w, u(rng) * h};
      // Applies the frame to q, so both evaluators look at the same spot.
      const geom::Pt user{f.o.x + f.m[0] * q.x + f.m[2] * q.y, f.o.y + f.m[1] * q.x + f.m[3] * q.y};
      const Rgba a = doc_colour(*dp, f, q), b = svg_colour(sp, user);
      // Document colours have 8 bits per channel, so a channel may be off by up to one level, plus
      // a little for rounded positions and float arithmetic.
      const double tol = 1.0 / 255 + 1e-4;
      ASSERT_NEAR(a.r, b.r, tol) << "trial " << trial;
      ASSERT_NEAR(a.g, b.g, tol) << "trial " << trial;
      ASSERT_NEAR(a.b, b.b, tol) << "trial " << trial;
      ASSERT_NEAR(a.a, b.a, tol) << "trial " << trial;
      ++compared;
    }
  }
  // Guards against passing by skipping: at 20 points a trial, more than half of the 400 trials
  // must have been compared.
  EXPECT_GT(compared, 4000u);
  EXPECT_GT(warned, 0u);  // stretched frames turn circles into turned ellipses
}

}  // namespace
}  // namespace pelm::editor::import
