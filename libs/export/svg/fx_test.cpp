/*
 * Tests the effect filters in three ways: the exact markup, the forms a whole exported document
 * takes, and agreement with the CPU renderer on what is too large to draw. Markup tests call the
 * filter functions directly and read the collected definitions afterwards. The document test goes
 * through a full export, so it also sees grouping, opacity and warnings. The agreement tests draw
 * an effect with the CPU renderer, hand the same parameters to the SVG side, and require that both
 * drop it for its size or neither does.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/svg/svg_testing.h"
#include "render_soft/render/effects.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
using doc::Color;
using E = doc::Effect;
using Spec = W::ShadowSpec;

constexpr Color RED{255, 0, 0, 255};
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// blur is the radius as a document stores it; the filters use half of it as the deviation. Without
// an opacity argument the field stays unset, which is different from 0.
doc::EffectParams params(double x, double y, double blur, double spread = 0,
                         std::optional<double> opacity = std::nullopt) {
  doc::EffectParams p;
  p.x = x, p.y = y, p.blur = blur, p.spread = spread;
  if (opacity) p.opacity = doc::Bound<double>{*opacity};
  return p;
}

// Holds a page with one small element and a 100 × 100 view. source has to be declared before w,
// because members are built in that order and the initializer of w uses it.
struct Fixture {
  Source source = Source::create(page({el(0xa1, K::Rect{}, 0, 0, 10, 10)}), std::nullopt);
  W w{source, source.layout, {}, 100, 100};
  W::EffectPlan plan(const std::vector<E>& effects) {
    std::vector<const E*> v;
    // The pointers refer to the caller's effects, which outlive the call to effect_plan.
    for (const E& e : effects) v.push_back(&e);
    return w.effect_plan(v, nullptr);
  }
};

// The element blur spreads past the element's box by its reach (ceil(3σ) + 1), with or without
// shadows under it, so the filter region must hold it or the blur ends in a hard edge.
TEST(SvgEffectTest, ElementBlurRegionHoldsTheBlurReach) {
  Fixture alone;
  alone.w.effect_filter({}, true, 10.0, {20, 20, 80, 80}, matrix::IDENTITY);
  // Sigma 10 reaches ceil(30) + 1 = 31, and one more unit makes 32: 20 − 32 = −12, and 60 + 2 × 32
  // = 124.
  EXPECT_TRUE(alone.w.defs.text().contains("x=\"-12\" y=\"-12\" width=\"124\" height=\"124\""))
      << alone.w.defs.text();
  Spec s;
  s.dx = 2, s.dy = 3, s.std = 2, s.alpha = 0.5, s.color = {0, 0, 0, 255};
  Fixture shadowed;  // the shadow reaches 12, the blur 13 beyond that
  shadowed.w.effect_filter({s}, true, 4.0, {0, 0, 10, 10}, matrix::IDENTITY);
  // 12 for the shadow, 13 for the blur and 1 extra make 26 on each side, so the 10-unit box
  // becomes 62 wide.
  EXPECT_TRUE(shadowed.w.defs.text().contains("x=\"-26\" y=\"-26\" width=\"62\" height=\"62\""))
      << shadowed.w.defs.text();
}

TEST(SvgEffectTest, PlanAndFilterMarkup) {
  {
    Fixture f;
    // Four effects give one spec and one blur: the shadow has opacity 0, and the second blur, with
    // radius 10, is not used.
    const W::EffectPlan p = f.plan({E::Shadow{params(1, 1, 2, 0, 0.0)}, E::OuterGlow{doc::EffectParams{}},
                                    E::LayerBlur{std::nullopt, {}}, E::ElementBlur{10}});
    ASSERT_EQ(p.specs.size(), 1u) << "a zero-opacity shadow is skipped";
    EXPECT_EQ(p.specs[0].color, (Color{255, 255, 255, 255})) << "a glow defaults to white";
    EXPECT_EQ(p.specs[0].blend, doc::BlendMode::Screen) << "and to screen";
    EXPECT_EQ(p.blur, 2.0) << "the first blur counts (a layer blur's default radius 4)";
  }
  // One shadow under the source graphic, exactly.
  Fixture f;
  Spec s;
  s.dx = 2, s.dy = 3, s.std = 2, s.alpha = 0.5, s.color = {0, 0, 0, 255};
  // The region starts at −13: 7 for the blur, 3 for the larger offset, 2 of margin and 1 extra.
  // That gives a width of 10 + 2 × 13 = 36.
  EXPECT_EQ(f.w.effect_filter({s}, true, std::nullopt, {0, 0, 10, 10}, matrix::IDENTITY), "f1");
  EXPECT_EQ(f.w.defs.text(),
            "<filter id=\"f1\" filterUnits=\"userSpaceOnUse\" x=\"-13\" y=\"-13\" width=\"36\" height=\"36\" "
            "color-interpolation-filters=\"sRGB\">\n"
            "<feGaussianBlur in=\"SourceAlpha\" stdDeviation=\"2\" result=\"s0b\"/>\n"
            "<feOffset in=\"s0b\" dx=\"2\" dy=\"3\" result=\"s0o\"/>\n"
            "<feFlood flood-color=\"#000000\" flood-opacity=\"0.5\" result=\"s0c\"/>\n"
            "<feComposite in=\"s0c\" in2=\"s0o\" operator=\"in\" result=\"s0\"/>\n"
            "<feMerge result=\"all\"><feMergeNode in=\"s0\"/><feMergeNode in=\"SourceGraphic\"/></feMerge>\n"
            "</filter>\n");
  EXPECT_EQ(f.w.effect_filter({s}, true, std::nullopt, {0, 0, 10, 10}, matrix::IDENTITY), "f1")
      << "identical filters are defined once";

  struct Case {
    const char* what;
    Spec spec;
    std::optional<double> blur;
    const char* has;
  };
  Spec spread5 = s, spread60 = s, huge = s, blend = s;
  // Offset and blur are cleared here so that the dilation is the only step before the color.
  spread5.spread = 5, spread5.dx = spread5.dy = 0, spread5.std = 0;
  // Half of the 100-unit shape is 50, less than 60, so nothing is left after the erosion.
  spread60.spread = -60;
  // Both values lie far beyond the clamped region, whose larger side of 300 takes their place in
  // the markup.
  huge.std = 1e12, huge.dx = 1e12;
  blend.blend = doc::BlendMode::Multiply;
  const Case cases[] = {
      {"spread 5 dilates", spread5, {}, "<feMorphology in=\"SourceAlpha\" operator=\"dilate\" radius=\"5\" result=\"s0m\"/>"},
      {"spread −60 eats a 100-wide shape", spread60, {}, "<feFlood flood-opacity=\"0\" result=\"s0m\"/>"},
      {"blur clamped to the region", huge, {}, "stdDeviation=\"300\" result=\"s0b\""},
      {"offset clamped to the region", huge, {}, "dx=\"300\" dy=\"3\""},
      {"element blur after the merge", s, 4.0, "<feGaussianBlur in=\"all\" stdDeviation=\"4\"/>"},
      {"a blend blends the second shadow", blend, {}, "<feBlend in=\"s1\" in2=\"s0\" mode=\"multiply\" result=\"a1\"/>"},
  };
  for (const Case& c : cases) {
    Fixture g;
    // The plain shadow s goes first so that the case's own spec has something beneath it; a blend
    // mode on the first spec would not appear in the filter.
    g.w.effect_filter({s, c.spec}, true, c.blur, {0, 0, 100, 100}, matrix::IDENTITY);
    const std::string t = g.w.defs.text();
    const std::string want = std::string(c.has);
    std::string shifted = want;  // the case's spec is the second: s0… names become s1…
    // The blend case already names both shadows and the "all" case names none, so these two are
    // searched for as written.
    if (!want.starts_with("<feBlend") && !want.contains("in=\"all\""))
      for (size_t at = 0; (at = shifted.find("s0", at)) != std::string::npos;) shifted.replace(at, 2, "s1");
    EXPECT_TRUE(t.contains(shifted)) << c.what << "\n" << t;
  }
  Fixture empty;
  // No shadows, no source and no blur: the filter still gets one primitive, and that paints
  // nothing.
  empty.w.effect_filter({}, false, std::nullopt, {0, 0, 1, 1}, matrix::IDENTITY);
  EXPECT_TRUE(empty.w.defs.text().contains("\n<feFlood flood-opacity=\"0\"/>\n</filter>"));
}

TEST(SvgEffectTest, DocumentFormsAndWarnings) {
  // Exports a red 50 × 50 rectangle at (10, 10) with the given effects in a 100 × 100 view. The
  // opacity is set only when it is below 1, so the default leaves the field untouched.
  const auto doc_of = [](std::vector<E> effects, double opacity = 1) {
    doc::Element r = el(0xa1, K::Rect{}, 10, 10, 50, 50);
    r.fills.push_back(solid(RED));
    r.effects = std::move(effects);
    if (opacity < 1) r.opacity = doc::Bound<double>{opacity};
    Source s = Source::create(page({r}), std::nullopt);
    auto d = export_checked(s, ExportTarget::World{0, 0, 100, 100});
    EXPECT_TRUE(d.has_value());
    // An empty document lets the checks that follow fail normally instead of reading a missing
    // value.
    return d ? *d : Doc{};
  };
  // Filter form: the filter outside the element's transform.
  Doc f = doc_of({E::Shadow{params(2, 2, 4)}});
  // The translation sits on the inner group, so the filter's region and offsets are measured
  // outside it.
  EXPECT_TRUE(f.text.contains("<g data-id=\"00000000000000a1\" filter=\"url(#f1)\" style=\"isolation:isolate\">\n"
                          "<g transform=\"translate(10 10)\">\n<rect"))
      << f.text;
  EXPECT_TRUE(f.warnings.empty());
  // Layered form: a shadow blending on its own is a filtered copy under the content.
  doc::EffectParams mul = params(2, 2, 4);
  mul.blend = doc::BlendMode::Multiply;
  Doc l = doc_of({E::Shadow{mul}});
  // The copy comes before the content in the text, so it is painted underneath; it refers to the
  // content by id instead of repeating it.
  EXPECT_TRUE(l.text.contains("<g filter=\"url(#f2)\" style=\"mix-blend-mode:multiply\">\n<use href=\"#c1\" xlink:href=\"#c1\"/>\n</g>\n"
                              "<g id=\"c1\" data-id=\"00000000000000a1\""))
      << l.text;
  EXPECT_TRUE(l.text.contains("style=\"isolation:isolate\">\n<rect")) << l.text;
  // Translucent element: the filter form carries the opacity.
  Doc o = doc_of({E::Shadow{mul}}, 0.5);
  EXPECT_TRUE(o.text.contains("filter=\"url(#f1)\" opacity=\"0.5\"")) << o.text;
  // Too large to draw: dropped with a warning, the plain form follows.
  Doc big = doc_of({E::Shadow{params(1e9, 0, 0)}});
  EXPECT_FALSE(big.text.contains("<filter"));
  EXPECT_EQ(big.warnings, std::vector<std::string>{
                              "shadow / glow too large to draw (blur, spread or offset past render-soft's limits): skipped"});
  Doc sq = doc_of({E::Shadow{params(0, 0, 0, 5)}});
  EXPECT_TRUE(sq.text.contains("operator=\"dilate\" radius=\"5\""));
  EXPECT_EQ(sq.warnings, std::vector<std::string>{"shadow / glow spread is a square feMorphology in SVG (render-soft "
                                                  "spreads by Euclidean distance): rounded corners of the spread differ"});
  // Bad numbers and 1,000 shadows stay bounded and well-formed.
  std::vector<E> many;
  // Mixes ordinary offsets with NaN, infinite and enormous values, so that the fallbacks and caps
  // are met in many combinations.
  for (int i = 0; i < 1000; ++i) many.push_back(E::Shadow{params(i % 7, NaN, i % 2 ? INF : 1e300, i % 3 ? NaN : -1e300)});
  Doc m = doc_of(many);
  // Allows fewer than 1,000 characters for each shadow.
  EXPECT_LT(m.text.size(), 1'000'000u);
}

// The same cases on both sides, at scale 1 on ink that fills its bounds: the writer drops a
// shadow exactly when the CPU renderer draws nothing of it because of its size. The view is
// 64 × 64; each case says whether any of its shadow lands in the view.
TEST(SvgEffectTest, DropsWhatTheCpuRendererCannotDraw) {
  struct Case {
    const char* what;
    raster::IntRect ink;
    doc::EffectParams params;
    bool visible;
    bool too_large;
  };
  constexpr int32_t P27 = 1 << 27, P29 = 1 << 29;
  // A spread s from a strip just above the view needs a plane of about (s + 65)² pixels.
  const auto strip = [](int32_t s) { return raster::IntRect{0, -s, s + 70, -s + 2}; };
  const Case cases[] = {
      {"offset 2^27 back into view", {P27, 0, P27 + 10, 10}, params(-P27, 0, 0), true, false},
      {"offset 2^29", {P29, 0, P29 + 10, 10}, params(-P29, 0, 0), false, true},
      {"plane of about 2^26 pixels", strip(8000), params(0, 0, 0, 8001), true, false},
      {"plane of about 2^28 pixels", strip(16300), params(0, 0, 0, 16301), false, true},
      {"partly off view, shadow entirely outside", {-20, -20, 20, 20}, params(-100, -100, 4), false, false},
      {"partly off view, shadow inside", {-20, -20, 20, 20}, params(30, 30, 4), true, false},
  };
  for (const Case& c : cases) {
    // The CPU renderer.
    soft::Surface target = *soft::Surface::create({0, 0, 64, 64});
    soft::Surface layer = *soft::Surface::create(c.ink);
    // Fills the whole layer with opaque white, so that the ink is exactly the bounds given to
    // drop_undrawable below.
    std::fill(layer.pixmap.data().begin(), layer.pixmap.data().end(), uint8_t{255});
    soft::Cx cx;
    soft::Warnings warnings;
    soft::draw_outer_effect({&cx, warnings}, target, layer, doc::Effect::Shadow{c.params}, {1, 0, 0, 1, 0, 0}, nullptr);
    // The target starts out transparent, so any nonzero byte must come from the shadow.
    const bool drawn = std::any_of(target.pixmap.data().begin(), target.pixmap.data().end(), [](uint8_t v) { return v != 0; });
    // A shadow that misses the view draws nothing either, which is why visible and too_large are
    // separate: the SVG side must still keep that one.
    EXPECT_EQ(drawn, c.visible && !c.too_large) << c.what;
    // The writer.
    Source source = Source::create(page({el(0xa1, K::Rect{}, 0, 0, 10, 10)}), std::nullopt);
    W w{source, source.layout, {}, 64, 64};
    const doc::Effect e = doc::Effect::Shadow{c.params};
    // The spec goes through effect_plan as in an export, so the deviation and defaults are derived
    // from the parameters and not set by hand.
    std::vector<Spec> specs = w.effect_plan({&e}, nullptr).specs;
    ASSERT_EQ(specs.size(), 1u) << c.what;
    const Box d{double(c.ink.x0), double(c.ink.y0), double(c.ink.x1), double(c.ink.y1)};
    // The return value and the emptied list are checked separately, since callers can rely on
    // either of them.
    EXPECT_EQ(w.drop_undrawable(specs, matrix::IDENTITY, 1, d), c.too_large) << c.what;
    EXPECT_EQ(specs.empty(), c.too_large) << c.what;
  }
}

// Likewise for inner shadows: the writer's limit check gives no filter exactly when the CPU
// renderer draws nothing of the effect because of its size (view 64 × 64, scale 1).
TEST(SvgEffectTest, InnerLimitsMatchTheCpuRenderer) {
  struct Case {
    const char* what;
    Box shape;
    doc::EffectParams params;
    bool drawn;
  };
  constexpr double P27 = 1 << 27, P29 = 1 << 29;
  // In the plane cases the shape covers the view from y = 32 down. Spread 5000 widens the visible
  // part by 5001, which gives 10066 × 5034 or about 51 million pixels; spread 9000 gives 18066 ×
  // 9034 or about 163 million. The offset of 2^27 stays below the cap of 2^28, and 2^29 does not.
  const Case cases[] = {
      {"a small offset", {10, 10, 50, 50}, params(5, 0, 0), true},
      {"offset 2^27", {10, 10, 50, 50}, params(P27, 0, 0), true},
      {"offset 2^29", {10, 10, 50, 50}, params(P29, 0, 0), false},
      {"a plane of about 2^25.6 pixels", {-60000, 32, 60000, 60000}, params(0, 0, 0, 5000), true},
      {"a plane of about 2^27.3 pixels", {-60000, 32, 60000, 60000}, params(0, 0, 0, 9000), false},
  };
  for (const Case& c : cases) {
    soft::Surface target = *soft::Surface::create({0, 0, 64, 64});
    // Draws the same rectangle that the SVG side gets as bounds, so both measure one shape.
    raster::PathBuilder b;
    b.move_to(float(c.shape[0]), float(c.shape[1]));
    b.line_to(float(c.shape[2]), float(c.shape[1]));
    b.line_to(float(c.shape[2]), float(c.shape[3]));
    b.line_to(float(c.shape[0]), float(c.shape[3]));
    b.close();
    const raster::Path outline = *b.finish();
    soft::Cx cx;
    soft::Warnings warnings;
    soft::FillCache cache;
    // The arguments false and 1 mean a shadow rather than a glow, at full opacity, as in the
    // inner_filter call below.
    soft::draw_inner_effect({&cx, warnings}, target, outline, raster::FillRule::NonZero, c.params, false,
                            {1, 0, 0, 1, 0, 0}, nullptr, 1, cache);
    const bool drawn = std::any_of(target.pixmap.data().begin(), target.pixmap.data().end(), [](uint8_t v) { return v != 0; });
    EXPECT_EQ(drawn, c.drawn) << c.what;
    Source source = Source::create(page({el(0xa1, K::Rect{}, 0, 0, 10, 10)}), std::nullopt);
    W w{source, source.layout, {}, 64, 64};
    EXPECT_EQ(inner_filter(w, c.params, false, c.shape, nullptr, 1).has_value(), c.drawn) << c.what;
  }
}

TEST(SvgEffectTest, InnerShadowsAndGlows) {
  Fixture f;
  // A plain box of 100 × 50 without rounding, so it is written as a rect element.
  const Shape box(Box{0, 0, 100, 50}, Shape::Box{100, 50, 0});
  std::string out;
  f.w.fill(out, box, doc::Paint::InnerShadow{params(2, 3, 4, 0, 0.5)}, nullptr, 100, 50, 1);
  // The black fill only supplies the alpha; the color of the shadow comes from the flood inside
  // the filter.
  EXPECT_EQ(out, "<rect width=\"100\" height=\"50\" fill=\"#000\" filter=\"url(#f1)\"/>\n");
  // The margin is 3 for the larger offset, 7 for the blur and 2 extra, so the region starts at −12
  // and measures 124 × 74.
  EXPECT_EQ(f.w.defs.text(),
            "<filter id=\"f1\" filterUnits=\"userSpaceOnUse\" x=\"-12\" y=\"-12\" width=\"124\" height=\"74\" "
            "color-interpolation-filters=\"sRGB\">\n"
            "<feOffset in=\"SourceAlpha\" dx=\"2\" dy=\"3\" result=\"o\"/>\n"
            "<feGaussianBlur in=\"o\" stdDeviation=\"2\" result=\"b\"/>\n"
            "<feComponentTransfer in=\"b\" result=\"inv\"><feFuncA type=\"table\" tableValues=\"1 0\"/></feComponentTransfer>\n"
            "<feComposite in=\"inv\" in2=\"SourceAlpha\" operator=\"in\" result=\"k\"/>\n"
            "<feFlood flood-color=\"#000000\" flood-opacity=\"0.5\" result=\"c\"/>\n"
            "<feComposite in=\"c\" in2=\"k\" operator=\"in\"/>\n"
            "</filter>\n");
  out.clear();
  // The offsets of 9 are there to be ignored, and the spread of 3 must turn into an erosion.
  f.w.fill(out, box, doc::Paint::InnerGlow{params(9, 9, 0, 3)}, nullptr, 100, 50, 1);
  EXPECT_TRUE(out.contains("style=\"mix-blend-mode:screen\"")) << out;
  EXPECT_TRUE(f.w.defs.text().contains("<feMorphology in=\"SourceAlpha\" operator=\"erode\" radius=\"3\" result=\"m\"/>"));
  EXPECT_TRUE(f.w.defs.text().contains("flood-color=\"#ffffff\""));
  EXPECT_FALSE(f.w.defs.text().contains("dx=\"9\"")) << "a glow has no offset";
  out.clear();
  // None of these three calls may write anything: the first is past the offset limit, the second
  // has opacity 0 and the third has an empty outline. Only the first leaves a warning.
  f.w.fill(out, box, doc::Paint::InnerShadow{params(1e9, 0, 0)}, nullptr, 100, 50, 1);
  f.w.fill(out, box, doc::Paint::InnerShadow{params(0, 0, 0, 0, 0.0)}, nullptr, 100, 50, 1);
  f.w.fill(out, Shape(std::nullopt, Shape::Path{"", false}), doc::Paint::InnerShadow{params(0, 0, 0)}, nullptr, 0, 0, 1);
  EXPECT_EQ(out, "");
  // The spread warning comes from the glow, which was filled before the oversized shadow, so it is
  // listed first.
  EXPECT_EQ(f.w.warnings.take(),
            (std::vector<std::string>{
                "inner shadow / glow spread is a square feMorphology in SVG (render-soft spreads by Euclidean distance)",
                "inner shadow / glow too large to draw (blur, spread or offset past render-soft's limits): skipped"}));
}

}  // namespace
}  // namespace pelm::exporter::svg
