/*
 * Builds small pages in memory, exports one element by its id and compares the SVG markup,
 * warnings or error message with what is expected. Markup is matched as text, so attribute order,
 * spacing, line ends and number format are part of what the tests pin down. `export_checked` also
 * hands back the parsed elements, which the geometry tests read when exact text would be too
 * strict. The shape and region tests skip the export and call a `W` built over a one-element
 * source, where definition ids and `out` carry over from one call to the next.
 */
#include "export/svg/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "export/svg/svg_testing.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
using doc::Color;
using doc::Id;

// Both colours are opaque, so their markup has a plain `fill` and no `fill-opacity` unless a paint
// opacity adds one.
constexpr Color RED{255, 0, 0, 255};
constexpr Color BLUE{0, 0, 255, 255};

// Scale 2 shows only in `width` and `height` (100×50 becomes 200×100); the `viewBox` and the
// rectangle stay in page units. The element's position of 10, 20 leaves no trace, because the
// exported element is moved to the origin.
TEST(SvgDocumentTest, Skeleton) {
  doc::Element r = el(0xa1, K::Rect{}, 10, 20, 100, 50);
  r.fills.push_back(solid(RED));
  Source s = Source::create(page({r}), std::nullopt);
  auto d = export_checked(s, ExportTarget::Element{Id{0xa1}}, SvgOptions{.scale = 2});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "width=\"200\" height=\"100\" viewBox=\"0 0 100 50\">\n"
            "<g data-id=\"00000000000000a1\">\n<rect width=\"100\" height=\"50\" fill=\"#ff0000\"/>\n</g>\n"
            "</svg>\n");
  EXPECT_EQ(d->exported.width, 200u);
  EXPECT_EQ(d->exported.height, 100u);
}


// Uses a non-fatal expectation because gtest's ASSERT macros need a function returning void. A
// failed export is recorded here with its message and the caller goes on with an empty string.
std::string text_of(Source& s, uint64_t id, const SvgOptions& o = {}) {
  auto d = export_checked(s, ExportTarget::Element{Id{id}}, o);
  EXPECT_TRUE(d) << (d ? "" : message(d.error()));
  return d ? d->text : "";
}

// Exports at scale 1 with default options; a failed export yields an empty list.
std::vector<std::string> warnings_of(Source& s, uint64_t id) {
  auto d = export_checked(s, ExportTarget::Element{Id{id}});
  return d ? d->warnings : std::vector<std::string>{};
}

