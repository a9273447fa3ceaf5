/*
 * Exports one-element pages with strokes and compares the SVG text that results. A test builds its
 * element with layer and box, or with el, passes it to export_one, and matches either the markup
 * between the group tags or the whole text where a mask definition matters. export_one goes
 * through export_checked, so each export is also parsed as XML and its references resolved. Many
 * expected strings are exact, so attribute order, number formatting and line breaks in the writer
 * are part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/svg/svg_testing.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
using doc::Color;
using P = doc::Paint;

constexpr Color RED{255, 0, 0, 255};
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// With pos left out the layer carries no position at all, which the first test expects to draw as
// a centred stroke. The default paint is opaque and has no opacity of its own, so no opacity is
// expected in the output.
doc::StrokeLayer layer(double width, std::optional<doc::StrokePos> pos = std::nullopt,
                       P paint = P::Solid{doc::ColorSpec::Hex{RED}, std::nullopt}) {
  doc::StrokeLayer s;
  s.paint = std::move(paint);
  s.width = doc::StrokeWidth::Uniform{doc::Bound<double>{width}};
  s.pos = pos;
  s.join = doc::StrokeJoin::Miter;
  return s;
}

// The document of one element at the origin, and what lies between its group tags.
struct Out {
  std::string text, body;
  std::vector<std::string> warnings;
};
// A failed export fails the test and returns an empty Out, so the caller's comparisons still run
// without reading a missing value.
Out export_one(doc::Element e) {
  Source s = Source::create(page({std::move(e)}), std::nullopt);
  auto d = export_checked(s, ExportTarget::World{0, 0, 200, 200}, SvgOptions{.ids = false});
  EXPECT_TRUE(d.has_value());
  if (!d) return {};
  Out o{d->text, {}, d->warnings};
  // The eight characters skipped are the two bare opening tags with their line breaks. Searching
  // backwards for the closing pair keeps groups that belong to the body, such as a clip or mask
  // group. An element off the origin has a transform on its group, so the pair is not found and
  // body stays empty.
  const size_t at = d->text.find("<g>\n<g>\n");
  if (at != std::string::npos) o.body = d->text.substr(at + 8, d->text.rfind("</g>\n</g>") - at - 8);
  return o;
}

// With filled set to false the stroke is all there is to draw, so the body can be compared from
// its first character.
doc::Element box(std::vector<doc::StrokeLayer> strokes, bool filled = true) {
  doc::Element r = el(1, K::Rect{}, 0, 0, 100, 50);
  if (filled) r.fills.push_back(solid(RED));
  r.strokes = std::move(strokes);
  return r;
}

TEST(SvgStrokeTest, CentredInsideAndOutside) {
  const std::string line = "stroke-linecap=\"butt\" stroke-linejoin=\"miter\" stroke=\"#ff0000\"/>\n";
  Out c = export_one(box({layer(2)}));
  EXPECT_EQ(c.body, "<rect width=\"100\" height=\"50\" fill=\"#ff0000\"/>\n"
                    "<path d=\"M0 0L100 0L100 50L0 50L0 0Z\" fill=\"none\" stroke-width=\"2\" " + line)
      << c.text;
  // An inside stroke is drawn at double width and clipped to the shape: of the 4 units, 2 fall
  // inside the edge and stay, and 2 fall outside and are cut.
  Out in = export_one(box({layer(2, doc::StrokePos::Inside)}, false));
  EXPECT_EQ(in.body, "<g clip-path=\"url(#k1)\">\n<path d=\"M0 0L100 0L100 50L0 50L0 0Z\" fill=\"none\" "
                     "stroke-width=\"4\" " + line + "</g>\n")
      << in.text;
  // The same doubled stroke, but here the mask paints the shape black, which hides the inner 2
  // units and leaves the outer 2.
  Out out = export_one(box({layer(2, doc::StrokePos::Outside)}, false));
  EXPECT_EQ(out.body, "<g mask=\"url(#m1)\">\n<path d=\"M0 0L100 0L100 50L0 50L0 0Z\" fill=\"none\" "
                      "stroke-width=\"4\" " + line + "</g>\n")
      << out.text;
  // pad = 4 × 4 + 2, e = pad + 2: the white rectangle reaches 20 past the box.
  EXPECT_TRUE(out.text.contains("<rect x=\"-20\" y=\"-20\" width=\"140\" height=\"90\" fill=\"#fff\"/>\n"
                                "<rect width=\"100\" height=\"50\" fill=\"#000\"/>\n</mask>"))
      << out.text;
}

TEST(SvgStrokeTest, AttributesDashesCapsAndWidths) {
  // A null has or lacks skips that check. The fill of the box is written as a rect, so a path in
  // the body can only come from the stroke.
  struct Case {
    const char* what;
    doc::StrokeLayer layer;
    const char* has;
    const char* lacks;
  };
  doc::StrokeLayer dash0 = layer(2), dash = layer(2), miter = layer(2), round = layer(2), nanw = layer(NaN),
                   infw = layer(INF), zero = layer(0), tok = layer(2);
  dash0.dash = std::vector<double>{0, 0};
  dash.dash = std::vector<double>{4, 2.5};
  miter.miter = 10;
  round.join = doc::StrokeJoin::Round;
  // The number stored beside the token name is NaN, so falling back to it gives no width to draw
  // either.
  tok.width = doc::StrokeWidth::Uniform{doc::Bound<double>{NaN, "missing"}};
  const Case cases[] = {
      {"a (0, 0) dash writes no dash array", dash0, "stroke-width=\"2\"", "stroke-dasharray"},
      {"a dash list", dash, "stroke-dasharray=\"4 2.5\"", nullptr},
      {"a miter limit other than 4", miter, "stroke-miterlimit=\"10\"", nullptr},
      {"a round join", round, "stroke-linejoin=\"round\"", "stroke-miterlimit"},
      {"NaN width", nanw, nullptr, "<path"},
      {"infinite width", infw, nullptr, "<path"},
      {"zero width", zero, nullptr, "<path"},
      {"an unresolved width token", tok, nullptr, "<path"},
  };
  for (const Case& c : cases) {
    Out o = export_one(box({c.layer}));
    if (c.has) {
      EXPECT_TRUE(o.body.contains(c.has)) << c.what << "\n" << o.body;
    }
    if (c.lacks) {
      EXPECT_FALSE(o.body.contains(c.lacks)) << c.what << "\n" << o.body;
    }
  }
  // 10,000 dash values stay linear and well-formed.
  doc::StrokeLayer many = layer(1);
  // Written out in full, 1e300 has 301 digits, so 10,000 of them with separators take about 3.02
  // million characters. One copy fits under the limit below and two would not.
  many.dash = std::vector<double>(10'000, 1e300);
  (*many.dash)[3] = NaN;
  EXPECT_LT(export_one(box({many})).text.size(), 5'000'000u);

  // Per-side widths: a ring on a box; on an ellipse nothing, one warning for many layers.
  doc::StrokeLayer sides = layer(1);
  // Only the first of the four widths is usable; zero, NaN and a negative width must add nothing
  // and must not stop the first side from being drawn.
  sides.width = doc::StrokeWidth::PerSide{{doc::Bound<double>{4}, doc::Bound<double>{0}, doc::Bound<double>{NaN},
                                           doc::Bound<double>{-3}}};
  Out ring = export_one(box({sides}, false));
  EXPECT_TRUE(ring.body.starts_with("<path d=\"M")) << ring.body;
  EXPECT_TRUE(ring.body.contains("fill-rule=\"evenodd\" fill=\"#ff0000\"/>")) << ring.body;
  doc::Element e = el(1, K::Circle{}, 0, 0, 100, 50);
  e.strokes = {sides, sides, sides};
  Out ell = export_one(e);
  EXPECT_EQ(ell.body, "");
  EXPECT_EQ(ell.warnings, std::vector<std::string>{"per-side stroke widths on a non-box shape: skipped"});
}

TEST(SvgStrokeTest, CapsAndPaints) {
  // An arrowhead at 50 %: the line and its head fade as one.
  doc::Element l = el(1, K::Line{doc::LineSpec{doc::LineSpec::Vector{100, 0.0}}}, 0, 50, 100, 0);
  // The line stops at 96 while the head runs from its base at 92 to its tip at 100, so the blunt
  // end of the line is hidden beneath the head.
  l.rare.mut().caps = {{doc::Cap::None, doc::Cap::Arrow}};
  // Opacity belongs on the group around both parts. Applied to each part, the overlap from 92 to
  // 96 would reach 0.75 instead of 0.5.
  l.strokes = {layer(2, std::nullopt, P::Solid{doc::ColorSpec::Hex{RED}, doc::Bound<double>{0.5}})};
  Out a = export_one(l);
  // The element sits at y = 50, so its group has a transform and body is empty; the whole text is
  // searched instead.
  EXPECT_TRUE(a.text.contains("<g transform=\"translate(0 50)\">\n<g opacity=\"0.5\">\n"
                              "<path d=\"M0 0L96 0\" fill=\"none\" stroke-width=\"2\" stroke-linecap=\"butt\" "
                              "stroke-linejoin=\"miter\" stroke=\"#ff0000\"/>\n"
                              "<path d=\"M100 0L92 -4L92 4Z\" fill=\"#ff0000\"/>\n</g>\n</g>\n"))
      << a.text;

  // An angular stroke: the wedges under a mask of the white stroke.
  Out g = export_one(box({layer(2, std::nullopt, P::Angular{{doc::Stop{doc::ColorSpec::Hex{RED}, {}, {}}}, {}, {}})}, false));
  // For width 2 the margin is 4 × 2 + 2 = 10, which gives the mask 120 × 70. The painted area
  // reaches one unit further on each side, from -11 to 111 and 61.
  EXPECT_TRUE(g.body.starts_with("<g mask=\"url(#m1)\">\n<path d=\"M-11 -11H111V61H-11Z\"")) << g.body.substr(0, 200);
  EXPECT_TRUE(g.text.contains("<mask id=\"m1\" maskUnits=\"userSpaceOnUse\" x=\"-10\" y=\"-10\" width=\"120\" height=\"70\" "
                              "color-interpolation=\"sRGB\"><path d=\"M0 0L100 0L100 50L0 50L0 0Z\" fill=\"none\" stroke-width=\"2\" "
                              "stroke-linecap=\"butt\" stroke-linejoin=\"miter\" stroke=\"#fff\"/>\n</mask>"))
      << g.text.substr(0, 600);
  // An inner shadow on a stroke: a filter on the black stroke.
  Out f = export_one(box({layer(2, std::nullopt, P::InnerShadow{doc::EffectParams{}})}, false));
  EXPECT_TRUE(f.body.starts_with("<g filter=\"url(#f1)\">\n<path ")) << f.body;
  EXPECT_TRUE(f.body.contains("stroke=\"#000\"/>\n</g>\n")) << f.body;
  // A stroke on an empty shape draws nothing.
  Out z = export_one(el(1, K::Vector{doc::VectorNetwork{}}, 0, 0, 10, 10));
  EXPECT_EQ(z.body, "");
}

}  // namespace
}  // namespace pelm::exporter::svg
