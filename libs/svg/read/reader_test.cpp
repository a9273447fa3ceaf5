// The reader's tree for what the drawing comparison cannot see: errors, text structure, paints
// as values, clip path and mask parameters, images and the canvas size.
#include "svg/read/reader.h"

#include <gtest/gtest.h>

#include "svg/read/test_layout.h"
#include "svg/tree/dump.h"

namespace pelm::svg {
namespace {

// The default `attrs` give a canvas of 100 by 100, so a percentage of the viewport reads as the
// same number of user units. Other `attrs` replace the size altogether; an empty string leaves the
// root with neither size nor viewBox.
std::string wrap(const std::string& body,
                 const std::string& attrs = R"~(width="100" height="100")~") {
  return R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~" +
         attrs + ">" + body + "</svg>";
}

// The pointers lead into `t.nodes`, so the tree has to outlive them and stay unchanged. They come
// in storage order, which the tests index as the order of the elements in the text.
template <class T>
std::vector<const T*> all(const Tree& t) {
  std::vector<const T*> out;
  for (const Node& n : t.nodes)
    if (auto* x = std::get_if<T>(&n)) out.push_back(x);
  return out;
}

TEST(Reader, RefusesWhatIsNotAnSvg) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Column 11 of the first case is the name in `</svg>`: `<svg><g>` fills columns 1 to 8 and `</`
  // takes 9 and 10. The last case is well-formed and has the right root, so it fails only on its
  // zero width.
  const Case cases[] = {
      {"<svg><g></svg>", "the XML is malformed at line 1, column 11: start-end tags mismatch"},
      {"<html/>", "the root element is not <svg>"},
      {"", "the XML is malformed at line 1, column 1: no document element found"},
      {wrap("", R"~(width="0" height="10")~"),
       "the SVG has no drawable size (its width or height is zero)"},
  };
  for (const Case& c : cases) {
    auto tree = read(c.text);
    ASSERT_FALSE(tree) << c.text;
    EXPECT_EQ(tree.error().message, c.message);
  }
}

TEST(Reader, CanvasSize) {
  struct Case {
    const char* attrs;
    Size size;
  };
  // Percentages of the root's size are taken from the viewBox: 50% of 40 is 20. Units count 96 to
  // the inch, so 2cm is 2 / 2.54 × 96 = 75.59. With neither size nor viewBox the canvas falls back
  // to 100 by 100.
  const Case cases[] = {{R"~(width="20" height="10")~", {20, 10}},
                        {R"~(viewBox="0 0 40 30")~", {40, 30}},
                        {R"~(width="50%" height="100%" viewBox="0 0 40 30")~", {20, 30}},
                        {R"~(width="1in" height="2cm")~", {96, 75.590553f}},
                        {"", {100, 100}}};
  for (const Case& c : cases) {
    auto tree = read(wrap("", c.attrs));
    ASSERT_TRUE(tree) << c.attrs;
    EXPECT_NEAR(tree->size.width, c.size.width, 1e-4) << c.attrs;
    EXPECT_NEAR(tree->size.height, c.size.height, 1e-4) << c.attrs;
  }
}

TEST(Reader, PathsCarryTheirStyle) {
  auto tree = read(wrap(
      R"~(<g transform="translate(5 5)" stroke="blue" stroke-width="2" stroke-dasharray="1 2 3" stroke-dashoffset="1.5">
    <path id="p" d="M0 0 L10 0" transform="scale(2)" fill="red" fill-opacity="0.5" fill-rule="evenodd"
          stroke-linecap="round" stroke-linejoin="miter-clip" stroke-miterlimit="8" paint-order="stroke fill" visibility="hidden"/>
    <path d="M0 0 L10 0" stroke-dasharray="1 -2"/><path d="M0 0 L10 0" stroke-dasharray="0 0"/>
    <polygon points="0 0 10 0 10 10 5"/></g>)~"));
  ASSERT_TRUE(tree);
  auto paths = all<Path>(*tree);
  ASSERT_EQ(paths.size(), 4u);
  const Path& p = *paths[0];
  EXPECT_EQ(p.id, "p");
  // A hidden path stays in the tree with its paints resolved; `visible` alone tells a renderer to
  // pass it over.
  EXPECT_FALSE(p.visible);
  // Parent first: translate(5 5) × scale(2) maps x to 2x + 5. The other order would put 10 in the
  // last two places.
  EXPECT_EQ(p.abs_transform, (Transform{2, 0, 0, 2, 5, 5}));
  ASSERT_TRUE(p.fill && p.stroke);
  EXPECT_EQ(*p.fill, (Fill{Color{255, 0, 0}, 0.5f, FillRule::EvenOdd}));
  EXPECT_EQ(p.stroke->cap, LineCap::Round);
  EXPECT_EQ(p.stroke->join, LineJoin::MiterClip);
  EXPECT_EQ(p.stroke->miter_limit, 8);
  EXPECT_EQ(p.stroke->width, 2);
  EXPECT_EQ(p.stroke->dasharray, (std::vector<float>{1, 2, 3, 1, 2, 3}));  // odd lists repeat
  EXPECT_EQ(p.stroke->dashoffset, 1.5f);
  EXPECT_EQ(p.paint_order, PaintOrder::StrokeAndFill);
  // A negative entry or an all-zero list strokes solid.
  EXPECT_FALSE(paths[1]->stroke->dasharray);
  EXPECT_FALSE(paths[2]->stroke->dasharray);
  // A dangling coordinate of a polygon is dropped; the complete pairs stay.
  EXPECT_EQ(paths[3]->data.points.size(), 3u);
}

TEST(Reader, GradientsInUserSpace) {
  auto tree = read(wrap(R"~(<defs>
    <linearGradient id="base" spreadMethod="reflect"><stop offset="0.2" stop-color="red"/><stop offset="0.1" stop-color="blue" stop-opacity="0.5"/></linearGradient>
    <linearGradient id="box" href="#base" x1="0.5" gradientTransform="rotate(90)"/>
    <radialGradient id="user" gradientUnits="userSpaceOnUse" cx="50%" r="10" fx="20"><stop offset="1" stop-color="lime"/><stop offset="2"/></radialGradient>
    <linearGradient id="one"><stop offset="0.5" stop-color="navy" stop-opacity="0.25"/></linearGradient></defs>
    <rect x="10" y="20" width="40" height="10" fill="url(#box)"/>
    <rect width="10" height="10" fill="url(#user)" fill-opacity="0.5"/>
    <rect width="10" height="10" fill="url(#one)"/>)~"));
  ASSERT_TRUE(tree);
  auto paths = all<Path>(*tree);
  ASSERT_EQ(paths.size(), 3u);
  const auto& lg = std::get<LinearGradient>(paths[0]->fill->paint);
  EXPECT_EQ(lg.id, "box");
  // x1 is the gradient's own, x2 is set nowhere along the href chain and takes its default of
  // 100%, and the spread comes from `base`.
  EXPECT_EQ(lg.x1, 0.5f);
  EXPECT_EQ(lg.x2, 1);
  EXPECT_EQ(lg.spread_method, SpreadMethod::Reflect);
  // The bounding box folds in before the gradient's own transform: box × rotate(90).
  EXPECT_NEAR(lg.transform.a, 0, 1e-6);
  // The box is (40, 0, 0, 10, 10, 20) and rotate(90) is (0, 1, -1, 0, 0, 0), so b = 10 × 1 and c =
  // 40 × -1. The other order would give b = 40 and c = -10; a rect with unequal sides tells the
  // two apart.
  EXPECT_NEAR(lg.transform.b, 10, 1e-5);
  EXPECT_NEAR(lg.transform.c, -40, 1e-5);
  EXPECT_EQ(lg.transform.e, 10);
  EXPECT_EQ(lg.transform.f, 20);
  // Stops inherited through href, offsets made non-decreasing.
  EXPECT_EQ(lg.stops, (std::vector<Stop>{{0.2f, {255, 0, 0}, 1}, {0.2f, {0, 0, 255}, 0.5f}}));
  const auto& rg = std::get<RadialGradient>(paths[1]->fill->paint);
  // cx is 50% of the viewport width, cy is missing and defaults to 50%, and fy follows cy. fx
  // keeps its written 20, although that point lies 30 from the centre and so outside the radius of
  // 10.
  EXPECT_EQ(rg.cx, 50);
  EXPECT_EQ(rg.cy, 50);
  EXPECT_EQ(rg.r, 10);
  EXPECT_EQ(rg.fx, 20);
  EXPECT_EQ(rg.fy, 50);
  EXPECT_EQ(rg.stops.back().offset, 1);
  EXPECT_EQ(paths[1]->fill->opacity, 0.5f);
  // One stop paints its colour.
  EXPECT_EQ(*paths[2]->fill, (Fill{Color{0, 0, 128}, 0.25f, FillRule::NonZero}));
}

TEST(Reader, ClipPathsAndMasks) {
  auto tree = read(wrap(
      R"~(<clipPath id="c" clipPathUnits="objectBoundingBox" transform="translate(1 0)"><rect width="1" height="1"/></clipPath>
    <mask id="m" style="mask-type: alpha" maskContentUnits="objectBoundingBox"><rect width="1" height="1" fill="white"/></mask>
    <mask id="u" maskUnits="userSpaceOnUse" width="50%"><rect width="1" height="1"/></mask>
    <rect x="10" y="20" width="40" height="10" clip-path="url(#c)" mask="url(#m)"/>
    <rect width="10" height="10" mask="url(#u)"/>)~"));
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->clip_paths.size(), 1u);
  const ClipPath& c = tree->clip_paths[0];
  EXPECT_EQ(c.id, "c");
  // The clip path's own transform acts outside the box, in user units: its 1 is added to the box's
  // 10 to give 11. Inside the box it would be scaled by 40 and give 50.
  EXPECT_EQ(c.transform, (Transform{40, 0, 0, 10, 11, 20}));  // translate(1 0) × box
  ASSERT_EQ(tree->masks.size(), 2u);
  const Mask& m = tree->masks[0];
  EXPECT_EQ(m.kind, MaskType::Alpha);
  EXPECT_EQ(m.rect, (Rect{6, 19, 48, 12}));  // the default region: -10% and 120% of the box
  // Content in bounding-box units sits in a group that carries the box.
  const Group& content = tree->group(tree->group(m.root).children.at(0));
  EXPECT_EQ(content.transform, (Transform{40, 0, 0, 10, 10, 20}));
  const Rect& user = tree->masks[1].rect;  // user units: -10% and 120% of the viewport
  // Only the width is written on this mask. x and height are defaults, taken from the 100 by 100
  // viewport and not from the 10 by 10 rect that uses the mask.
  EXPECT_NEAR(user.x, -10, 1e-4);
  EXPECT_NEAR(user.width, 50, 1e-4);
  EXPECT_NEAR(user.height, 120, 1e-4);
}

TEST(Reader, EmbeddedImages) {
  const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAA=";
  auto tree = read(wrap(
      R"~(<image id="i" x="1" y="2" width="20" preserveAspectRatio="xMinYMax slice" href="data:image/png;base64,)~" +
      png + R"~("/><image href="data:text/plain;base64,aGVsbG8="/>)~"));
  ASSERT_TRUE(tree);
  auto images = all<Image>(*tree);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->id, "i");
  EXPECT_EQ(images[0]->kind, ImageKind::Png);
  EXPECT_EQ(images[0]->size, (Size{2, 3}));
  // The height is the image's 3, not the 30 that would keep its ratio at a width of 20.
  EXPECT_EQ(images[0]->view, (Rect{1, 2, 20, 3}));  // a missing height takes the image's own
  EXPECT_EQ(images[0]->aspect, (AspectRatio{AspectRatio::Align::XMinYMax, true}));
  EXPECT_EQ(images[0]->data->size(), 29u);
}

TEST(Reader, TextStructure) {
  Options options;
  options.font_family = "Fallback Sans";
  options.text_layout = std::make_shared<FixedAdvanceLayout>();
  // Whitespace counts here: the leading break and indent vanish, the three spaces after "Hello"
  // become one, and the break between the tspans becomes the space that ends the second chunk. The
  // tspan with `xml:space` keeps both of its spaces.
  auto tree = read(
      wrap(
          R"~(<text id="t" x="10 20" y="30" dx="0 1" rotate="5 6" font-size="10" text-decoration="underline">
      Hello   <tspan fill="red" font-family="'Noto Sans', serif" font-weight="bold" baseline-shift="super">wörld</tspan>
      <tspan x="50" text-anchor="end" xml:space="preserve">a  b</tspan>
    </text>
    <path id="curve" d="M0 0 L100 0"/><text><textPath href="#curve" startOffset="50%">on</textPath></text>)~"),
      options);
  ASSERT_TRUE(tree) << tree.error().message;
  auto texts = all<Text>(*tree);
  ASSERT_EQ(texts.size(), 2u);
  const Text& t = *texts[0];
  EXPECT_EQ(t.id, "t");
  // A chunk starts at each character with its own x: "H" at 10, "e" at 20, "a  b" at 50.
  ASSERT_EQ(t.chunks.size(), 3u);
  EXPECT_EQ(t.chunks[0].text, "H");
  EXPECT_EQ(t.chunks[0].x, 10);
  EXPECT_EQ(t.chunks[0].y, 30);
  EXPECT_EQ(t.chunks[1].text, "ello wörld ");
  EXPECT_EQ(t.chunks[1].x, 20);
  // The single y belongs to the first character alone. Later chunks leave it unset, and the layout
  // goes on from its current pen.
  EXPECT_FALSE(t.chunks[1].y);
  EXPECT_EQ(t.chunks[2].text, "a  b");
  EXPECT_EQ(t.chunks[2].anchor, TextAnchor::End);
  // Spans by byte offsets; "ö" takes two bytes.
  ASSERT_EQ(t.chunks[1].spans.size(), 3u);
  // The chunk splits where the style changes: "ello ", "wörld" and the closing space. The middle
  // span covers bytes 5 to 11, six bytes for five characters.
  const TextSpan& world = t.chunks[1].spans[1];
  EXPECT_EQ(t.chunks[1].text.substr(world.start, world.end - world.start), "wörld");
  EXPECT_EQ(std::get<Color>(world.fill->paint), (Color{255, 0, 0}));
  EXPECT_EQ(world.font.weight, 700);
  EXPECT_EQ(world.font.families, (std::vector<FontFamily>{{GenericFamily::None, "Noto Sans"},
                                                          {GenericFamily::Serif, ""}}));
  EXPECT_EQ(world.baseline_shift,
            (std::vector<BaselineShift>{{BaselineShift::Kind::Superscript, 0}}));
  EXPECT_TRUE(world.decoration.underline);  // from the text element
  EXPECT_EQ(t.chunks[1].spans[0].font.families,
            (std::vector<FontFamily>{{GenericFamily::None, "Fallback Sans"}}));
  // Per-character shifts and rotations: the last rotation carries on.
  EXPECT_EQ(t.dx.size(), 16u);
  // These lists run by character across all chunks: 1 + 11 + 4 = 16, with "ö" counted once. Index
  // 1 is therefore the "e", the first character of the second chunk.
  EXPECT_EQ(t.dx[1], 1);
  EXPECT_EQ(t.rotate[1], 6);
  EXPECT_EQ(t.rotate.back(), 6);
  // Laid out: one outline path per span, painted like it.
  ASSERT_EQ(t.laid_out.size(), 5u);
  const Group& outline = tree->group(t.outline);
  ASSERT_EQ(outline.children.size(), 5u);
  // Children follow the spans through the chunks: "H" is 0 and "ello " is 1, so 2 is the red
  // "wörld".
  EXPECT_EQ(std::get<Color>(std::get<Path>(tree->node(outline.children[2])).fill->paint),
            (Color{255, 0, 0}));
  EXPECT_FALSE(world.text_length);
  // Text along a path.
  const Text& on = *texts[1];
  ASSERT_EQ(on.chunks.size(), 1u);
  const auto& flow = std::get<PathFlow>(on.chunks[0].flow);
  EXPECT_EQ(flow.id, "curve");
  EXPECT_EQ(flow.start_offset, 50);
}

}  // namespace
}  // namespace pelm::svg

