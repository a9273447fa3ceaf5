/*
 * Checks how an element payload becomes a Look: its size, corner radii, opacity, drawing
 * primitives, layer count, and what it needs from the backdrop. Small helpers build paints, layers
 * and a payload. A test changes the payload, passes it to build_look with a class, a shape number
 * (0 for a box, 1 for an ellipse) and a Log, then compares the result. Some tests call
 * fit_corners, stroke_prim and offset_box directly. Warnings gather in the Log until take()
 * returns them, so a test that checks messages needs a Log holding only its own.
 */
#include "engine/look/look.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "doc/delta/payload.h"
#include "engine/log/log.h"
#include "engine/paths/path_look.h"

namespace pelm::engine {
namespace {

using P = doc::PaintCases;
using K = doc::ElementKindCases;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Alpha is fixed at 255, so the tests expect a color whose last component is 1; a red of 255
// likewise arrives as 1.0.
doc::Paint solid(uint8_t r, uint8_t g, uint8_t b) {
  return P::Solid{doc::ColorSpecCases::Hex{doc::Color{r, g, b, 255}}, std::nullopt};
}
doc::Stop stop(uint8_t r, uint8_t g, uint8_t b) {
  return doc::Stop{doc::ColorSpecCases::Hex{doc::Color{r, g, b, 255}}, std::nullopt, std::nullopt};
}
doc::FillLayer fill(doc::Paint p) {
  doc::FillLayer l;
  l.paint = std::move(p);
  return l;
}
// The paint is opaque black, and a join or position left out stays unset, which lets tests
// exercise the defaults: a centred stroke with rounded outer corners.
doc::StrokeLayer stroke(double width, std::optional<doc::StrokeJoin> join = std::nullopt,
                        std::optional<doc::StrokePos> pos = std::nullopt) {
  doc::StrokeLayer s;
  s.paint = solid(0, 0, 0);
  s.width = doc::StrokeWidthCases::Uniform{doc::Bound<double>{width}};
  s.join = join;
  s.pos = pos;
  return s;
}
// Widths run top, right, bottom, left. The uniform width 1 given to stroke() is only a placeholder
// that the per-side widths replace.
doc::StrokeLayer per_side(std::array<double, 4> w, doc::StrokePos pos = doc::StrokePos::Center) {
  doc::StrokeLayer s = stroke(1, std::nullopt, pos);
  s.width = doc::StrokeWidthCases::PerSide{{doc::Bound<double>{w[0]}, doc::Bound<double>{w[1]},
                                            doc::Bound<double>{w[2]}, doc::Bound<double>{w[3]}}};
  return s;
}
// The origin (10, 20) is deliberately not zero: primitives are expected to start at (0, 0), which
// shows that their boxes are relative to the element. A radius of 0 leaves corner_radius unset.
doc::delta::ElementPayload rect(double w, double h, double r = 0) {
  doc::delta::ElementPayload p;
  p.kind = K::Rect{};
  p.rect = {10, 20, w, h};
  if (r != 0) p.corner_radius = doc::CornerRadius{doc::RadiiCases::Uniform{doc::Bound<double>{r}}, {}};
  return p;
}
std::array<float, 4> f4(double a, double b, double c, double d) {
  return {float(a), float(b), float(c), float(d)};
}

TEST(Look, RadiiAreFittedTogetherToTheBox) {
  Log log;
  // Two radii of 40 need 80 along the 50-high side, so all four are scaled by 50 / 80: 40 × 0.625
  // = 25.
  Look look = build_look(rect(100, 50, 40), LookClass::Box, 0, log);
  EXPECT_EQ(look.radii, (Corners{25, 25, 25, 25}));
  // Negative and NaN radii become 0 before fitting; the two tens add up to 20, which fits the
  // height of 50, so they stay unscaled.
  EXPECT_EQ(fit_corners({-5, NaN, 10, 10}, 100, 50), (Corners{0, 0, 10, 10}));
  // Not sized, or an ellipse: no radii.
  for (auto [w, shape] : {std::pair{NaN, 0}, std::pair{-1.0, 0}, std::pair{100.0, 1}}) {
    Look l = build_look(rect(w, 50, 40), LookClass::Box, uint8_t(shape), log);
    EXPECT_EQ(l.radii, (Corners{0, 0, 0, 0}));
  }
}

TEST(Look, SizesThatAreNotFiniteOrNegativeAreNotSizedAndNarrowingSaturates) {
  Log log;
  struct Case {
    double w;
    bool sized;
  };
  // Zero counts as a size while NaN, infinities and negatives do not. 1e300 is finite and so is
  // sized, although it doesn't fit in a float.
  for (const Case& c : {Case{NaN, false}, Case{INF, false}, Case{-INF, false}, Case{-1, false},
                        Case{0, true}, Case{1e300, true}}) {
    SCOPED_TRACE(c.w);
    doc::delta::ElementPayload p = rect(c.w, 10);
    p.fills = {fill(solid(255, 0, 0))};
    Look look = build_look(p, LookClass::Box, 0, log);
    EXPECT_EQ(look.sized, c.sized);
    // The fill counts as a layer even when the element isn't sized, so the count doesn't depend on
    // whether a primitive is made.
    EXPECT_EQ(look.layers, 1u);
    if (c.w == 1e300) {
      ASSERT_EQ(look.prims.size(), 1u);
      // Narrowing 1e300 to float must stop at FLT_MAX; an infinity here would spread through later
      // arithmetic on the box.
      EXPECT_EQ(look.prims[0].size[0], FLT_MAX);
      EXPECT_EQ(look.prims[0].outer[2], FLT_MAX);
    }
  }
}

TEST(Look, OpacityBlendAndFlagsAreCopied) {
  Log log;
  // Opacity is clamped to 0..1, and NaN becomes 1, so an unusable value leaves the element opaque
  // instead of hiding it.
  for (auto [in, out] : {std::pair{0.5, 0.5}, std::pair{1.7, 1.0}, std::pair{-2.0, 0.0},
                         std::pair{NaN, 1.0}, std::pair{1e300, 1.0}}) {
    doc::delta::ElementPayload p = rect(10, 10);
    p.opacity = doc::Bound<double>{in};
    p.blend = doc::BlendMode::Multiply;
    p.flags.clip = true;
    p.flags.hidden = true;
    Look look = build_look(p, LookClass::Box, 0, log);
    EXPECT_EQ(look.opacity, out);
    EXPECT_EQ(look.blend, 1u);
    EXPECT_TRUE(look.clip && look.hidden && !look.isolate);
  }
}

TEST(Look, ZeroWidthBoxKeepsItsLayersAndRingsButNoFills) {
  Log log;
  doc::delta::ElementPayload p = rect(0, 50);
  p.fills = {fill(solid(255, 0, 0))};
  p.strokes = {stroke(2)};
  Look look = build_look(p, LookClass::Box, 0, log);
  // Both the fill and the stroke count as layers, but only the stroke yields a primitive, because
  // a box of no width has no interior to fill.
  EXPECT_EQ(look.layers, 2u);
  ASSERT_EQ(look.prims.size(), 1u);
  EXPECT_EQ(look.prims[0].shape, SHAPE_RING);
  // Half of the stroke's width, 1, lies on each side: x starts at -1, the width is 0 + 2 and the
  // height is 50 + 2. The hole would be 0 - 2 wide, so it collapses to the empty box.
  EXPECT_EQ(look.prims[0].outer, f4(-1, -1, 2, 52));
  EXPECT_EQ(look.prims[0].inner, f4(0, 0, 0, 0));
}

TEST(Look, FillsAreDrawnInStackOrderByPaint) {
  Log log;
  doc::delta::ElementPayload p = rect(100, 50, 8);
  doc::FillLayer off = fill(solid(1, 2, 3));
  off.off = true;
  doc::Paint image = P::Image{doc::ImageFill{.src = "a.png"}};
  doc::Paint inner = P::InnerShadow{doc::EffectParams{.color = doc::ColorSpecCases::Hex{doc::Color{0, 0, 0, 255}},
                                                      .blur = 4.0}};
  // Seven fills go in, and the one switched off yields neither a primitive nor a layer, which
  // leaves six of each in list order.
  p.fills = {fill(solid(255, 0, 0)), off, fill(P::Linear{.angle = 90, .stops = {stop(0, 0, 0), stop(255, 255, 255)}}),
             fill(image), fill(P::BackgroundBlur{10}), fill(inner), fill(P::Glass{})};
  Look look = build_look(p, LookClass::Box, 0, log);
  ASSERT_EQ(look.prims.size(), 6u);
  // The kinds are listed in the order of the remaining fills. The image is a plain primitive too,
  // told apart by its shape and its image index.
  const std::vector<uint32_t> kinds{PRIM_PLAIN, PRIM_TABLE, PRIM_PLAIN, PRIM_BLUR, PRIM_INNER, PRIM_GLASS};
  for (size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(look.prims[i].kind, kinds[i]) << i;
    EXPECT_EQ(look.prims[i].outer, f4(0, 0, 100, 50));
    EXPECT_EQ(look.prims[i].bounds, (std::array<double, 4>{0, 0, 100, 50}));
  }
  EXPECT_EQ(look.prims[0].color, f4(1, 0, 0, 1));
  EXPECT_EQ(look.prims[0].outer_radii, f4(8, 8, 8, 8));
  EXPECT_EQ(look.gradients.size(), 1u);
  EXPECT_EQ(look.prims[1].color, f4(1, 1, 1, 1));
  EXPECT_EQ(look.prims[2].shape, SHAPE_IMAGE_BOX);
  // The index points into look.images, where the entry's key is the id computed from the source
  // name.
  EXPECT_EQ(look.prims[2].image, 0);
  EXPECT_EQ(look.prims[2].color, f4(0, 0, 0, 0));
  ASSERT_EQ(look.images.size(), 1u);
  EXPECT_EQ(look.images[0].key, doc::delta::image_id("a.png"));
  // The blur's sigma is half its radius: 10 gives 5.
  EXPECT_EQ(look.prims[3].sigma, 5);
  ASSERT_EQ(look.inners.size(), 1u);
  EXPECT_FALSE(look.inners[0].glow);
  EXPECT_EQ(look.glass.size(), 1u);
  EXPECT_TRUE(look.backdrop);
  EXPECT_EQ(look.layers, 6u);
}

TEST(Look, EllipseFillsAndImagesUseTheEllipseShape) {
  Log log;
  doc::delta::ElementPayload p = rect(40, 20);
  p.kind = K::Circle{};
  p.fills = {fill(solid(0, 0, 255)), fill(P::Image{doc::ImageFill{.src = "b.png"}})};
  // The shape argument 1 selects the ellipse. A solid fill then uses FILLED_BAND as the start of
  // its band, while an image gets its own ellipse shape.
  Look look = build_look(p, LookClass::Box, 1, log);
  ASSERT_EQ(look.prims.size(), 2u);
  EXPECT_EQ(look.prims[0].shape, SHAPE_ELLIPSE);
  EXPECT_EQ(look.prims[0].band, (std::array<float, 2>{FILLED_BAND, 0}));
  EXPECT_EQ(look.prims[1].shape, SHAPE_IMAGE_ELLIPSE);
}

TEST(Look, ImageOpacity) {
  struct Case {
    std::optional<double> opacity;
    std::optional<std::string> token;
    size_t prims;
    double used;
    const char* warning;
  };
  // An absent opacity means 1, values at or below 0 drop the primitive, and values above 1 are
  // clamped. NaN marks a token that could not be resolved: the image is drawn at 1 with a warning
  // that names the token, or "?" when there is no name.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1, 1, nullptr},
      {0.0, std::nullopt, 0, 0, nullptr},
      {-0.2, std::nullopt, 0, 0, nullptr},
      {1.7, std::nullopt, 1, 1, nullptr},
      {0.4, std::nullopt, 1, 0.4, nullptr},
      {NaN, "fade", 1, 1, "unresolved image opacity token $fade: using 1"},
      {NaN, std::nullopt, 1, 1, "unresolved image opacity token $?: using 1"},
  };
  for (const Case& c : cases) {
    // Each case gets a new Log, so the entries compared below can only come from that case.
    Log log;
    doc::delta::ElementPayload p = rect(10, 10);
    p.fills = {fill(P::Image{doc::ImageFill{.src = "i.png", .opacity = c.opacity, .opacity_token = c.token}})};
    Look look = build_look(p, LookClass::Box, 0, log);
    ASSERT_EQ(look.prims.size(), c.prims);
    // A case that draws nothing has no image opacity to compare, so the entry is read only when a
    // primitive is expected.
    if (c.prims) {
      EXPECT_EQ(look.images.at(0).opacity, c.used);
    }
    const std::vector<std::string> entries = log.take();
    if (c.warning) {
      EXPECT_EQ(entries, std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
}

TEST(Look, BackgroundBlursReachAndReadTheBackdrop) {
  Log log;
  doc::delta::ElementPayload p = rect(100, 100);
  p.fills = {fill(P::BackgroundBlur{10}), fill(P::BackgroundBlur{10}), fill(P::BackgroundBlur{NaN}),
             fill(P::BackgroundBlur{-3})};
  Look look = build_look(p, LookClass::Box, 0, log);
  EXPECT_EQ(look.reach, 34);
  EXPECT_TRUE(look.backdrop);
  // Only the two blurs with radius 10 become primitives; the NaN and negative radii are dropped.
  EXPECT_EQ(look.prims.size(), 2u);
  // Blurs count toward the reach even where no primitive is drawn.
  Look unsized = build_look(rect(NaN, 1), LookClass::Path, 0, log);
  EXPECT_FALSE(unsized.backdrop);
  p.rect.w = NaN;
  EXPECT_EQ(build_look(p, LookClass::Box, 0, log).reach, 34);
}

TEST(Look, CentredStrokeRingsByJoin) {
  Log log;
  struct Case {
    std::optional<doc::StrokeJoin> join;
    float corner;
  };
  // An unset join behaves like Round. The outer corners of a sharp box then get a radius of half
  // the width, 4 / 2 = 2, while Miter keeps them at 0.
  for (const Case& c : {Case{doc::StrokeJoin::Miter, 0}, Case{doc::StrokeJoin::Round, 2}, Case{std::nullopt, 2}}) {
    doc::delta::ElementPayload p = rect(100, 50);
    p.strokes = {stroke(4, c.join)};
    Look look = build_look(p, LookClass::Box, 0, log);
    ASSERT_EQ(look.prims.size(), 1u);
    const Prim& ring = look.prims[0];
    EXPECT_EQ(ring.shape, SHAPE_RING);
    EXPECT_EQ(ring.outer, f4(-2, -2, 104, 54));
    EXPECT_EQ(ring.outer_radii, f4(c.corner, c.corner, c.corner, c.corner));
    // The hole is the box shrunk by 2 on each side, 96 × 46, and its corners stay sharp for any of
    // these joins.
    EXPECT_EQ(ring.inner, f4(2, 2, 96, 46));
    EXPECT_EQ(ring.inner_radii, f4(0, 0, 0, 0));
    // Bounds hold the minimum and maximum corners, unlike outer, which holds a corner and a size:
    // -2 + 104 = 102 and -2 + 54 = 52.
    EXPECT_EQ(ring.bounds, (std::array<double, 4>{-2, -2, 102, 52}));
    EXPECT_EQ(ring.color, f4(0, 0, 0, 1));
    EXPECT_EQ(look.path_look, nullptr);
  }
}

TEST(Look, StrokePositionsAndWidthsOnBoxesAndEllipses) {
  Log log;
  struct Case {
    const char* name;
    bool ellipse;
    doc::StrokeLayer layer;
    bool drawn;
    std::array<float, 4> outer;
    std::array<float, 2> band;
  };
  // A box stroke moves its outer rectangle: outside by 4 gives 100 + 2 × 4 = 108. An ellipse keeps
  // the element's box and puts the stroke in the band, as signed distances from the edge: -4 to 0
  // inside, -2 to 2 centred. Zero, NaN and infinite widths draw nothing.
  const Case cases[] = {
      {"inside box", false, stroke(4, {}, doc::StrokePos::Inside), true, f4(0, 0, 100, 50), {0, 0}},
      {"outside box", false, stroke(4, {}, doc::StrokePos::Outside), true, f4(-4, -4, 108, 58), {0, 0}},
      {"inside ellipse", true, stroke(4, {}, doc::StrokePos::Inside), true, f4(0, 0, 100, 50), {-4, 0}},
      {"centre ellipse", true, stroke(4), true, f4(0, 0, 100, 50), {-2, 2}},
      {"zero width", false, stroke(0), false, {}, {}},
      {"NaN width", false, stroke(NaN), false, {}, {}},
      {"infinite width", true, stroke(INF), false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The color comes from the Fill argument, not from the layer's paint: the layer is black, yet
    // the primitive is expected to be red.
    std::optional<Prim> prim = stroke_prim(c.ellipse, {0, 0, 0, 0}, c.layer,
                                           Fill{Fill::Solid{{1, 0, 0, 1}}}, 100, 50, log);
    ASSERT_EQ(prim.has_value(), c.drawn);
    if (!prim) continue;
    EXPECT_EQ(prim->outer, c.outer);
    EXPECT_EQ(prim->band, c.band);
    EXPECT_EQ(prim->color, f4(1, 0, 0, 1));
  }
}

TEST(Look, PerSideWidths) {
  Log log;
  const Corners radii{10, 10, 10, 10};
  const Fill red{Fill::Solid{{1, 0, 0, 1}}};
  // top 2, right 4, bottom 6, left 8, centred on 100 × 50.
  std::optional<Prim> c = stroke_prim(false, radii, per_side({2, 4, 6, 8}), red, 100, 50, log);
  ASSERT_TRUE(c);
  // Each side moves out by half its width: left 4, top 1, right 2, bottom 3. The size is then 100
  // + 4 + 2 = 106 by 50 + 1 + 3 = 54.
  EXPECT_EQ(c->outer, f4(-4, -1, 106, 54));
  // Each corner grows by the mean of its two sides' offsets. Top left is 10 + (4 + 1) / 2 = 12.5
  // and bottom left is 10 + (4 + 3) / 2 = 13.5; the inner radii shrink by the same amounts.
  EXPECT_EQ(c->outer_radii, f4(12.5, 11.5, 12.5, 13.5));
  EXPECT_EQ(c->inner, f4(4, 1, 94, 46));
  EXPECT_EQ(c->inner_radii, f4(7.5, 8.5, 7.5, 6.5));
  EXPECT_EQ(c->bounds, (std::array<double, 4>{-4, -1, 102, 53}));
  // Inside: the outer box is the element's; NaN and negative sides count as 0.
  std::optional<Prim> in =
      stroke_prim(false, radii, per_side({NaN, -3, 10, 0}, doc::StrokePos::Inside), red, 100, 50, log);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->outer, f4(0, 0, 100, 50));
  EXPECT_EQ(in->outer_radii, f4(10, 10, 10, 10));
  EXPECT_EQ(in->inner, f4(0, 0, 100, 40));
  // Only the bottom side has width, so the bottom corners lose (10 + 0) / 2 = 5 and the top ones
  // keep 10.
  EXPECT_EQ(in->inner_radii, f4(10, 10, 5, 5));
  // Wider than the box: the inner box is empty.
  std::optional<Prim> thick = stroke_prim(false, radii, per_side({60, 0, 60, 0}), red, 100, 50, log);
  ASSERT_TRUE(thick);
  // Top and bottom each reach 30 inward, 60 in total against a height of 50, so no hole is left.
  EXPECT_EQ(thick->inner, f4(0, 0, 0, 0));
  // On an ellipse: one warning, no primitive.
  doc::delta::ElementPayload p = rect(40, 40);
  p.kind = K::Circle{};
  p.strokes = {per_side({1, 1, 1, 1})};
  // Empties the log first, so the check below sees only what the two builds add. Both meet the
  // same unsupported stroke, but the message is expected once.
  log.take();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(build_look(p, LookClass::Box, 1, log).prims.empty());
  EXPECT_EQ(log.take(), std::vector<std::string>{"per-side stroke widths on a non-box shape: skipped"});
}

TEST(Look, StrokesThatNeedPathsGoThroughThePathRoute) {
  Log log;
  // Each case adds a per-side stroke after the one under test, which shows that a stroke needing
  // paths doesn't pull its neighbor off the primitive route.
  auto with = [](doc::StrokeLayer s) {
    doc::delta::ElementPayload p = rect(100, 50, 6);
    p.strokes = {std::move(s), per_side({1, 2, 3, 4})};
    return p;
  };
  doc::StrokeLayer miter12 = stroke(2, doc::StrokeJoin::Miter);
  // A right-angled miter is √2, about 1.414, times as long as the stroke is wide. A limit of 1.2
  // therefore cuts a square corner, which a ring can't show, while 1.5 leaves it whole.
  miter12.miter = 1.2;
  doc::StrokeLayer miter15 = miter12;
  miter15.miter = 1.5;
  doc::StrokeLayer dashed = stroke(2);
  dashed.dash = std::vector<double>{4, 2};
  doc::StrokeLayer glass = stroke(2);
  glass.paint = P::Glass{};
  struct Case {
    const char* name;
    doc::StrokeLayer layer;
    bool paths;
  };
  const Case cases[] = {{"miter 1.2", miter12, true},
                        {"miter 1.5", miter15, false},
                        {"miter without limit", stroke(2, doc::StrokeJoin::Miter), false},
                        {"bevel", stroke(2, doc::StrokeJoin::Bevel), true},
                        {"dash", dashed, true},
                        {"glass", glass, true},
                        {"round", stroke(2, doc::StrokeJoin::Round), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Look look = build_look(with(c.layer), LookClass::Box, 0, log);
    EXPECT_EQ(look.path_look != nullptr, c.paths);
    // The per-side stroke stays a primitive either way; the uniform one is a ring only without
    // paths.
    EXPECT_EQ(look.prims.size(), c.paths ? 1u : 2u);
    EXPECT_EQ(look.backdrop, c.layer.paint.is<P::Glass>());
  }
}

TEST(Look, DirectivesStopAfterSizeRadiiAndOpacity) {
  Log log;
  doc::delta::ElementPayload p = rect(100, 50, 10);
  p.fills = {fill(P::BackgroundBlur{10}), fill(solid(1, 1, 1))};
  // Skew and a background blur are set so that the checks below prove a directive ignores both: no
  // reach, no layers and no message.
  p.skew = std::pair<double, double>{1, 2};
  Look look = build_look(p, LookClass::Directive, 0, log);
  EXPECT_TRUE(look.sized);
  EXPECT_EQ(look.radii, (Corners{10, 10, 10, 10}));
  EXPECT_EQ(look.reach, 0);
  EXPECT_EQ(look.layers, 0u);
  EXPECT_TRUE(look.prims.empty());
  EXPECT_TRUE(log.take().empty());
}

TEST(Look, NonBoxClassesGetNoPrimitivesButCountTheirLayers) {
  Log log;
  doc::delta::ElementPayload p = rect(100, 50);
  p.kind = K::Text{};
  p.fills = {fill(solid(1, 1, 1)), fill(P::Glass{})};
  p.spans.resize(3);
  p.spans[0].paint = solid(1, 2, 3);
  p.spans[2].paint = solid(1, 2, 3);
  p.path_data = std::string("M0 0");
  Look look = build_look(p, LookClass::Text, 0, log);
  EXPECT_TRUE(look.prims.empty());
  EXPECT_TRUE(look.glass.empty());
  EXPECT_TRUE(look.backdrop);
  // Two fills and two painted spans make four layers; the middle span has no paint and isn't
  // counted. The glass fill still asks for the backdrop although no glass record is made.
  EXPECT_EQ(look.layers, 4u);
  EXPECT_EQ(log.take(), std::vector<std::string>{"path:d(...) contours not rendered yet: ignored"});
}

TEST(Look, OffsetBox) {
  struct Case {
    Corners radii;
    bool sharp;
    double d;
    RBox out;
  };
  // A positive distance grows the box and its radii, but sharp corners stay 0. A negative one
  // shrinks them: 10 - 3 = 7, a radius of 0 stays 0, and 4 - 6 stops at 0. At -30 the height would
  // be 50 - 60, so the box is empty, as it is for NaN.
  const Case cases[] = {
      {{0, 0, 0, 0}, false, 2, {-2, -2, 104, 54, {2, 2, 2, 2}}},
      {{0, 0, 0, 0}, true, 2, {-2, -2, 104, 54, {0, 0, 0, 0}}},
      {{10, 0, 10, 0}, false, -3, {3, 3, 94, 44, {7, 0, 7, 0}}},
      {{4, 4, 4, 4}, false, -6, {6, 6, 88, 38, {0, 0, 0, 0}}},
      {{0, 0, 0, 0}, false, -30, {}},
      {{0, 0, 0, 0}, false, NaN, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(offset_box(c.radii, c.sharp, 100, 50, c.d), c.out);
}

TEST(Look, TenThousandFillsStayBounded) {
  Log log;
  doc::delta::ElementPayload p = rect(100, 50);
  // The red value wraps every 256 fills, so many fills are identical; they must still yield one
  // primitive and one layer each, without merging.
  for (int i = 0; i < 10000; ++i) p.fills.push_back(fill(solid(uint8_t(i), 0, 0)));
  Look look = build_look(p, LookClass::Box, 0, log);
  EXPECT_EQ(look.prims.size(), 10000u);
  EXPECT_EQ(look.layers, 10000u);
}

}  // namespace
}  // namespace pelm::engine