bool has(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The body of the document between the root start tag and its end tag.
std::string body(const std::string& doc) {
  // The search starts at `<svg` so that the `?>` line end of the XML declaration is not taken for
  // the end of the root tag, and the 2 steps over `>` and the newline. The text must be a complete
  // document holding both root tags.
  const size_t start = doc.find(">\n", doc.find("<svg")) + 2;
  return doc.substr(start, doc.rfind("</svg>") - start);
}

TEST(SvgDocumentTest, BackgroundAndNoDefinitions) {
  doc::Element r = el(0xa1, K::Rect{}, 0, 0, 100, 50);
  Source s = Source::create(page({r}), std::nullopt);
  // Alpha 128 is written as 128/255 = 0.501961, rounded to six decimals. The rectangle has the
  // size of the view box, since the background is drawn in page units too.
  const std::string half = text_of(s, 0xa1, SvgOptions{.background = Color{0, 0, 0, 128}});
  EXPECT_NE(half.find("<rect width=\"100\" height=\"50\" fill=\"#000000\" fill-opacity=\"0.501961\"/>\n"),
            std::string::npos);
  const std::string opaque = text_of(s, 0xa1, SvgOptions{.background = Color{1, 2, 3, 255}});
  EXPECT_NE(opaque.find("<rect width=\"100\" height=\"50\" fill=\"#010203\"/>\n"), std::string::npos);
  // A document that defines nothing has no empty `defs` section either.
  EXPECT_EQ(opaque.find("<defs>"), std::string::npos);
  // An element whose every paint is off leaves no group.
  EXPECT_EQ(body(text_of(s, 0xa1)), "");
}

TEST(SvgDocumentTest, Errors) {
  doc::Element thin = el(0xa1, K::Rect{}, 0, 0, 0, 20);
  Source s = Source::create(page({thin}), std::nullopt);
  struct Case {
    uint64_t id;
    double scale;
    std::string want;
  };
  // Element a1 is 0 wide and therefore empty, yet with a bad scale it reports the scale, so the
  // scale is checked before the target's size. Id b7 is on no page. For the size limit, 100 × 1e9
  // gives 100000000000 px, and 1 × 4294967296 is exactly one past the largest 32-bit value.
  const Case cases[] = {
      {0xa1, 1, "invalid export: the target is empty (0x20)"},
      {0xa1, 0, "invalid export: scale must be a positive number, got 0"},
      {0xa1, std::nan(""), "invalid export: scale must be a positive number, got NaN"},
      {0xb7, 1, "no element 00000000000000b7"},
      // The output size is reported in 32 bits: a scale past it is refused, not written.
      {0xc1, 1e9, "invalid export: output size 100000000000 px is out of range"},
      {0xd1, 4294967296.0, "invalid export: output size 4294967296 px is out of range"},
  };
  doc::Element wide = el(0xc1, K::Rect{}, 0, 40, 100, 40);
  doc::Element dot = el(0xd1, K::Rect{}, 0, 90, 1, 1);
  Source t = Source::create(page({thin, wide, dot}), std::nullopt);
  for (const Case& c : cases) {
    auto r = export_svg(t, ExportTarget::Element{Id{c.id}}, SvgOptions{.scale = c.scale});
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(message(r.error()), c.want);
  }
  // The largest size that fits is written as reported.
  auto edge = export_svg(t, ExportTarget::Element{Id{0xd1}}, SvgOptions{.scale = 4294967295.0});
  ASSERT_TRUE(edge) << message(edge.error());
  // A 1-unit side at scale 4294967295 gives 2^32 − 1, the last size accepted; one more is the
  // failing row above.
  EXPECT_EQ(edge->width, 4294967295u);
  const std::string text(edge->bytes.begin(), edge->bytes.end());
  EXPECT_TRUE(text.contains(" width=\"4294967295\"")) << text.substr(0, 300);
}

// Quarter turns must give matrix entries of exactly 0 and ±1, which plain sine and cosine of the
// angle in radians do not.
TEST(SvgWalkTest, QuarterTurnsAndFlipsAreExact) {
  struct Case {
    double rotation;
    std::optional<std::pair<bool, bool>> flip;
    std::string transform;
  };
  // The box at 10, 20 of size 100×50 has its centre at (60, 45), which each turn or flip must keep
  // in place. For 90 degrees the local centre (50, 25) maps to x = −25 + 85 = 60 and y = 50 − 5 =
  // 45. 450 and −270 are the same turn and must give the same text. A rotation that is not a
  // number counts as none, leaving the plain translation.
  const Case cases[] = {
      {90, {}, "matrix(0 1 -1 0 85 -5)"},
      {450, {}, "matrix(0 1 -1 0 85 -5)"},
      {-270, {}, "matrix(0 1 -1 0 85 -5)"},
      {180, {}, "matrix(-1 0 0 -1 110 70)"},
      {270, {}, "matrix(0 -1 1 0 35 95)"},
      {0, std::pair{true, false}, "matrix(-1 0 0 1 110 20)"},
      {0, std::pair{false, true}, "matrix(1 0 0 -1 10 70)"},
      {std::nan(""), {}, "translate(10 20)"},
  };
  for (const Case& c : cases) {
    doc::Element frame = el(0xa1, K::Frame{}, 0, 0, 300, 300);
    doc::Element child = el(0xb1, K::Rect{}, 10, 20, 100, 50);
    child.fills.push_back(solid(RED));
    child.rare.mut().rotation = c.rotation;
    child.flip = c.flip;
    frame.children.push_back(child);
    Source s = Source::create(page({frame}), std::nullopt);
    // The rectangle is tested as a child because an exported element's own placement is not
    // written as a transform.
    EXPECT_NE(text_of(s, 0xa1).find("<g data-id=\"00000000000000b1\" transform=\"" + c.transform + "\">"),
              std::string::npos)
        << c.rotation << "\n" << text_of(s, 0xa1);
  }
}

TEST(SvgWalkTest, OpacityAndIsolation) {
  const std::string blend_warning =
      ": its blend mode composites within an enclosing SVG group isolated by a clip, mask or opacity "
      "(render-soft blends with everything beneath)";
  const std::string fade_warning =
      ": partial opacity over descendants that blend with or blur their backdrop: SVG fades the "
      "group in isolation (render-soft fades its pass-through result)";
  const auto child = [](uint64_t id, std::optional<doc::BlendMode> blend) {
    doc::Element c = el(id, K::Rect{}, 0, 0, 10, 10);
    c.fills.push_back(solid(RED));
    c.blend = blend;
    return c;
  };
  // A blend inside a clipping frame warns, naming the element; outside any isolating group not.
  {
    doc::Element frame = el(0xa1, K::Frame{}, 0, 0, 100, 100);
    // Clipping is the only difference from `open` below. It wraps the children in a group with a
    // `clip-path`, which SVG composites in isolation, so the multiply no longer reaches what lies
    // beneath the frame.
    frame.flags.clip = true;
    frame.children.push_back(child(0xb1, doc::BlendMode::Multiply));
    doc::Element open = el(0xa2, K::Frame{}, 0, 0, 100, 100);
    open.children.push_back(child(0xb2, doc::BlendMode::Multiply));
    Source s = Source::create(page({frame, open}), std::nullopt);
    auto d = export_checked(s, ExportTarget::Element{Id{0xa1}});
    ASSERT_TRUE(d);
    EXPECT_TRUE(has(d->warnings, "element 00000000000000b1" + blend_warning));
    EXPECT_NE(d->text.find("style=\"mix-blend-mode:multiply;isolation:isolate\""), std::string::npos);
    EXPECT_NE(d->text.find("<clipPath id=\"k1\"><rect width=\"100\" height=\"100\"/></clipPath>"),
              std::string::npos);
    EXPECT_TRUE(warnings_of(s, 0xa2).empty());
  }
  // Partial opacity: one fill is not counted, two fills or any child (even hidden) are.
  struct Case {
    int fills;
    bool hidden_child;
    bool blend_child;
    bool counted;
  };
  // `counted` tells whether the frame's opacity acts as an isolating group for its children. The
  // rows are: one fill alone, two fills, one fill with a hidden child, and one fill with a
  // blending child.
  const Case cases[] = {{1, false, false, false}, {2, false, false, true}, {1, true, false, true},
                        {1, false, true, true}};
  for (const Case& c : cases) {
    doc::Element g = el(0xa1, K::Frame{}, 0, 0, 100, 100);
    g.opacity = doc::Bound<double>{0.5};
    for (int i = 0; i < c.fills; ++i) g.fills.push_back(solid(BLUE));
    if (c.hidden_child) {
      doc::Element h = child(0xb1, std::nullopt);
      h.flags.hidden = true;
      g.children.push_back(h);
    }
    if (c.blend_child) g.children.push_back(child(0xb2, doc::BlendMode::Screen));
    Source s = Source::create(page({g}), std::nullopt);
    auto d = export_checked(s, ExportTarget::Element{Id{0xa1}});
    ASSERT_TRUE(d);
    // The opacity is written on the group in all four rows, even for a single fill, where it could
    // have been folded into the paint.
    EXPECT_NE(d->text.find("<g data-id=\"00000000000000a1\" opacity=\"0.5\">"), std::string::npos);
    // A counted group isolates: a blending child inside it warns about the enclosing group.
    EXPECT_EQ(has(d->warnings, "element 00000000000000a1" + fade_warning), c.blend_child);
    // Only the last row has a blending child, so it alone expects both warnings: the frame is
    // named for fading in isolation, the child for blending inside that group. The rows with two
    // fills or a hidden child are counted but have nothing to warn about.
    EXPECT_EQ(has(d->warnings, "element 00000000000000b2" + blend_warning), c.blend_child && c.counted);
    EXPECT_EQ(d->text.find("00000000000000b1"), std::string::npos) << "hidden children write nothing";
  }
  // Opacity 0, also through a token that resolves to a negative number: nothing at all.
  doc::Element gone = el(0xa1, K::Frame{}, 0, 0, 100, 100);
  gone.opacity = doc::Bound<double>{0};
  gone.fills.push_back(solid(RED));
  gone.children.push_back(child(0xb1, std::nullopt));
  Source s = Source::create(page({gone}), std::nullopt);
  EXPECT_EQ(body(text_of(s, 0xa1)), "");
}

TEST(SvgWalkTest, ClippingFrames) {
  doc::Element frame = el(0xa1, K::Frame{}, 0, 0, 100, 60);
  frame.flags.clip = true;
  // Only the first corner is rounded, and the path below shows it to be the top left. The curve
  // runs from (0, 4) to (4, 0) with control points at 4 × (1 − 0.5523) = 1.791, the usual cubic
  // approximation of a quarter circle.
  frame.radius = doc::CornerRadius{doc::Radii::PerCorner{{doc::Bound<double>{4}, doc::Bound<double>{0},
                                                            doc::Bound<double>{0}, doc::Bound<double>{0}}},
                                   std::nullopt};
  doc::Element c = el(0xb1, K::Circle{}, -10, -10, 50, 50);
  c.fills.push_back(solid(RED, 0.5));
  frame.children.push_back(c);
  // The copy keeps the clip flag, the radius and the child. It takes new ids, so that its child
  // can be told from the first frame's in the output.
  doc::Element thin = frame;
  thin.id = Id{0xa2};
  thin.size = doc::Size{doc::Dim::Fixed{0}, doc::Dim::Fixed{60}, std::nullopt};
  thin.children[0].id = Id{0xb2};
  thin.position = doc::Position{doc::Coord::Value{200}, doc::Coord::Value{0}};
  // The zero-width frame needs a parent to export, because an empty element is refused as a
  // target.
  doc::Element outer = el(0xa3, K::Frame{}, 0, 0, 300, 100);
  outer.children.push_back(thin);
  Source s = Source::create(page({frame, outer}), std::nullopt);
  const std::string t = text_of(s, 0xa1);
  EXPECT_NE(t.find("<clipPath id=\"k1\"><path d=\"M4 0L100 0L100 60L0 60L0 4C0 1.791 1.791 0 4 0Z\"/></clipPath>"),
            std::string::npos)
      << t;
  // The clip group encloses the child's group and carries no transform, so the clip path stays in
  // the frame's coordinates while the child is shifted by −10, −10 inside it.
  EXPECT_NE(t.find("<g clip-path=\"url(#k1)\">\n<g data-id=\"00000000000000b1\" transform=\"translate(-10 -10)\">\n"
                   "<ellipse cx=\"25\" cy=\"25\" rx=\"25\" ry=\"25\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>"),
            std::string::npos)
      << t;
  // A clipping frame of width 0 enters none of its children.
  EXPECT_EQ(text_of(s, 0xa3).find("00000000000000b2"), std::string::npos);
}

TEST(SvgWalkTest, WarningsAreExactAndOnce) {
  doc::Element frame = el(0xa1, K::Frame{}, 0, 0, 100, 100);
  // Three rectangles raise the same two warnings, skew and layer blend, and each text must still
  // appear once.
  for (uint64_t i = 0; i < 3; ++i) {
    doc::Element r = el(0xb1 + i, K::Rect{}, 0, 0, 10, 10);
    r.rare.mut().skew = std::pair{10.0, 0.0};
    r.fills.push_back(solid(RED));
    // A layer blend of Normal raises the warning as well, though drawing it as normal changes
    // nothing.
    r.fills.back().blend = doc::BlendMode::Normal;
    frame.children.push_back(r);
  }
  doc::Element svg = el(0xc1, K::Svg{std::string("<svg/>")}, 0, 0, 10, 10);
  frame.children.push_back(svg);
  // The type name holds a quote and a `<` to show that warnings carry it escaped, as
  // `sp&quot;ark&lt;`.
  doc::Element other = el(0xc2, K::Other{std::pair<std::string, std::string>{"sp\"ark<", ""}}, 0, 0, 10, 10);
  frame.children.push_back(other);
  doc::Element unplaced(Id{0xc3}, K::Rect{});
  frame.children.push_back(unplaced);
  doc::Element bg = el(0xc4, K::Rect{}, 0, 0, 10, 10);
  bg.fills.push_back(doc::FillLayer{.paint = doc::Paint::BackgroundBlur{8}});
  bg.fills.push_back(doc::FillLayer{.paint = doc::Paint::Glass{}});
  bg.fills.push_back(doc::FillLayer{.paint = doc::Paint::Other{"noise", {}}});
  bg.fills.push_back(doc::FillLayer{.paint = doc::Paint::Motion{}});
  // The 0.6 is the corner smoothing; the radius alone would raise no such warning.
  bg.radius = doc::CornerRadius{doc::Radii::Uniform{doc::Bound<double>{3}}, 0.6};
  frame.children.push_back(bg);
  Source s = Source::create(page({frame}), std::nullopt);
  const std::vector<std::string> w = warnings_of(s, 0xa1);
  const std::vector<std::string> want = {
      "background blur fills cannot be expressed in SVG (no access to the backdrop): skipped",
      "corner smoothing (smooth(N)) approximated with circular arcs",
      "glass fills are not rendered: skipped",
      "motion(...) film fills are not rendered: skipped",
      "noise(...) shader fills are not rendered: skipped",
      "per-layer blend(...) on fills / strokes not rendered yet: drawn as normal",
      "skew(...) not rendered yet: ignored",
      "svg(...) elements are not exported: skipped",
      "unknown element type \"sp&quot;ark&lt;\" drawn as a frame",
  };
  for (const std::string& x : want) EXPECT_TRUE(has(w, x)) << x;
  EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
  // Equal texts stand next to each other only in a sorted list, so this check for duplicates
  // relies on the one before it.
  EXPECT_EQ(std::adjacent_find(w.begin(), w.end()), w.end());
}

TEST(SvgMaskTest, MaskRegionsAndClipMasks) {
  // The last child is the mask and the one before it the content, so the order of `m.children`
  // matters. `content_x` moves the content against the mask, which covers 0 to 50 on both axes. No
  // mode at all selects a clip mask.
  const auto mask_group = [](std::optional<doc::MaskMode> mode, double content_x) {
    doc::Element m = el(0xa1, K::Mask{mode}, 0, 0, 200, 100);
    doc::Element content = el(0xb1, K::Rect{}, content_x, 0, 50, 50);
    content.fills.push_back(solid(RED));
    doc::Element mask = el(0xb2, K::Rect{}, 0, 0, 50, 50);
    mask.fills.push_back(solid(Color{255, 255, 255, 255}));
    m.children = {content, mask};
    return m;
  };
  {
    // Touching boxes still mask: the region is the zero-width intersection grown by 2.
    Source s = Source::create(page({mask_group(doc::MaskMode::Luminance, 50)}), std::nullopt);
    const std::string t = text_of(s, 0xa1);
    // The content spans x 50 to 100 and the mask 0 to 50, so they meet in a line at x = 50 with y
    // from 0 to 50. Grown by 2 on each side that is x 48 to 52 and y −2 to 52, hence 4×54.
    EXPECT_NE(t.find("<mask id=\"m1\" mask-type=\"luminance\" style=\"mask-type:luminance\" "
                     "maskUnits=\"userSpaceOnUse\" x=\"48\" y=\"-2\" width=\"4\" height=\"54\" "
                     "color-interpolation=\"sRGB\"><g data-id=\"00000000000000b2\">\n"
                     "<rect width=\"50\" height=\"50\" fill=\"#ffffff\"/>\n</g>\n</mask>"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("<g mask=\"url(#m1)\">\n<g data-id=\"00000000000000b1\" transform=\"translate(50 0)\">"),
              std::string::npos);
  }
  {
    Source s = Source::create(page({mask_group(doc::MaskMode::Alpha, 60)}), std::nullopt);
    // With the content at x = 60 a gap of 10 remains, so unlike the touching case the whole group
    // is dropped.
    EXPECT_EQ(body(text_of(s, 0xa1)), "") << "disjoint mask and content draw nothing";
  }
  {
    doc::Element m = mask_group(doc::MaskMode::Alpha, 0);
    m.children.pop_back();
    Source s = Source::create(page({m}), std::nullopt);
    EXPECT_EQ(body(text_of(s, 0xa1)), "") << "one child draws nothing";
  }
  {
    // A clip mask: the mask child's outline with its 4-unit outside stroke, outlined at 8.
    doc::Element m = mask_group(std::nullopt, 0);
    doc::StrokeLayer st;
    st.paint = doc::Paint::Solid{doc::ColorSpec::Hex{BLUE}, std::nullopt};
    st.width = doc::StrokeWidth::Uniform{doc::Bound<double>{4}};
    st.pos = doc::StrokePos::Outside;
    m.children[1].strokes.push_back(st);
    // Without a fill, the reach from −4 to 54 measured below has to come from the outside stroke:
    // the 0 to 50 box plus 4 on each side.
    m.children[1].fills.clear();
    Source s = Source::create(page({m}), std::nullopt);
    auto d = export_checked(s, ExportTarget::Element{Id{0xa1}});
    ASSERT_TRUE(d);
    // Definitions are written ahead of the content, and the content here is a rectangle, so the
    // first `path` is the clip's.
    const auto it = std::find_if(d->parsed.elements.begin(), d->parsed.elements.end(),
                                 [](auto& e) { return e.first == "path"; });
    ASSERT_NE(it, d->parsed.elements.end()) << d->text;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    std::string dd = it->second.at("d");
    // Blanking the command letters leaves plain coordinate pairs to read. This holds for commands
    // that take whole points, such as M, L and C; a single-coordinate H or V would shift the
    // pairing. Curve control points count towards the box as well.
    for (char& ch : dd)
      if (std::isalpha(static_cast<unsigned char>(ch))) ch = ' ';
    std::istringstream in(dd);
    double x, y;
    while (in >> x >> y) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    EXPECT_NEAR(x0, -4, 0.01);
    EXPECT_NEAR(y0, -4, 0.01);
    EXPECT_NEAR(x1, 54, 0.01);
    EXPECT_NEAR(y1, 54, 0.01);
    EXPECT_NE(d->text.find("<g clip-path=\"url(#k1)\">\n<g data-id=\"00000000000000b1\">"), std::string::npos);
  }
}

// The operands are merged into one path painted with the boolean's own fill. The hidden operand
// covers the whole square, so subtracting it too would leave nothing.
TEST(SvgMaskTest, BooleansAreEvaluatedPaths) {
  doc::Element b = el(0xa1, K::Boolean{doc::BoolOp::Subtract}, 0, 0, 100, 100);
  b.fills.push_back(solid(RED));
  doc::Element big = el(0xb1, K::Rect{}, 0, 0, 100, 100);
  doc::Element hole = el(0xb2, K::Rect{}, 25, 25, 50, 50);
  doc::Element hidden = el(0xb3, K::Rect{}, 0, 0, 100, 100);
  hidden.flags.hidden = true;
  b.children = {big, hole, hidden};
  Source s = Source::create(page({b}), std::nullopt);
  auto d = export_checked(s, ExportTarget::Element{Id{0xa1}});
  ASSERT_TRUE(d);
  // The searched text is the common start of the ids b1, b2 and b3, so one search covers all the
  // operands.
  EXPECT_EQ(d->text.find("00000000000000b"), std::string::npos) << "operands are not groups";
  int paths = 0;
  for (auto& [tag, a] : d->parsed.elements) {
    if (tag != "path") continue;
    ++paths;
    EXPECT_EQ(a.at("fill"), "#ff0000");
    // Two move commands mean two contours, the outer square and the hole.
    EXPECT_EQ(std::count(a.at("d").begin(), a.at("d").end(), 'M'), 2) << a.at("d");
  }
  EXPECT_EQ(paths, 1);

  // The tolerance follows the operands' extent.
  struct Case {
    double side;
    double want;
  };
  // 16384 is 2^14, so its tolerance is 1, and a side of 1 gives 2^-14. For 1e-6 the product is
  // about 6e-11, below the floor of 1e-9. A side of 0 has no positive extent and takes the
  // fallback of 0.001.
  const Case cases[] = {{16384, 1}, {1, 0x1p-14}, {1e-6, 1e-9}, {0, 0.001}};
  for (const Case& c : cases) {
    geom::Path sq;
    sq.move_to(0, 0);
    sq.line_to(c.side, 0);
    sq.line_to(c.side, c.side);
    sq.close();
    EXPECT_DOUBLE_EQ(boolean_tolerance(geom::Operand::paths({sq})), c.want) << c.side;
  }
  EXPECT_DOUBLE_EQ(boolean_tolerance(geom::Operand::paths({})), 0.001);
}

TEST(SvgShapeTest, ShapesAndTheirMarkup) {
  Source s = Source::create(page({el(0xa1, K::Rect{}, 0, 0, 10, 10)}), std::nullopt);
  // Built directly, without an export, so that single writer methods can be called. Definitions
  // pile up in `w.defs` over the whole test, which is why ids depend on the order of the calls.
  W w(s, s.layout, {}, 10, 10);
  // Many without bounds writes nothing; with bounds, a covering rect clipped by the paths.
  EXPECT_EQ(w.shape_markup(Shape::many({}), Attrs{}.with("fill", "#fff")), "");
  geom::Path a;
  a.move_to(0, 0);
  a.line_to(4, 0);
  a.line_to(4, 4);
  a.close();
  geom::Path b = a;
  b.even_odd = true;
  // The paths span 0 to 4, and the covering rectangle is 1 larger on each side, from −1 to 5. The
  // id is `k1` because the empty shape above defined no clip. Each path stays a separate child of
  // the clip, so only the second gets the even-odd rule.
  EXPECT_EQ(w.shape_markup(Shape::many({a, b}), Attrs{}.with("fill", "#fff")),
            "<rect x=\"-1\" y=\"-1\" width=\"6\" height=\"6\" clip-path=\"url(#k1)\" fill=\"#fff\"/>\n");
  EXPECT_EQ(w.defs.text(),
            "<clipPath id=\"k1\"><path d=\"M0 0L4 0L4 4Z\"/><path d=\"M0 0L4 0L4 4Z\" clip-rule=\"evenodd\"/></clipPath>\n");
  // Fitted radii that differ give a path; equal ones a rect with rx and ry.
  const geom::Radii uneven{10, 0, 0, 0}, even{3, 3, 3, 3};
  // `fill` appends to its output, so `out` has to be cleared between the calls for the comparisons
  // to hold.
  std::string out;
  w.fill(out, Shape::rounded_box(uneven, *geom::box_path(uneven, 20, 10), 20, 10),
         doc::Paint::Solid{doc::ColorSpec::Hex{RED}, doc::Bound<double>{0.5}}, nullptr, 20, 10, 1);
  EXPECT_EQ(out.substr(0, 9), "<path d=\"");
  out.clear();
  w.fill(out, Shape::rounded_box(even, *geom::box_path(even, 20, 10), 20, 10),
         doc::Paint::Solid{doc::ColorSpec::Hex{RED}, doc::Bound<double>{0.5}}, nullptr, 20, 10, 1);
  EXPECT_EQ(out, "<rect width=\"20\" height=\"10\" rx=\"3\" ry=\"3\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>\n");
  out.clear();
  w.fill(out, Shape::rounded_box(even, *geom::box_path(even, 20, 10), 20, 10),
         doc::Paint::Solid{doc::ColorSpec::Hex{Color{1, 1, 1, 0}}, std::nullopt}, nullptr, 20, 10, 1);
  EXPECT_EQ(out, "") << "a colour with alpha 0 writes nothing";
  // 0.5 × 255 = 127.5 rounds up to 80 in hex, 1.5 and −1 are clamped to ff and 00, and the fourth
  // value, alpha, is not part of the text.
  EXPECT_EQ(hex_f({0.5, 1.5, -1, 1}), "#80ff00");
  EXPECT_EQ(opacity_attr("fill-opacity", 1), "");
  EXPECT_EQ(opacity_attr("opacity", std::nan("")), " opacity=\"0\"");
}

TEST(SvgDocumentTest, DeterministicAndRootExtents) {
  doc::Element a = el(0xa1, K::Frame{}, 0, 0, 100, 100);
  a.fills.push_back(solid(RED));
  doc::Element c = el(0xb1, K::Rect{}, 90, 90, 40, 40);
  c.fills.push_back(solid(BLUE));
  a.children.push_back(c);
  doc::Element empty = el(0xa2, K::Frame{}, 300, 0, 10, 10);
  Source s = Source::create(page({a, empty}), std::nullopt);
  // Exporting twice from one `Source` must give identical text, so nothing kept from the first run
  // may show in the second.
  EXPECT_EQ(text_of(s, 0xa1), text_of(s, 0xa1));
  const auto ext = root_extents(s);
  ASSERT_EQ(ext.size(), 2u);
  // The child starts at 90 and is 40 wide, reaching 130 on both axes. The frame does not clip, so
  // its extent grows past its own 100×100 box.
  EXPECT_EQ(ext[0].second, (Box{0, 0, 130, 130}));
  EXPECT_EQ(ext[1].second, std::nullopt) << "an unpainted frame without children has no box";
}
TEST(SvgRegionTest, ClampRegionAndFilterRegion) {
  Source s = Source::create(page({el(0xa1, K::Rect{}, 0, 0, 10, 10)}), std::nullopt);
  W w(s, s.layout, {}, 100, 50);
  struct Case {
    Box region;
    Affine m;
    Box want;
  };
  const double nan = std::nan("");
  // The view is 100×50 and the limit lies 100 beyond it on each side, vertically too: x from −100
  // to 200, y from −100 to 150. In the scaled row these limits are mapped back into the region's
  // coordinates: (−100 − 10) / 2 = −55 and (200 − 10) / 2 = 95. A matrix without a usable inverse
  // cannot be mapped back, so the region stays as it is.
  const Case cases[] = {
      {{-10, -10, 50, 50}, {1, 0, 0, 1, 0, 0}, {-10, -10, 50, 50}},          // inside: unchanged
      {{-1e9, -1e9, 1e9, 1e9}, {1, 0, 0, 1, 0, 0}, {-100, -100, 200, 150}},  // three view widths
      {{-1e9, 0, 1e9, 1}, {2, 0, 0, 2, 10, 0}, {-55, 0, 95, 1}},            // through the transform
      {{500, 500, 600, 600}, {1, 0, 0, 1, 0, 0}, {0, 0, 0, 0}},              // apart: a point
      {{-1e9, 0, 1e9, 1}, {0, 0, 0, 0, 0, 0}, {-1e9, 0, 1e9, 1}},           // singular: unchanged
      {{1, 2, 3, 4}, {nan, 0, 0, 1, 0, 0}, {1, 2, 3, 4}},                    // not finite: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(w.clamp_region(c.region, c.m), c.want);
  // A `Box` holds two corners, while the attributes need a size: 3.5 − (−1) = 4.5 and 4 − 2 = 2.
  EXPECT_EQ(filter_region({-1, 2, 3.5, 4}), " filterUnits=\"userSpaceOnUse\" x=\"-1\" y=\"2\" width=\"4.5\" "
                                            "height=\"2\" color-interpolation-filters=\"sRGB\"");
}

// Feeds values that are not a number, infinite, negative or huge into rotation, radii, an image
// crop and an opacity. The export must still succeed and write finite numbers only.
TEST(SvgWalkTest, BadNumbersGiveWellFormedDocuments) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  doc::Element frame = el(0xa1, K::Frame{}, 0, 0, 100, 100);
  doc::Element a = el(0xb1, K::Rect{}, 0, 0, 10, 10);
  a.rare.mut().rotation = inf;
  a.radius = doc::CornerRadius{doc::Radii::PerCorner{{doc::Bound<double>{nan}, doc::Bound<double>{inf},
                                                        doc::Bound<double>{-5}, doc::Bound<double>{1e308}}},
                               std::nullopt};
  a.fills.push_back(solid(RED));
  frame.children.push_back(a);
  doc::Element b = el(0xb2, K::Rect{}, 0, 0, 10, 10);
  doc::FillLayer img;
  img.paint = doc::Paint::Image{doc::ImageFill{.src = "x.png", .mode = doc::ImageMode::Crop,
                                               .crop = std::array<double, 8>{nan, 0, inf, 0, 1, 1, 0, 1}}};
  b.fills.push_back(img);
  b.opacity = doc::Bound<double>{nan};
  frame.children.push_back(b);
  doc::Element m = el(0xb3, K::Mask{doc::MaskMode::Luminance}, 0, 0, 10, 10);
  // Both mask children are 0×0 and have no fill, so there are no bounds from which a mask region
  // could be made.
  m.children.push_back(el(0xc1, K::Rect{}, 0, 0, 0, 0));
  m.children.push_back(el(0xc2, K::Rect{}, 0, 0, 0, 0));
  frame.children.push_back(m);
  Source s = Source::create(page({frame}), std::nullopt);
  auto d = export_checked(s, ExportTarget::Element{Id{0xa1}});
  ASSERT_TRUE(d);
  // Searching the whole text works because no tag, attribute or id expected here contains these
  // letters.
  EXPECT_EQ(d->text.find("nan"), std::string::npos);
  EXPECT_EQ(d->text.find("inf"), std::string::npos);
  EXPECT_EQ(d->text.find("<mask"), std::string::npos) << "an unpainted mask has no region";
}

}  // namespace
}  // namespace pelm::exporter::svg
