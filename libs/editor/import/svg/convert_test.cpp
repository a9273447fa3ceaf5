/*
 * Runs SVG snippets through the whole import and compares the resulting element tree, warning list
 * and size with exact expected values. A snippet is wrapped by svg_doc and handed to import_ok,
 * which yields the SvgImport itself; the failure test calls import directly because it needs the
 * error side and its own font factory. The tree is then searched by name, counted by kind or
 * indexed child by child. The tests share no state, so they can run in any order.
 */
#include "editor/import/svg/convert.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "doc/bl/roundtrip.h"
#include "editor/import/svg/import_test_support.h"

namespace pelm::editor::import {
namespace {

using testing::blueprint;
using testing::import_ok;
using testing::named;
using testing::svg_doc;

// Gives NAN when the element has no position. NAN compares unequal to everything, itself included,
// so a missing position fails an EXPECT_EQ instead of passing as 0. An element that has a position
// must hold x as a plain Value.
double px(const doc::Element& e) {
  return e.position ? e.position->x.get_if<doc::Coord::Value>()->value : NAN;
}
double py(const doc::Element& e) {
  return e.position ? e.position->y.get_if<doc::Coord::Value>()->value : NAN;
}
// Adds the result of the comparison, 0 or 1, for each element the walk visits, so shapes used as
// clips or masks count as well as the drawn ones.
size_t count_kind(const doc::Element& root, std::string_view kind) {
  size_t n = 0;
  root.walk([&](const doc::Element& e) { n += e.kind.name() == kind; });
  return n;
}

TEST(SvgImport, RootAssembly) {
  // One rectangle inside the canvas: the element itself, named and placed at its coordinates.
  SvgImport one =
      import_ok(svg_doc(R"~(<rect x="10.00004" y="20" width="30" height="40"/>)~"), "Logo");
  EXPECT_EQ(one.element.kind.name(), "Vector");
  EXPECT_EQ(one.element.name, "Logo");
  // The input is 10.00004 and the comparison is exact, so this pins that the import rounds
  // coordinates and that a difference in the fifth decimal disappears.
  EXPECT_EQ(px(one.element), 10.0);
  EXPECT_EQ(py(one.element), 20.0);
  EXPECT_EQ(one.size, (std::pair<double, double>{100, 100}));

  // Two shapes inside: a group named by the import, placed at their union.
  SvgImport two = import_ok(svg_doc(R"~(<rect x="10" y="20" width="30" height="40"/>
      <rect id="b" x="50" y="50" width="10" height="10"/>)~"),
                            "Pair");
  EXPECT_EQ(two.element.kind.name(), "Group");
  EXPECT_EQ(two.element.name, "Pair");
  // The rects span 10 to 40 by 20 to 60 and 50 to 60 by 50 to 60, so the union starts at (10, 20).
  EXPECT_EQ(px(two.element), 10.0);
  EXPECT_EQ(py(two.element), 20.0);
  ASSERT_EQ(two.element.children.size(), 2u);
  // Children of a group are placed relative to it: 50 in the SVG less the group's 10 gives 40.
  EXPECT_EQ(px(two.element.children[1]), 40.0);
  EXPECT_EQ(two.element.children[1].name, "b");

  // One partly outside: a group at (0, 0) holding a clipping frame of the SVG's size.
  SvgImport out = import_ok(svg_doc(R"~(<rect x="10" y="20" width="30" height="40"/>
      <rect x="90" y="50" width="30" height="10"/>)~"),
                            "Wide");
  // The second rect runs from x = 90 to 120, past the canvas edge at 100, which is what forces the
  // clipping frame.
  EXPECT_EQ(out.element.name, "Wide");
  EXPECT_EQ(px(out.element), 0.0);
  ASSERT_EQ(out.element.children.size(), 1u);
  const doc::Element& frame = out.element.children[0];
  EXPECT_EQ(frame.kind.name(), "Frame");
  EXPECT_EQ(frame.name, "Clip");
  EXPECT_TRUE(frame.flags.clip);
  // The frame takes the canvas width of 100, not the 120 that the content reaches.
  EXPECT_EQ(frame.size->w.get_if<doc::Dim::Fixed>()->value, 100.0);
  ASSERT_EQ(frame.children.size(), 2u);
  EXPECT_EQ(px(frame.children[1]), 90.0);  // children keep their SVG coordinates

  // Nothing drawable: an empty "Clip" frame; a blank name becomes "SVG".
  SvgImport empty = import_ok(svg_doc(""), "  ");
  EXPECT_EQ(empty.element.name, "SVG");
  ASSERT_EQ(empty.element.children.size(), 1u);
  EXPECT_EQ(empty.element.children[0].name, "Clip");
  EXPECT_TRUE(empty.element.children[0].children.empty());
}

TEST(SvgImport, GroupsFoldOrStay) {
  // A group without id, translucent, around one child folds into it.
  SvgImport fold = import_ok(svg_doc(
      R"~(<g opacity="0.5"><rect width="10" height="10" opacity="0.3"/></g><rect x="20" width="5" height="5"/>)~"));
  // The second rect in the snippet keeps the root a group. With one shape alone the root would be
  // that shape, and there would be no first child to look at.
  const doc::Element* first = &fold.element.children[0];
  EXPECT_EQ(first->kind.name(), "Vector");
  // Folding multiplies the two opacities: 0.5 for the group times 0.3 for the rect gives 0.15.
  EXPECT_EQ(first->opacity->value, 0.15);

  // A group with an id stays a group with its name, opacity and blend.
  SvgImport kept = import_ok(svg_doc(
      R"~(<g id="Badge" opacity="0.25" style="mix-blend-mode:multiply"><rect width="10" height="10"/><rect x="20" width="5" height="5"/></g>)~"));
  const doc::Element* badge = named(kept.element, "Badge");
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->kind.name(), "Group");
  EXPECT_EQ(badge->opacity->value, 0.25);
  EXPECT_EQ(badge->blend, doc::BlendMode::Multiply);
  EXPECT_TRUE(kept.element.flags.isolate);  // a blend inside isolates the import's group
}

TEST(SvgImport, TranslucentGroupsKeepTheirBlendsInside) {
  // Opacity below 1 composites a group on its own: the multiply inside must not reach the
  // backdrop, so the group isolates. An opaque group passes the blend through.
  struct Case {
    // The opening tag only; the test body appends the two rects and the closing tag.
    const char* group;
    bool isolated;
  };
  // The two translucent groups differ only in having an id, which shows that isolation follows
  // from the opacity and not from the name. The third carries a transform and no opacity.
  for (const Case& c : {Case{R"~(<g opacity="0.5">)~", true}, Case{R"~(<g id="named" opacity="0.5">)~", true},
                        Case{R"~(<g transform="translate(1 1)">)~", false}}) {
    SCOPED_TRACE(c.group);
    SvgImport r = import_ok(svg_doc(std::string(R"~(<rect width="100" height="100" fill="#0f0"/>)~") + c.group +
                                    R"~(<rect width="10" height="10"/><rect x="5" width="10" height="10" style="mix-blend-mode: multiply"/></g>)~"));
    // The full-canvas rect is the backdrop and the tested group comes second. Everything stays
    // within the canvas, so no clipping frame wraps them; the assert must hold before children[1]
    // is read.
    ASSERT_EQ(r.element.children.size(), 2u) << testing::blueprint(r.element);
    const doc::Element& g = r.element.children[1];
    EXPECT_EQ(g.kind.name(), "Group");
    EXPECT_EQ(g.flags.isolate, c.isolated);
  }
  // One child that is itself a group with a blend inside, faded by a group without an id: the
  // opacity folds into the child group, which then isolates.
  SvgImport fold = import_ok(svg_doc(
      R"~(<rect width="100" height="100"/><g opacity="0.4"><g id="inner"><rect width="10" height="10"/><rect x="5" width="10" height="10" style="mix-blend-mode: screen"/></g></g>)~"));
  const doc::Element* inner = named(fold.element, "inner");
  ASSERT_NE(inner, nullptr);
  // The inner group sets no opacity of its own, so it ends up with exactly the outer 0.4.
  EXPECT_EQ(inner->opacity->value, 0.4);
  EXPECT_TRUE(inner->flags.isolate);
}

TEST(SvgImport, EmbeddedSvgImagesWarnLikeOtherImages) {
  SvgImport r = import_ok(svg_doc(
      R"~(<image id="logo" width="10" height="10" href="data:image/svg+xml;utf8,%3Csvg/%3E"/><rect width="5" height="5"/>)~"));
  // The import still succeeds when an image is left out, and the warning quotes the image's id so
  // that the user can find it.
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"embedded image \"logo\" dropped"}));
}

