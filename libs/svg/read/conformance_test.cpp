// The reader's tree for what files written by other tools use: CSS transforms and their origin,
// nested viewports, context paints, markers on every shape, paint order with markers, focal
// radii and degenerate paints, namespaces, entities, encodings and embedded SVG images.
#include <gtest/gtest.h>

#include <cmath>

#include "svg/read/reader.h"
#include "svg/tree/dump.h"

namespace pelm::svg {
namespace {

// The default attrs give a 100 by 100 viewport, and the transform-origin cases depend on that
// size. A caller that passes attrs replaces the default instead of adding to it, so it has to
// repeat width and height if it needs them.
std::string wrap(const std::string& body,
                 const std::string& attrs = R"~(width="100" height="100")~") {
  return R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~" +
         attrs + ">" + body + "</svg>";
}

// This scans the flat node array, so it also returns nodes that drawn() would not reach from the
// root. The pointers refer into the tree, which must outlive the result.
template <class T>
std::vector<const T*> all(const Tree& t) {
  std::vector<const T*> out;
  for (const Node& n : t.nodes)
    if (auto* x = std::get_if<T>(&n)) out.push_back(x);
  return out;
}

// Only the paths reachable from the root (marker and use content included, clip content not).
std::vector<const Path*> drawn(const Tree& t) {
  std::vector<const Path*> out;
  std::vector<NodeId> work{t.root};
  // An explicit stack gives a depth-first walk. Nodes that are neither groups nor paths, such as
  // images, are passed over.
  while (!work.empty()) {
    const Node& n = t.node(work.back());
    work.pop_back();
    if (const Group* g = std::get_if<Group>(&n)) {
      // Children are pushed last to first so that they pop first to last. For children A and B, B
      // goes in first and A is visited before it. The tests index the result by position, so it
      // has to stay in paint order.
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) work.push_back(*it);
    } else if (const Path* p = std::get_if<Path>(&n)) {
      out.push_back(p);
    }
  }
  return out;
}

// The matrix maps x to a*x + c*y + e and y to b*x + d*y + f. The translation terms get a looser
// tolerance because they reach tens of units, where float rounding is larger than in the scale and
// rotation terms.
void expect_transform(const Transform& got, const Transform& want) {
  EXPECT_NEAR(got.a, want.a, 1e-4);
  EXPECT_NEAR(got.b, want.b, 1e-4);
  EXPECT_NEAR(got.c, want.c, 1e-4);
  EXPECT_NEAR(got.d, want.d, 1e-4);
  EXPECT_NEAR(got.e, want.e, 1e-3);
  EXPECT_NEAR(got.f, want.f, 1e-3);
}

TEST(Conformance, CssTransformsAndOrigins) {
  struct Case {
    std::string element;
    Transform want;
  };
  // This is both the sine and the cosine of 45 degrees, the angle that 0.125turn and 50grad each
  // stand for.
  const float h = float(std::sqrt(0.5));
  // An origin (ox, oy) wraps the transform in a move there and back, so e = ox - (a*ox + c*oy) and
  // f = oy - (b*ox + d*oy). For rotate(90) about 10 20 that gives e = 10 + 20 = 30 and f = 20 - 10
  // = 10. Keywords and percentages resolve against the viewport, not the 1 by 1 rect: 25% is 25,
  // so scale(2) gives e = 25 - 50 = -25.
  const Case cases[] = {
      {R"~(<rect width="1" height="1" transform="rotate(90)" transform-origin="10 20"/>)~",
       {0, 1, -1, 0, 30, 10}},
      {R"~(<rect width="1" height="1" style="transform: translate(5px, 6px) scale(2)"/>)~",
       {2, 0, 0, 2, 5, 6}},
      // The property replaces the attribute.
      {R"~(<rect width="1" height="1" transform="translate(50 50)" style="transform: none"/>)~",
       {1, 0, 0, 1, 0, 0}},
      {R"~(<rect width="1" height="1" style="transform: rotate(0.125turn)"/>)~", {h, h, -h, h, 0, 0}},
      {R"~(<rect width="1" height="1" style="transform: rotate(50grad); transform-origin: center"/>)~",
       {h, h, -h, h, 50, 50 - 50 * 2 * h}},
      {R"~(<rect width="1" height="1" style="transform: scale(2); transform-origin: right bottom"/>)~",
       {2, 0, 0, 2, -100, -100}},
      {R"~(<rect width="1" height="1" style="transform: scale(2); transform-origin: 25% 10px"/>)~",
       {2, 0, 0, 2, -25, -10}},
      {R"~(<rect width="1" height="1" style="transform: skewX(45deg)"/>)~", {1, 0, 1, 1, 0, 0}},
      // A malformed property is dropped: the attribute holds.
      {R"~(<rect width="1" height="1" transform="scale(3)" style="transform: spin(3)"/>)~",
       {3, 0, 0, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    auto tree = read(wrap(c.element));
    ASSERT_TRUE(tree);
    auto paths = drawn(*tree);
    // The tree is dumped on failure, and the assertion stops the test before paths[0] is read from
    // an empty list.
    ASSERT_EQ(paths.size(), 1u) << dump(*tree);
    expect_transform(paths[0]->abs_transform, c.want);
  }
  // From a style sheet, over the element's attribute.
  auto sheet = read(wrap(R"~(<style>.s { transform: translateX(7px) }</style>)~"
                         R"~(<rect class="s" width="1" height="1" transform="scale(9)"/>)~"));
  ASSERT_TRUE(sheet);
  // Had the attribute been combined with the sheet's value, a and d would be 9 here instead of 1.
  expect_transform(drawn(*sheet)[0]->abs_transform, {1, 0, 0, 1, 7, 0});
}

TEST(Conformance, NestedViewportsKeepTheirTransformAndPlace) {
  // A transform on a nested svg places its viewport; an svg drawn by a use keeps its x and y.
  auto tree = read(wrap(
      R"~(<svg x="10" y="0" width="20" height="20" viewBox="0 0 10 10" transform="translate(0 5)"><rect width="1" height="1"/></svg>)~"
      R"~(<defs><svg id="v" x="3" y="4" width="10" height="10"><rect width="1" height="1"/></svg></defs><use href="#v" x="20" y="30"/>)~"));
  ASSERT_TRUE(tree);
  auto paths = drawn(*tree);
  ASSERT_EQ(paths.size(), 2u) << dump(*tree);
  // The viewBox of 10 units over a width of 20 gives the scale of 2, and x gives the 10. The
  // element's own translate applies outside that scale, so f is 5; applied inside it, f would be
  // 10.
  expect_transform(paths[0]->abs_transform, {2, 0, 0, 2, 10, 5});
  // The use's position and the svg's own x and y add up: 20 + 3 and 30 + 4. Without a viewBox the
  // scale stays 1.
  expect_transform(paths[1]->abs_transform, {1, 0, 0, 1, 23, 34});
}

TEST(Conformance, ContextPaintsComeFromTheMarkedShapeAndTheUse) {
  auto tree = read(wrap(
      R"~(<marker id="m" markerWidth="4" markerHeight="4" overflow="visible"><rect width="2" height="2" fill="context-stroke" stroke="context-fill"/></marker>)~"
      R"~(<path d="M10 10 L50 10" fill="#00ff00" stroke="#0000ff" marker-end="url(#m)"/>)~"
      R"~(<g id="c"><rect width="2" height="2" fill="context-fill" fill-opacity="0.5"/></g>)~"
      R"~(<use href="#c" fill="#ff0000"/>)~"));
  ASSERT_TRUE(tree);
  auto paths = drawn(*tree);
  // In paint order these are the marked line, the marker's rect, the rect in the group drawn
  // directly, and the copy of it drawn by the use.
  ASSERT_EQ(paths.size(), 4u) << dump(*tree);
  // The marker's rect: the path's stroke as fill, its fill as stroke.
  ASSERT_TRUE(paths[1]->fill && paths[1]->stroke);
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0, 0, 255}));
  EXPECT_EQ(std::get<Color>(paths[1]->stroke->paint), (Color{0, 255, 0}));
  // Outside any context element, context-fill paints nothing.
  EXPECT_FALSE(paths[2]->fill);
  ASSERT_TRUE(paths[3]->fill);
  // The copy takes its colour from the use's fill, while the opacity checked next comes from the
  // rect's own fill-opacity.
  EXPECT_EQ(std::get<Color>(paths[3]->fill->paint), (Color{255, 0, 0}));
  EXPECT_FLOAT_EQ(paths[3]->fill->opacity, 0.5f);
}

// The number of marker instances drawn (each is a group holding one rect here).
size_t marker_count(const Tree& t) {
  // One is taken off for the marked shape itself. This holds only while the shape yields a single
  // path: with nothing drawn, the unsigned subtraction would wrap to a huge count.
  return drawn(t).size() - 1;
}

TEST(Conformance, MarkersOnEveryShapeAndAtArcVertices) {
  const std::string m =
      R"~(<marker id="m" markerWidth="2" markerHeight="2"><rect width="1" height="1"/></marker>)~";
  struct Case {
    std::string shape;
    size_t markers;
  };
  // A plain rect has its start vertex, three mid corners, and an end where the closing segment
  // returns to the start. The rounded rect has four edges and four arcs, whose eight ends are all
  // mid vertices before the zero-length close, so all three properties together give 1 + 8 + 1 =
  // 10.
  const Case cases[] = {
      {R"~(<rect width="10" height="10" marker-mid="url(#m)"/>)~", 3},
      {R"~(<rect width="10" height="10" marker-start="url(#m)" marker-end="url(#m)"/>)~", 2},
      {R"~(<ellipse rx="5" ry="3" cx="10" cy="10" marker-start="url(#m)"/>)~", 1},
      // Four arcs and a closing segment of no length: the four arc ends are mid vertices.
      {R"~(<circle r="5" cx="10" cy="10" marker-mid="url(#m)"/>)~", 4},
      {R"~(<rect width="10" height="10" rx="2" marker-start="url(#m)" marker-mid="url(#m)" marker-end="url(#m)"/>)~", 10},
      // One mid marker at the arc's end, none where the arc's cubic pieces meet.
      {R"~(<path d="M10 50 A40 40 0 1 1 90 50 L90 90" marker-mid="url(#m)"/>)~", 1},
      {R"~(<path d="M10 50 a5 5 0 0 1 10 0 a5 5 0 0 1 10 0" marker-mid="url(#m)"/>)~", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    auto tree = read(wrap(m + c.shape));
    ASSERT_TRUE(tree);
    EXPECT_EQ(marker_count(*tree), c.markers) << dump(*tree);
  }
  // The shorthand property sets all three.
  auto shorthand = read(wrap(m + R"~(<style>path { marker: url(#m) }</style><path d="M0 0 L5 5 L10 0"/>)~"));
  ASSERT_TRUE(shorthand);
  // The three vertices give one start, one mid and one end marker.
  EXPECT_EQ(marker_count(*shorthand), 3u);
  // As an attribute, `marker` is not a presentation attribute.
  auto attr = read(wrap(m + R"~(<path d="M0 0 L5 5 L10 0" marker="url(#m)"/>)~"));
  ASSERT_TRUE(attr);
  EXPECT_EQ(marker_count(*attr), 0u);
}

TEST(Conformance, PaintOrderPlacesTheMarkers) {
  const std::string m =
      R"~(<marker id="m" markerWidth="2" markerHeight="2"><rect width="1" height="1" fill="#ff0000"/></marker>)~";
  struct Case {
    const char* order;
    std::vector<std::string> layers;  // drawn paths in order: fill, stroke, both or marker
  };
  // Colours tell the layers apart: the marker's rect is red, the shape's fill green and its stroke
  // blue. The red test has to come first, since the marker's rect has only a fill and would
  // otherwise be labelled "fill".
  auto layer = [](const Path* p) -> std::string {
    if (p->fill && std::get_if<Color>(&p->fill->paint) &&
        std::get<Color>(p->fill->paint) == (Color{255, 0, 0}))
      return "marker";
    // paint_order matters only for a path that carries both paints. When markers fall between fill
    // and stroke, the shape arrives as two paths with one paint each.
    if (p->fill && p->stroke) return p->paint_order == PaintOrder::StrokeAndFill ? "stroke+fill" : "fill+stroke";
    return p->fill ? "fill" : "stroke";
  };
  // Layers left out of the list follow in the normal order of fill, stroke, markers. So "fill
  // markers" puts the stroke last and splits the shape around its marker, while "stroke" keeps
  // fill and stroke together on one path.
  const Case cases[] = {
      {"normal", {"fill+stroke", "marker"}},
      {"markers", {"marker", "fill+stroke"}},
      {"stroke", {"stroke+fill", "marker"}},
      {"fill markers", {"fill", "marker", "stroke"}},
      {"stroke markers", {"stroke", "marker", "fill"}},
      {"markers stroke fill", {"marker", "stroke+fill"}},
      // Invalid lists are the normal order.
      {"stroke bogus", {"fill+stroke", "marker"}},
      {"fill fill", {"fill+stroke", "marker"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    auto tree = read(wrap(m + R"~(<path d="M10 10 L50 10 L50 50" fill="#00ff00" stroke="#0000ff" marker-start="url(#m)" paint-order=")~" +
                          c.order + "\"/>"));
    ASSERT_TRUE(tree);
    std::vector<std::string> got;
    for (const Path* p : drawn(*tree)) got.push_back(layer(p));
    // Comparing whole vectors checks the number of layers as well as their order. Only
    // marker-start is set, so one marker is expected although the path has three vertices.
    EXPECT_EQ(got, c.layers) << dump(*tree);
  }
}

TEST(Conformance, RadialFocalRadiusAndDegeneratePaints) {
  auto tree = read(wrap(
      R"~(<radialGradient id="f" fr="0.25"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></radialGradient>)~"
      R"~(<radialGradient id="z" r="0"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#102030" stop-opacity="0.5"/></radialGradient>)~"
      R"~(<linearGradient id="e"/>)~"
      R"~(<rect width="10" height="10" fill="url(#f)"/>)~"
      R"~(<rect width="10" height="10" fill="url(#z)"/>)~"
      R"~(<rect width="10" height="10" fill="url(#e) #00ff00"/>)~"
      R"~(<rect width="10" height="10" fill="url(#e)"/>)~"
      R"~(<rect width="10" height="10" fill="url(#nowhere) currentColor" color="#ff0000"/>)~"
      R"~(<rect width="10" height="10" fill="url(#nowhere)"/>)~"));
  ASSERT_TRUE(tree);
  auto paths = drawn(*tree);
  // A rect whose paint resolves to nothing still yields a path with no fill, so all six are
  // present and each index matches the order of the rects above.
  ASSERT_EQ(paths.size(), 6u);
  const auto* rg = std::get_if<RadialGradient>(&paths[0]->fill->paint);
  ASSERT_NE(rg, nullptr);
  // The value is kept as written, not scaled to the 10 unit rect.
  EXPECT_FLOAT_EQ(rg->fr, 0.25f);
  // A zero radius: the last stop's colour, with its opacity.
  ASSERT_TRUE(paths[1]->fill);
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0x10, 0x20, 0x30}));
  EXPECT_FLOAT_EQ(paths[1]->fill->opacity, 0.5f);
  // No stops: the fallback colour when there is one, else nothing; so for a missing server.
  ASSERT_TRUE(paths[2]->fill);
  EXPECT_EQ(std::get<Color>(paths[2]->fill->paint), (Color{0, 255, 0}));
  EXPECT_FALSE(paths[3]->fill);
  ASSERT_TRUE(paths[4]->fill);
  EXPECT_EQ(std::get<Color>(paths[4]->fill->paint), (Color{255, 0, 0}));
  EXPECT_FALSE(paths[5]->fill);
}

TEST(Conformance, OnlyStyleSheetsSetBlendingAndIsolation) {
  auto tree = read(wrap(
      R"~(<g mix-blend-mode="multiply" isolation="isolate"><rect width="1" height="1"/></g>)~"
      R"~(<g style="mix-blend-mode: multiply; isolation: isolate"><rect width="1" height="1"/></g>)~"));
  ASSERT_TRUE(tree);
  std::vector<const Group*> groups;
  // Either property is enough to count a group, so a single match shows that the first group took
  // neither of its attributes. Groups with no such effect are filtered out.
  for (const Group* g : all<Group>(*tree))
    if (g->blend_mode != BlendMode::Normal || g->isolate) groups.push_back(g);
  ASSERT_EQ(groups.size(), 1u) << dump(*tree);
  EXPECT_EQ(groups[0]->blend_mode, BlendMode::Multiply);
  EXPECT_TRUE(groups[0]->isolate);
}

TEST(Conformance, CommentsInsideStyles) {
  auto tree = read(wrap(
      R"~(<style>rect { fill: /* a */ #00ff00 /* b */ }</style>)~"
      R"~(<rect width="1" height="1"/><circle r="1" style="fill:/*x*/#0000ff;/* stroke: red; */stroke-width:3"/>)~"));
  ASSERT_TRUE(tree);
  auto paths = drawn(*tree);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(std::get<Color>(paths[0]->fill->paint), (Color{0, 255, 0}));
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0, 0, 255}));
  // The stroke declaration sits inside a comment, and the stroke-width after it does not create a
  // stroke by itself. The semicolon within that comment must not end a declaration either.
  EXPECT_FALSE(paths[1]->stroke);
}

TEST(Conformance, EllipseRadiiFollowAuto) {
  struct Case {
    const char* attrs;
    float width, height;
  };
  // The sizes are diameters. A radius that is missing, auto, negative or unparsable takes the
  // other radius: rx="-4" ry="2" becomes 2 and 2, so 4 by 4. An explicit zero is not treated as
  // auto and turns the shape off.
  const Case cases[] = {{R"~(rx="auto" ry="3")~", 6, 6},
                        {R"~(rx="4")~", 8, 8},
                        {R"~(rx="-4" ry="2")~", 4, 4},
                        {R"~(rx="5" ry="bad")~", 10, 10},
                        {R"~(rx="0" ry="2")~", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    auto tree = read(wrap(std::string("<ellipse cx=\"50\" cy=\"50\" ") + c.attrs + "/>"));
    ASSERT_TRUE(tree);
    auto paths = drawn(*tree);
    // A zero width in the table stands for no path at all, so there are no bounds to compare.
    if (c.width == 0) {
      EXPECT_TRUE(paths.empty());
      continue;
    }
    ASSERT_EQ(paths.size(), 1u);
    const auto b = paths[0]->data.bounds();
    ASSERT_TRUE(b);
    EXPECT_NEAR(b->width, c.width, 1e-4);
    EXPECT_NEAR(b->height, c.height, 1e-4);
  }
}

TEST(Conformance, ElementsOutsideTheSvgNamespaceAreNotDrawn) {
  auto tree = read(
      R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:o="urn:other" xmlns:s="http://www.w3.org/2000/svg" width="10" height="10">)~"
      R"~(<rect width="1" height="1"/><o:rect width="1" height="1"/><s:rect width="2" height="2"/>)~"
      R"~(<g xmlns="urn:other"><rect width="1" height="1"/><s:circle r="1"/></g><o:g><rect width="1" height="1"/></o:g></svg>)~");
  ASSERT_TRUE(tree);
  // The two are the plain rect and s:rect, whose prefix is bound to the SVG namespace. A foreign
  // parent hides its whole subtree: neither s:circle nor the rect inside o:g is drawn, although
  // both are SVG elements themselves.
  EXPECT_EQ(drawn(*tree).size(), 2u) << dump(*tree);
  // A root outside the namespace is not an SVG; a file that declares none is read as one.
  auto foreign = read(R"~(<svg xmlns="urn:other" width="10" height="10"/>)~");
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "the root element is not <svg>");
  auto bare = read(R"~(<svg width="10" height="10"><rect width="1" height="1"/></svg>)~");
  ASSERT_TRUE(bare);
  EXPECT_EQ(drawn(*bare).size(), 1u);
}

TEST(Conformance, EntitiesEncodingsAndRootConditions) {
  // The declaration must precede the root, so it goes in front of the wrapped document. Entity r
  // refers to entity c inside an attribute value, so expansion has to nest, and the second copy is
  // checked to show that it repeats.
  auto entities = read(
      R"~(<!DOCTYPE svg [<!ENTITY c "#00ff00"><!ENTITY r '<rect width="1" height="1" fill="&c;"/>'>]>)~" +
      wrap("&r;&r;"));
  ASSERT_TRUE(entities) << entities.error().message;
  auto paths = drawn(*entities);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0, 255, 0}));

  // The byte e9 is one Latin-1 character and becomes the two UTF-8 bytes c3 a9 in the tree. The
  // letter between the escapes must not be a hex digit, or the compiler would read it as part of
  // the escape.
  auto latin = read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                    wrap("<rect id=\"\xe9t\xe9\" width=\"1\" height=\"1\"/>"));
  ASSERT_TRUE(latin);
  EXPECT_EQ(drawn(*latin)[0]->id, "\xc3\xa9t\xc3\xa9");
  auto refused = read("<?xml version=\"1.0\" encoding=\"Big5\"?>" + wrap(""));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the SVG's text encoding \"Big5\" is not supported");

  // The reader's language is more specific than the file's: "fr" accepts fr-CA. The condition sits
  // on the root, and when it fails the read still succeeds but the tree draws nothing.
  Options fr;
  fr.language = "fr-CA";
  for (const char* lang : {"de", "fr"}) {
    SCOPED_TRACE(lang);
    auto t = read(wrap(R"~(<rect width="1" height="1"/>)~",
                       std::string(R"~(width="10" height="10" systemLanguage=")~") + lang + "\""),
                  fr);
    ASSERT_TRUE(t);
    EXPECT_EQ(drawn(*t).size(), std::string(lang) == "fr" ? 1u : 0u);
  }
}

TEST(Conformance, EmbeddedSvgImagesAreMarked) {
  auto tree = read(wrap(
      R"~(<image id="inner" width="10" height="10" href="data:image/svg+xml;utf8,%3Csvg%20xmlns='http://www.w3.org/2000/svg'/%3E"/>)~"
      R"~(<image href="data:image/svg+xml;base64,PHN2Zy8+"/>)~"));
  ASSERT_TRUE(tree);
  // drawn() returns paths only, so the images are collected by type.
  auto images = all<Image>(*tree);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->kind, ImageKind::Svg);
  EXPECT_EQ(images[0]->id, "inner");
  // Both null data and an empty buffer pass, and the null test comes first so that a null pointer
  // is not dereferenced.
  EXPECT_FALSE(images[0]->data && !images[0]->data->empty());
}

}  // namespace
}  // namespace pelm::svg