namespace pelm::svg {
namespace {

TEST(Reader, TextWithoutLayoutHasAnEmptyOutline) {
  auto tree = read(wrap(R"~(<rect width="1" height="1"/><text x="1" y="2">Hi</text>)~"));
  ASSERT_TRUE(tree);
  auto texts = all<Text>(*tree);
  ASSERT_EQ(texts.size(), 1u);
  // The text still gets a group of its own. Were its id the root's, a walk that follows the
  // outline would enter the whole tree again.
  EXPECT_NE(texts[0]->outline, tree->root);
  EXPECT_TRUE(tree->group(texts[0]->outline).children.empty());
  EXPECT_TRUE(texts[0]->laid_out.empty());
  EXPECT_EQ(texts[0]->chunks.at(0).text, "Hi");
}

}  // namespace
}  // namespace pelm::svg

namespace pelm::svg {
namespace {

TEST(Reader, TextGradientsUseTheBoxOfTheGlyphs) {
  Options options;
  options.text_layout = std::make_shared<FixedAdvanceLayout>();
  auto tree = read(
      wrap(
          R"~(<linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1"/></linearGradient>
    <text x="10" y="20" font-size="10" fill="url(#g)">ab</text>)~"),
      options);
  ASSERT_TRUE(tree);
  auto texts = all<Text>(*tree);
  ASSERT_EQ(texts.size(), 1u);
  // The box of a text is known only once its glyphs are placed, so this gradient needs a layout.
  // The glyph boxes span 10 to 21 across and 13 to 20 down, so the unit square is scaled by 11 and
  // 7 and moved to (10, 13).
  const TextSpan& sp = texts[0]->chunks.at(0).spans.at(0);
  ASSERT_TRUE(sp.fill);
  // Glyph boxes of 5 × 7 at pens 10 and 16 on the baseline 20.
  EXPECT_EQ(std::get<LinearGradient>(sp.fill->paint).transform, (Transform{11, 0, 0, 7, 10, 13}));
  const Path& outline = std::get<Path>(tree->node(tree->group(texts[0]->outline).children.at(0)));
  EXPECT_EQ(outline.fill, sp.fill);
}

}  // namespace
}  // namespace pelm::svg

namespace pelm::svg {
namespace {

TEST(Reader, TextLengthReachesTheSpansBelowIt) {
  auto tree = read(wrap(
      R"~(<text textLength="50" lengthAdjust="spacingAndGlyphs">ab<tspan>cd</tspan></text><text>ef</text>)~"));
  ASSERT_TRUE(tree);
  auto texts = all<Text>(*tree);
  ASSERT_EQ(texts.size(), 2u);
  // Each span carries the whole 50, not a share of it. The tspan gets it from the text element
  // although it names no length itself.
  for (const TextSpan& sp : texts[0]->chunks.at(0).spans) {
    EXPECT_EQ(sp.text_length, 50);
    EXPECT_EQ(sp.length_adjust, LengthAdjust::SpacingAndGlyphs);
  }
  EXPECT_FALSE(texts[1]->chunks.at(0).spans.at(0).text_length);
}

}  // namespace
}  // namespace pelm::svg