TEST(SvgImport, WarningsAreExactAndListedOnce) {
  const std::string png =
      "data:image/"
      "png;base64,"
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJg"
      "gg==";
  const std::string image = "<image width=\"5\" height=\"5\" href=\"" + png + "\"";
  // Six things are dropped here: two images with the id "a", two without an id and two filtered
  // groups. Equal texts merge, so three warnings remain, in document order with the images ahead
  // of the filter.
  SvgImport r = import_ok(svg_doc(image + " id=\"a\"/>" + image + " id=\"a\"/>" + image + "/>" +
                                  image + "/>" +
                                  R"~(<filter id="f"><feGaussianBlur stdDeviation="2"/></filter>
      <g filter="url(#f)"><rect width="5" height="5"/></g><g filter="url(#f)"><rect width="5" height="5"/></g>)~"));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{
                            "embedded image \"a\" dropped",
                            "embedded image dropped",
                            "filters are not imported: dropped (content drawn unfiltered)",
                        }));
}

// Wraps the body in `levels` nested groups and puts the attributes on the innermost one only. For
// two levels the result is g0 around g1, with the attributes on g1 and the body inside it. With
// zero levels the body comes back alone and the attributes are not used.
std::string nested_groups(size_t levels, std::string_view innermost_attrs, std::string_view body) {
  std::string s;
  // Every group has an id: the reader drops groups that carry nothing.
  for (size_t i = 0; i < levels; ++i) {
    s += "<g id=\"g" + std::to_string(i) + "\"";
    // Written as i + 1 == levels so that the unsigned count is never reduced below zero.
    s += i + 1 == levels ? " " + std::string(innermost_attrs) + ">" : ">";
  }
  s += body;
  for (size_t i = 0; i < levels; ++i) s += "</g>";
  return s;
}

