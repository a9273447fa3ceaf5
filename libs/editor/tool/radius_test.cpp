#include "editor/tool/radius.h"

#include <gtest/gtest.h>

#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::radius {
namespace {

using doc::Id;
using geom::Pt;
namespace lt = doc::layout::testing;

CornerHandles box(double r, double w = 200, double h = 100) {
  CornerHandles c;
  c.radii = {r, r, r, r};
  c.width = w;
  c.height = h;
  return c;
}

TEST(CornerHandles, Placement) {
  struct Case {
    const char* what;
    double radius, zoom;
    double inset;
  };
  const Case cases[] = {
      {"radius 0: 10 pixels inside", 0, 1, 10},
      {"radius 20", 20, 1, 20},
      {"radius 500 stops at half the short side", 500, 1, 50},
      {"a negative radius counts as 0", -4, 1, 10},
      {"a radius that is not finite counts as 0", NAN, 1, 10},
      {"10 pixels at zoom 2 are 5 units", 0, 2, 5},
      {"zoom 0 counts as 1", 0, 0, 10},
  };
  for (const Case& c : cases) {
    const auto pts = points(box(c.radius), c.zoom);
    ASSERT_TRUE(pts) << c.what;
    EXPECT_EQ((*pts)[0], (Pt{c.inset, c.inset})) << c.what;
    EXPECT_EQ((*pts)[1], (Pt{200 - c.inset, c.inset})) << c.what;
    EXPECT_EQ((*pts)[2], (Pt{200 - c.inset, 100 - c.inset})) << c.what;
    EXPECT_EQ((*pts)[3], (Pt{c.inset, 100 - c.inset})) << c.what;
  }
  // 50 × 25 screen pixels at zoom 0.25: no handles; a scaled element counts its screen size.
  EXPECT_FALSE(points(box(0), 0.25));
  CornerHandles scaled = box(0, 100, 30);
  scaled.transform = {2, 0, 0, 2, 0, 0};
  EXPECT_TRUE(points(scaled, 1));
  EXPECT_FALSE(points(box(0, 100, 30), 1));
  // The inset is 10 pixels on the more compressed axis.
  CornerHandles squeezed = box(0);
  squeezed.transform = {1, 0, 0, 0.5, 0, 0};
  EXPECT_EQ(local_point(squeezed, Corner::TopLeft, 1), (Pt{20, 20}));
}

TEST(CornerHandles, PressesReachSevenPixels) {
  const CornerHandles c = box(0);
  // At zoom 2 the top-left handle stands at (5, 5); 3.5 units are 7 pixels.
  EXPECT_EQ(hit(c, 5 + 3.5, 5, 2), Corner::TopLeft);
  EXPECT_EQ(hit(c, 5 + 3.6, 5, 2), std::nullopt);
  EXPECT_EQ(hit(c, 195, 95, 2), Corner::BottomRight);
  // Handles that stand together: the first corner on a tie.
  EXPECT_EQ(hit(box(500, 100, 100), 50, 50, 1), Corner::TopLeft);
}

struct Page {
  tool::testing::Harness h;
  explicit Page(doc::Document d) : h(std::move(d)) {}
};

// Rect 2 with a uniform radius of 6, rect 3 with radii 4, 8, 12, 16, a group, an ellipse, a text
// and rect 7 without a radius.
doc::Document radius_page() {
  doc::Element per = lt::rect(3, 200, 100, std::pair{300.0, 0.0});
  per.radius = doc::CornerRadius{doc::Radii{doc::Radii::PerCorner{
      {doc::Bound<double>{4, std::nullopt}, {8, std::nullopt}, {12, std::nullopt}, {16, std::nullopt}}}}};
  doc::Element uni = lt::rect(2, 200, 100, std::pair{0.0, 0.0});
  uni.radius = doc::CornerRadius{doc::Radii{doc::Radii::Uniform{{6, std::nullopt}}}};
  return lt::page_of({std::move(uni), std::move(per), lt::make(4, doc::ElementKind::Group{}, std::nullopt),
                      lt::make(5, doc::ElementKind::Circle{}, lt::fixed(200, 200), std::pair{0.0, 300.0}),
                      lt::text(6, "Text"), lt::rect(7, 200, 100, std::pair{0.0, 600.0})});
}

TEST(CornerHandles, WhichSelectionsHaveThem) {
  Page p(radius_page());
  session::Session& s = p.h.s();
  struct Case {
    const char* what;
    std::vector<Id> selected;
    bool has;
  };
  const Case cases[] = {
      {"a rectangle", {Id{2}}, true},   {"a group", {Id{4}}, false},
      {"an ellipse", {Id{5}}, false},   {"a text", {Id{6}}, false},
      {"two rectangles", {Id{2}, Id{7}}, false},
  };
  for (const Case& c : cases) {
    p.h.select(c.selected);
    EXPECT_EQ(of_session(s, 1).has_value(), c.has) << c.what;
  }
  p.h.select({Id{3}});
  const auto per = of_session(s, 1);
  ASSERT_TRUE(per);
  EXPECT_EQ(per->radii, (std::array<double, 4>{4, 8, 12, 16}));
  p.h.select({Id{7}});
  EXPECT_EQ(of_session(s, 1)->radii, (std::array<double, 4>{0, 0, 0, 0}));  // no radius set
  // During a move drag there are none.
  p.h.down(100, 650);
  p.h.move(140, 650);
  EXPECT_EQ(s.gesture.kind, session::GestureKind::Dragging);
  EXPECT_FALSE(of_session(s, 1));
  EXPECT_FALSE(p.h.overlay.corner_handles);
  p.h.up(140, 650);
  EXPECT_TRUE(s.overlay(1).corner_handles);
}

TEST(CornerHandles, DraggingARadius) {
  Page p(radius_page());
  session::Session& s = p.h.s();
  p.h.select({Id{2}});
  // The top-left handle of the uniform radius 6 stands at (10, 10); dragging inwards along the
  // diagonal by (d, d) adds d.
  p.h.down(10, 10);
  EXPECT_EQ(s.gesture.kind, session::GestureKind::Pressed);
  p.h.move(30, 30);
  EXPECT_EQ(s.gesture.kind, session::GestureKind::CornerRadius);
  EXPECT_EQ(p.h.overlay.radius_label->text, "Radius 26");
  p.h.move(500, 500);  // stops at half the shorter side
  EXPECT_EQ(p.h.overlay.radius_label->text, "Radius 50");
  p.h.move(-100, -100);  // and at 0
  EXPECT_EQ(p.h.overlay.radius_label->text, "Radius 0");
  p.h.move(20, 20);
  p.h.up(20, 20);
  EXPECT_EQ(p.h.entries(), 1u);
  EXPECT_EQ(s.journal.undo_stack.back().label, "Set radius");
  const doc::Element& el = *s.live(Id{2});
  EXPECT_EQ(el.radius->radii.get_if<doc::Radii::Uniform>()->radius.value, 16);

  // Per-corner radii keep their other corners; Escape puts the press state back.
  p.h.select({Id{3}});
  const std::string before = p.h.print();
  p.h.down(310, 10);  // the top-left handle at radius 4 stands 10 inside
  p.h.move(330, 30);
  ASSERT_EQ(s.gesture.kind, session::GestureKind::CornerRadius);
  p.h.escape();
  EXPECT_EQ(p.h.print(), before);
  p.h.down(310, 10);
  p.h.move(330, 30);
  p.h.up(330, 30);
  const auto& corners = s.live(Id{3})->radius->radii.get_if<doc::Radii::PerCorner>()->corners;
  EXPECT_EQ(corners[0].value, 24);
  EXPECT_EQ(corners[1].value, 8);
  EXPECT_EQ(corners[3].value, 16);
}

}  // namespace
}  // namespace pelm::editor::radius
