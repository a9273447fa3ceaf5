/*
 * Tests the distance lines first on plain boxes and then through a session. The table passes pairs
 * of boxes to measure and compares lines, labels and extensions exactly, including their order.
 * The session test sets selection, hover and pointer directly on a harness page and checks which
 * subject and reference of_session picks, or that it picks none. It ends with the session's
 * overlay, where a measurement replaces some of the usual marks.
 */
#include "editor/tool/measure.h"

#include <gtest/gtest.h>

#include "editor/tool/testing/harness.h"
#include "editor/tool/testing/pages.h"

namespace pelm::editor::measure {
namespace {

using doc::Id;
using geom::Pt;
using session::MeasureLine;

TEST(Measure, Table) {
  using Ext = std::array<Pt, 2>;
  struct Case {
    const char* what;
    Box a, b;
    std::vector<MeasureLine> lines;
    std::vector<Ext> extensions;
  };
  // Boxes are corners (x0, y0, x1, y1). Lines between separate boxes start at the subject, so with
  // the reference on the left the first line goes from 60 back to 50. In the case of equal left
  // edges, the start edges and both vertical pairs have length 0, which leaves the single line of
  // 30.5.
  const Case cases[] = {
      {"apart, overlapping across", {0, 0, 50, 20}, {60, 0, 100, 20}, {{{50, 10}, {60, 10}, "10"}}, {}},
      {"apart on both axes, with extension lines",
       {0, 0, 50, 20},
       {60, 40, 100, 80},
       {{{50, 10}, {60, 10}, "10"}, {{25, 20}, {25, 40}, "20"}},
       {{Pt{60, 10}, Pt{60, 40}}, {Pt{25, 40}, Pt{60, 40}}}},
      {"the reference to the left and above",
       {60, 40, 100, 80},
       {0, 0, 50, 20},
       {{{60, 60}, {50, 60}, "10"}, {{80, 40}, {80, 20}, "20"}},
       {{Pt{50, 60}, Pt{50, 20}}, {Pt{80, 20}, Pt{50, 20}}}},
      {"inside the parent",
       {10, 20, 40, 50},
       {0, 0, 100, 100},
       {{{0, 35}, {10, 35}, "10"},
        {{40, 35}, {100, 35}, "60"},
        {{25, 0}, {25, 20}, "20"},
        {{25, 50}, {25, 100}, "50"}},
       {}},
      {"touching edges draw nothing", {0, 0, 50, 20}, {50, 0, 100, 20}, {}, {}},
      {"overlapping with equal left edges", {0, 0, 50, 20}, {0, 0, 80.5, 20},
       {{{50, 10}, {80.5, 10}, "30.5"}}, {}},
      {"not finite", {0, 0, 50, 20}, {NAN, 0, NAN, 20}, {}, {}},
  };
  for (const Case& c : cases) {
    const session::MeasureLines m = measure(c.a, c.b);
    // Exact equality works because the coordinates are whole numbers or halves, which doubles hold
    // without rounding.
    EXPECT_EQ(m.lines, c.lines) << c.what;
    EXPECT_EQ(m.extensions, c.extensions) << c.what;
  }
}

TEST(Measure, TheSessionsSubjectAndReference) {
  // Board 1 (0, 0, 800 × 600) holds rects 2 (100, 100) and 3 (300, 100); rect 9 is top-level.
  tool::testing::Harness h(tool::testing::board_page());
  session::Session& s = h.s();
  // of_session reads the alt flag but not the position; what is hovered comes from s.hovered,
  // which the loop sets itself.
  const session::Pointer alt{0, 0, 1, false, true};
  struct Case {
    const char* what;
    std::vector<Id> selected;
    std::optional<Id> hovered;
    bool alt = true;
    size_t lines = 0;  // 0: no measurement
    std::optional<Id> reference;
  };
  // Rects 2 and 3 cover the same vertical range, so the lines between them on that axis have
  // length 0 and one horizontal line remains. A rect inside its board gets four, one to each side.
  const Case cases[] = {
      {"the selection to the hovered box", {Id{2}}, Id{3}, true, 1, Id{3}},
      {"the hovered box to its parent", {}, Id{2}, true, 4, Id{1}},
      {"the selection to its parent", {Id{2}}, std::nullopt, true, 4, Id{1}},
      {"hovering the selection itself", {Id{2}}, Id{2}, true, 4, Id{1}},
      {"without alt", {Id{2}}, Id{3}, false, 0, std::nullopt},
      {"different parents", {Id{2}, Id{9}}, std::nullopt, true, 0, std::nullopt},
      {"a top-level selection", {Id{9}}, std::nullopt, true, 0, std::nullopt},
      {"a hovered top-level box", {}, Id{9}, true, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    h.select(c.selected);
    s.hovered = c.hovered;
    s.last_pointer = c.alt ? alt : session::Pointer{};
    const auto m = of_session(s);
    ASSERT_EQ(m.has_value(), c.lines > 0) << c.what;
    // The cases without a measurement end here. Those that go on with an empty selection have a
    // hovered id, which the last check dereferences.
    if (!m) continue;
    EXPECT_EQ(m->lines.lines.size(), c.lines) << c.what;
    EXPECT_EQ(m->reference.id, c.reference) << c.what;
    EXPECT_EQ(m->id, c.selected.empty() ? *c.hovered : c.selected.front()) << c.what;
  }
  // The line between rects 2 and 3, and what a measurement takes out of the overlay.
  h.select({Id{2}});
  s.hovered = Id{3};
  s.last_pointer = alt;
  const session::Overlay o = s.overlay();
  ASSERT_TRUE(o.measurement);
  // Rect 2 ends at x = 200 and rect 3 starts at 300; both span 100 to 200 vertically, so the line
  // runs at 150.
  EXPECT_EQ(o.measurement->lines.lines[0], (MeasureLine{{200, 150}, {300, 150}, "100"}));
  EXPECT_FALSE(o.hover);
  EXPECT_FALSE(o.size_label);
  EXPECT_TRUE(o.frame && o.frame->show_handles);
  // A running gesture or another tool: none.
  h.tool(3);
  EXPECT_FALSE(of_session(s));
}

}  // namespace
}  // namespace pelm::editor::measure