TEST(SvgImport, DeepClipsAndMasksAreDroppedWithOneWarning) {
  const std::string defs =
      R"~(<clipPath id="c"><rect width="5" height="5"/></clipPath><mask id="m"><rect width="100" height="100" fill="white"/></mask>)~";
  // Both nestings, 210 and 205 groups, go beyond MAX_CLIP_DEPTH (199). Two clip paths and one mask
  // are dropped, yet the clip warning appears once.
  SvgImport r = import_ok(svg_doc(
      defs +
      nested_groups(210, R"~(clip-path="url(#c)" mask="url(#m)")~",
                    R"~(<rect width="10" height="10"/><rect x="20" width="10" height="10"/>)~") +
      nested_groups(205, R"~(clip-path="url(#c)")~", R"~(<rect width="10" height="10"/>)~")));
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"clip path nested too deep: dropped",
                                                  "mask nested too deep: dropped"}));
  EXPECT_EQ(count_kind(r.element, "Mask"), 0u);
  // The two rects of the first nesting plus the one of the second. A clip or mask that was kept
  // would add its own shapes to this count.
  EXPECT_EQ(count_kind(r.element, "Vector"), 3u);

  SvgImport faded = import_ok(svg_doc(
      nested_groups(210, R"~(opacity="0.5")~",
                    R"~(<rect width="10" height="10"/><rect x="20" width="10" height="10"/>)~")));
  // Fading each child separately equals fading the group only where the children do not overlap,
  // hence a warning. These rects, at 0 to 10 and 20 to 30, do not touch.
  EXPECT_EQ(faded.warnings,
            (std::vector<std::string>{"group opacity nested too deep: applied to each child"}));
  faded.element.walk([](const doc::Element& e) {
    if (e.kind.name() == "Vector") {
      EXPECT_EQ(e.opacity->value, 0.5);
    }
  });
}

struct ClipCase {
  const char* what;
  const char* body;
  // Expected: the number of mask elements, and the kind of the root's first drawable.
  size_t masks;
  // Vector elements in the whole tree, clip shapes included: one rect under a kept one-shape clip
  // counts 2.
  size_t vectors;
};

TEST(SvgImport, ClipsAndMasks) {
  // A clip is left out only if it cuts nothing: 5 to 55 encloses content at 10 to 20, while a left
  // edge at 10.01 cuts off 0.01 and must stay. Turned by 45 degrees about (30, 30), the square
  // reaches points whose x and y distances from the centre add up to about 35.4; the content
  // corner (10, 10) is at 20 + 20 = 40, so it is cut. The nested case counts the content and two
  // circles.
  const ClipCase cases[] = {
      {"clip path with only a hidden shape clips everything away",
       R"~(<clipPath id="c"><rect width="50" height="50" visibility="hidden"/></clipPath>
          <g clip-path="url(#c)"><rect width="10" height="10"/></g>)~",
       0, 0},
      {"rectangle around the content is dropped",
       R"~(<clipPath id="c"><rect x="5" y="5" width="50" height="50"/></clipPath>
          <g clip-path="url(#c)"><rect x="10" y="10" width="10" height="10"/></g>)~",
       0, 1},
      {"rotated rectangle clips",
       R"~(<clipPath id="c"><rect x="5" y="5" width="50" height="50" transform="rotate(45 30 30)"/></clipPath>
          <g clip-path="url(#c)"><rect x="10" y="10" width="10" height="10"/></g>)~",
       1, 2},
      {"rectangle with an edge inside the content clips",
       R"~(<clipPath id="c"><rect x="10.01" y="5" width="50" height="50"/></clipPath>
          <g clip-path="url(#c)"><rect x="10" y="10" width="10" height="10"/></g>)~",
       1, 2},
      {"clip path that is itself clipped nests",
       R"~(<clipPath id="d"><circle cx="30" cy="30" r="20"/></clipPath>
          <clipPath id="c" clip-path="url(#d)"><circle cx="20" cy="20" r="15"/></clipPath>
          <g clip-path="url(#c)"><rect x="10" y="10" width="30" height="30"/></g>)~",
       2, 3},
      {"empty mask removes the content",
       R"~(<mask id="m"></mask><g mask="url(#m)"><rect width="10" height="10"/></g>)~", 0, 0},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.what);
    SvgImport r = import_ok(svg_doc(c.body));
    EXPECT_EQ(count_kind(r.element, "Mask"), c.masks);
    EXPECT_EQ(count_kind(r.element, "Vector"), c.vectors);
    // Removing content that is fully clipped or masked away is the exact result, not an
    // approximation, so even the cases with no vectors left must not warn.
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(SvgImport, ClipPathWithTwoShapesGroupsThemLast) {
  SvgImport r = import_ok(svg_doc(
      R"~(<clipPath id="Holes"><rect width="10" height="10"/><rect x="20" width="10" height="10"/></clipPath>
      <g clip-path="url(#Holes)"><rect width="40" height="40"/></g>)~"));
  const doc::Element* m = named(r.element, "Mask group");
  ASSERT_NE(m, nullptr);
  // A mask element made from a clip path has no mode, which tells it apart from one made from an
  // SVG mask, where the mode is Luminance or Alpha.
  EXPECT_FALSE(m->kind.get_if<doc::ElementKind::Mask>()->mode.has_value());
  // The clipped content comes first and the clip shapes last, gathered in one group named by the
  // clip path's id.
  ASSERT_EQ(m->children.size(), 2u);
  EXPECT_EQ(m->children.back().name, "Holes");
  EXPECT_EQ(m->children.back().children.size(), 2u);
  EXPECT_EQ(m->children.back().children[0].name, "Clip shape");
}

TEST(SvgImport, MasksKeepTheirModeAndRegion) {
  SvgImport whole = import_ok(svg_doc(
      R"~(<mask id="m" maskUnits="userSpaceOnUse"><rect width="100" height="100" fill="white"/></mask>
      <g mask="url(#m)"><rect x="10" y="10" width="10" height="10"/></g>)~"));
  const doc::Element* m = named(whole.element, "Mask group");
  ASSERT_NE(m, nullptr);
  // The snippet sets no mask-type, and luminance is the SVG default.
  EXPECT_EQ(m->kind.get_if<doc::ElementKind::Mask>()->mode, doc::MaskMode::Luminance);
  // Without x, y, width and height an SVG mask region runs from -10% to 110%, here -10 to 110.
  // That holds the whole white rect, so no region is needed and the rect itself is the last child.
  EXPECT_EQ(m->children.back().kind.name(), "Vector");

  SvgImport small = import_ok(svg_doc(
      R"~(<mask id="Fade" x="0" y="0" width="30" height="30" maskUnits="userSpaceOnUse" style="mask-type:alpha">
      <rect width="100" height="100" fill="white"/></mask>
      <g mask="url(#Fade)"><rect x="10" y="10" width="10" height="10"/></g>)~"));
  const doc::Element* outer = named(small.element, "Mask group");
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->kind.get_if<doc::ElementKind::Mask>()->mode, doc::MaskMode::Alpha);
  // The 30 by 30 region is smaller than the 100 by 100 mask rect and so has to cut it. The mask
  // content becomes a mask group of its own, with the region's shape last and no mode, as for a
  // clip path.
  const doc::Element& inner = outer->children.back();
  EXPECT_EQ(inner.name, "Fade");
  EXPECT_FALSE(inner.kind.get_if<doc::ElementKind::Mask>()->mode.has_value());
  EXPECT_EQ(inner.children.back().name, "Mask region");
}

TEST(SvgImport, FailuresAreSentences) {
  auto bad = import("<svg", "x", [] { return text::fonts::Fonts::bundled(); });
  // Must stop the test here, because reading error() while a value is held is undefined.
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("not a readable SVG: ")) << bad.error();

  // A fault inside the conversion (here: the font set cannot be made) is caught at the thread.
  auto fault = import(svg_doc(R"~(<text x="5" y="20" font-family="Inter">Hi</text>)~"), "x",
                      []() -> text::fonts::Fonts { throw std::runtime_error("no fonts"); });
  ASSERT_FALSE(fault.has_value());
  // The caller gets a fixed sentence; the exception's own text, "no fonts", does not come through.
  // An exception that left a std::thread's function would end the whole process.
  EXPECT_EQ(fault.error(), "the SVG could not be converted");
}

TEST(SvgImport, HostileGradientWithManyStops) {
  std::string stops;
  // Offsets climb from 0 to 0.9999 in steps of 0.0001, which the six decimals of std::to_string
  // keep distinct.
  for (int i = 0; i < 10000; ++i) {
    stops += "<stop offset=\"" + std::to_string(i / 10000.0) + "\" stop-color=\"" +
             (i % 2 ? "red" : "blue") + "\"/>";
  }
  // The gradient vector covers 0.001 of the rect's width, 0.1 of 100 units, so filling the rect
  // takes about 1000 repeats. With 10000 stops in each, writing them all out would make about ten
  // million stops.
  SvgImport r = import_ok(
      svg_doc(R"~(<linearGradient id="g" x1="0" x2="0.001" spreadMethod="repeat">)~" + stops +
              R"~(</linearGradient><rect width="100" height="100" fill="url(#g)"/>)~"));
  EXPECT_EQ(r.warnings,
            (std::vector<std::string>{"a repeating gradient with too many repeats was padded"}));
  // The gradient is simplified but not lost: the rect still has its one fill.
  EXPECT_EQ(r.element.fills.size(), 1u);
}

// Every imported tree prints as Blueprint and reads back to the same elements.
TEST(SvgImport, BlueprintRoundTrip) {
  // Between them the bodies cover dashed strokes, a reflected gradient, skewed and even-odd paths,
  // a mask with its own region, a blended group and text with mixed colours.
  const char* bodies[] = {
      R"~(<rect x="10" y="20" width="30" height="40" fill="red" stroke="blue" stroke-width="3" stroke-dasharray="4 2 1" stroke-dashoffset="1" stroke-linecap="round"/>)~",
      R"~(<linearGradient id="g" x1="0" x2="1" spreadMethod="reflect"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue" stop-opacity="0.5"/></linearGradient>
         <circle cx="50" cy="50" r="30" fill="url(#g)" opacity="0.7"/><path d="M10 10 L90 90 L10 90 Z" fill-rule="evenodd" transform="skewX(20)" stroke="black"/>)~",
      R"~(<mask id="m" x="0" y="0" width="30" height="30" maskUnits="userSpaceOnUse"><rect width="100" height="100" fill="white"/></mask>
         <g id="G" mask="url(#m)" style="mix-blend-mode:screen"><rect x="10" y="10" width="10" height="10"/></g>
         <text x="5" y="90" font-family="Inter" font-size="12">Hello</text><text x="5" y="70" font-family="Inter"><tspan fill="red">A</tspan>B</text>)~",
  };
  for (const char* body : bodies) {
    // A canvas that is not square, so width and height taken for each other would not go
    // unnoticed.
    SvgImport r = import_ok(svg_doc(body, R"~(width="120" height="100")~"));
    const std::string text = blueprint(r.element);
    auto back = doc::bl::parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    doc::bl::mark_all_edited(*back);
    ASSERT_EQ(back->roots.size(), 1u);
    // The trees are compared through their printed form: printing what was read back must give the
    // same text, character for character.
    EXPECT_EQ(blueprint(back->roots[0]), text);
  }
}

}  // namespace
}  // namespace pelm::editor::import
