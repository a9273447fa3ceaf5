/*
 * Checks the boxes the SVG export works out for elements, the rectangles that anchors resolve to,
 * and how tokens from a style file become numbers. Elements are built in memory and put on a page,
 * a Source is created from that page, and the tests compare extents, anchor rectangles or exported
 * text with fixed values. The bounds cases change one element step by step, so a case inherits
 * what earlier cases in its block have set. The token test also needs a style file on disk before
 * its Source is created.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/svg/svg_testing.h"

namespace pelm::exporter::svg {
namespace {

using namespace testing;
using K = doc::ElementKind;
namespace fs = std::filesystem;

constexpr doc::Color RED{255, 0, 0, 255};

// With no miter given the field stays unset, and the cases below then expect a reach of four times
// the width.
doc::StrokeLayer stroke(double width, std::optional<double> miter = std::nullopt) {
  doc::StrokeLayer s;
  s.paint = doc::Paint::Solid{doc::ColorSpec::Hex{RED}, std::nullopt};
  s.width = doc::StrokeWidth::Uniform{doc::Bound<double>{width}};
  s.miter = miter;
  return s;
}

// Sigma is half the blur, so a blur of 0.22 means sigma 0.11.
doc::Effect shadow(double blur) {
  doc::EffectParams p;
  p.blur = blur;
  return doc::Effect::Shadow{p};
}

// Bounds of the first top-level element of the page, in page coordinates.
std::optional<Box> measure(doc::Element root) {
  // The page holds exactly one root, which is what front() relies on.
  Source s = Source::create(page({std::move(root)}), std::nullopt);
  return root_extents(s).front().second;
}

TEST(SvgBoundsTest, ElementBounds) {
  struct Case {
    const char* what;
    doc::Element element;
    std::optional<Box> want;
  };
  // Cases hold copies of their elements, so changing f, r or m after a push_back leaves the
  // earlier cases alone.
  std::vector<Case> cases;
  {
    doc::Element f = el(1, K::Frame{}, 0, 0, 100, 100);
    cases.push_back({"unpainted frame without children", f, std::nullopt});
    doc::Element c = el(2, K::Rect{}, 10, 10, 20, 20);
    c.fills.push_back(solid(RED));
    f.children.push_back(c);
    cases.push_back({"unpainted frame with a painted child", f, Box{10, 10, 30, 30}});
    // The child now spans x 80 to 100 and y −10 to 10; clipping to the frame's 0 to 100 cuts off
    // the upper half.
    f.children[0].position = doc::Position{doc::Coord::Value{80}, doc::Coord::Value{-10}};
    f.flags.clip = true;
    cases.push_back({"clipping frame keeps the part inside", f, Box{80, 0, 100, 10}});
    // The clip flag is still set. The child spans x −10 to 10, so the cut leaves x 0 to 0: a box
    // of zero width, which is still a box and not nullopt.
    f.size = doc::Size{doc::Dim::Fixed{0}, doc::Dim::Fixed{100}, std::nullopt};
    f.children[0].position = doc::Position{doc::Coord::Value{-10}, doc::Coord::Value{10}};
    cases.push_back({"clipping frame of width 0", f, Box{0, 10, 0, 30}});
  }
  {
    doc::Element r = el(1, K::Rect{}, 0, 0, 10, 10);
    // Width 2 reaches 2 × 4 = 8 on every side; with miter 1 below it is 2 × 1.5 = 3.
    r.strokes.push_back(stroke(2));
    cases.push_back({"2-unit stroke reaches 4x", r, Box{-8, -8, 18, 18}});
    r.strokes[0].miter = 1;
    cases.push_back({"miter 1 reaches 1.5x", r, Box{-3, -3, 13, 13}});
    r.strokes[0].off = true;
    cases.push_back({"strokes that are off do not paint", r, std::nullopt});
  }
  {
    doc::Element r = el(1, K::Rect{}, 0, 0, 10, 10);
    r.fills.push_back(solid(RED));
    r.effects.push_back(shadow(0.2));  // sigma 0.1: no blur reach
    cases.push_back({"shadow sigma 0.1", r, Box{-2, -2, 12, 12}});
    // The blur adds 2 to the 2 units that the shadow above reaches without any blur, which makes
    // 4.
    r.effects[0] = shadow(0.22);  // sigma 0.11: ceil(0.33) + 1
    cases.push_back({"shadow sigma 0.11", r, Box{-4, -4, 14, 14}});
    r.opacity = doc::Bound<double>{0};
    cases.push_back({"opacity 0", r, std::nullopt});
  }
  {
    doc::Element b = el(1, K::Boolean{doc::BoolOp::Union}, 0, 0, 100, 100);
    // This child has no paint of its own, yet its outline from 10 to 20 counts. The expected box
    // lies 6 beyond it on each side; the hidden sibling would have stretched it past 90.
    b.children.push_back(el(2, K::Rect{}, 10, 10, 10, 10));
    doc::Element hidden = el(3, K::Rect{}, 50, 50, 40, 40);
    hidden.flags.hidden = true;
    b.children.push_back(hidden);
    b.strokes.push_back(stroke(1));
    cases.push_back({"boolean from outlines, hidden excluded, widened by its reach", b, Box{4, 4, 26, 26}});
  }
  {
    doc::Element m = el(1, K::Mask{doc::MaskMode::Alpha}, 0, 0, 100, 100);
    doc::Element content = el(2, K::Rect{}, 0, 0, 10, 10);
    content.fills.push_back(solid(RED));
    doc::Element mask = el(3, K::Rect{}, 20, 0, 10, 10);
    mask.fills.push_back(solid(RED));
    // Both children are painted and the expected box is their overlap: none for x 0 to 10 against
    // 20 to 30, then 5 to 10 once the second child moves to (5, 5).
    m.children = {content, mask};
    cases.push_back({"mask apart from its content", m, std::nullopt});
    m.children[1].position = doc::Position{doc::Coord::Value{5}, doc::Coord::Value{5}};
    cases.push_back({"mask over its content", m, Box{5, 5, 10, 10}});
  }
  {
    doc::Element line = el(1, K::Line{doc::LineSpec{doc::LineSpec::Vector{100, 0.0}}}, 0, 50, 100, 0);
    cases.push_back({"a line without strokes reaches 6", line, Box{-6, 44, 106, 56}});
  }
  for (const Case& c : cases) EXPECT_EQ(measure(c.element), c.want) << c.what;
}

TEST(SvgBoundsTest, AnchorsFindTheFirstElementOfAName) {
  doc::Element a = el(1, K::Rect{}, 10, 20, 30, 40);
  a.name = "card";
  // The handle is stored with its marks, while the targets below ask for plain "hero".
  a.rare.mut().handle = std::string("##hero");
  doc::Element b = el(2, K::Rect{}, 100, 0, 5, 5);
  b.name = "card";
  Source s = Source::create(page({a, b}), std::nullopt);
  W w(s, s.layout, {}, 1, 1);
  struct Case {
    doc::Target target;
    std::optional<geom::AnchorRect> want;
  };
  const Case cases[] = {
      {doc::Target::Name{"card"}, geom::AnchorRect{10, 20, 30, 40}},
      {doc::Target::Handle{"hero"}, geom::AnchorRect{10, 20, 30, 40}},
      {doc::Target::Word{"hero"}, geom::AnchorRect{10, 20, 30, 40}},
      {doc::Target::Word{"card"}, geom::AnchorRect{10, 20, 30, 40}},
      {doc::Target::Id{doc::Id{2}}, geom::AnchorRect{100, 0, 5, 5}},
      {doc::Target::Name{"none"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(w.anchor_rect(c.target, 0, 0), c.want);
  // The last two arguments are an origin that is subtracted from the position: 100 − 100 = 0 and 0
  // − 10 = −10. The size stays as it is.
  EXPECT_EQ(w.anchor_rect(doc::Target::Id{doc::Id{2}}, 100, 10), (geom::AnchorRect{0, -10, 5, 5}));
}

TEST(SvgBoundsTest, TokensResolveThroughTheStyles) {
  // The process id in the name keeps test runs in parallel from sharing a directory.
  const fs::path base = fs::temp_directory_path() / ("svg_tokens_" + std::to_string(::getpid()));
  fs::create_directories(base / "Styles");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before Source::create needs it.
  std::ofstream(base / "Styles" / "default.ds") << "ds:v1\nspacing.half: 0.5\nspacing.big: 1200\ncolor.c: #112233\n";
  doc::Element r = el(1, K::Frame{}, 0, 0, 10, 10);
  // NaN stands for "no number given", so the value has to come from the token.
  r.opacity = doc::bound(std::nan(""), "spacing.half");
  r.fills.push_back(solid(RED));
  r.radius = doc::CornerRadius{doc::Radii::Uniform{doc::bound(std::nan(""), "nope")}, 0.0};
  doc::FillLayer img;
  // This token names a color, so it can't give a number and the opacity falls back to 1 with a
  // warning.
  img.paint = doc::Paint::Image{doc::ImageFill{.src = "x.png", .opacity_token = "color.c"}};
  doc::Element t = el(2, K::Text{doc::TextStyle{.content = "Hi"}}, 0, 0, 10, 10);
  t.kind.get_if<K::Text>()->style->size = doc::Bound<double>{12, "spacing.half"};
  t.kind.get_if<K::Text>()->style->weight = doc::Weight::Named{"$spacing.big"};
  r.children.push_back(t);
  Source s = Source::create(page({r}), base);
  auto d = export_checked(s, ExportTarget::Element{doc::Id{1}});
  ASSERT_TRUE(d);
  EXPECT_NE(d->text.find("<g data-id=\"0000000000000001\" opacity=\"0.5\">"), std::string::npos) << d->text;
  EXPECT_TRUE(std::find(d->warnings.begin(), d->warnings.end(), "unresolved number token $nope: ignored") !=
              d->warnings.end());
  // The radius was built with smoothing 0.0, so this warning must not appear.
  EXPECT_TRUE(std::find(d->warnings.begin(), d->warnings.end(),
                        "corner smoothing (smooth(N)) approximated with circular arcs") == d->warnings.end());

  W w(s, s.layout, {}, 10, 10);
  const auto scope = std::make_shared<const doc::ds::DsScope>();
  EXPECT_DOUBLE_EQ(w.image_opacity(img.paint.get_if<doc::Paint::Image>()->fill, scope), 1);
  EXPECT_TRUE(w.warnings.contains("unresolved image opacity token $color.c: using 1"));
  const doc::Element& text = s.doc.roots[0].children[0];
  const auto laid = w.text_layout(text, *text.kind.get_if<K::Text>()->style, scope, 10, 10);
  EXPECT_EQ(laid, w.text_layout(text, *text.kind.get_if<K::Text>()->style, scope, 10, 10));
  EXPECT_DOUBLE_EQ(laid->spec.size, 12) << "a number beside a token wins";
  EXPECT_EQ(laid->spec.weight, 1000) << "a weight token of 1200 is clamped";
  fs::remove_all(base);
}

}  // namespace
}  // namespace pelm::exporter::svg
