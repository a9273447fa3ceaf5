/*
 * Checks the overlay helpers without a window. Time is passed in as plain millisecond numbers and
 * geometry as literal rectangles, so nothing waits or draws. Callbacks write to local variables,
 * which shows both that they ran and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/overlay/anchored.h"
#include "gui/overlay/prompt.h"
#include "gui/overlay/tooltip.h"

namespace pelm::gui {
namespace {

TEST(AnchoredTest, CardsStayInsideTheWindowWithTheMargin) {
  const Size window{400, 300};
  struct Case {
    Point anchor;
    Corner corner;
    Size card;
    Point expected;
  };
  const Case cases[] = {
      {{100, 100}, Corner::TopLeft, {50, 40}, {100, 100}},    // fits: unchanged
      {{100, 100}, Corner::BottomRight, {50, 40}, {50, 60}},  // by the other corner
      {{390, 100}, Corner::TopLeft, {50, 40}, {342, 100}},    // past the right edge
      {{2, 298}, Corner::TopLeft, {50, 40}, {8, 252}},        // left and bottom
      {{10, 10}, Corner::BottomRight, {50, 40}, {8, 8}},      // above and left of the window
      {{200, 150}, Corner::TopLeft, {500, 100}, {8, 150}},    // wider than the window
      {{200, 150}, Corner::TopLeft, {500, 400}, {8, 8}},      // larger: pinned top-left
      {{200, 150}, Corner::TopLeft, {384, 284}, {8, 8}},      // exactly fits the margins
  };
  // In a 400 by 300 window with margin 8, a 50 wide card can start at 400 - 8 - 50 = 342 at most.
  // A 384 by 284 card leaves exactly one position, 8.
  for (const Case& c : cases) {
    Point p = anchored_origin(c.anchor, c.corner, c.card, window);
    EXPECT_EQ(p, c.expected) << c.anchor.x << "," << c.anchor.y;
  }
}

TEST(AnchoredTest, DeferredPaintsRunLastByPriorityAndPresentCallbacksOnce) {
  DeferredLayer layer;
  std::vector<std::string> order;
  layer.defer(2, [&] { order.push_back("menu"); });
  layer.defer(1, [&] { order.push_back("popover"); });
  layer.defer(2, [&] { order.push_back("caret"); });
  layer.paint_all();
  // Equal priorities keep the order of their defer calls, so "menu" comes before "caret".
  EXPECT_EQ(order, (std::vector<std::string>{"popover", "menu", "caret"}));
  EXPECT_EQ(layer.size(), 0u);
  int presented = 0;
  layer.on_presented([&] { ++presented; });
  layer.frame_presented();
  // The first call emptied the list, so this one finds nothing to run.
  layer.frame_presented();
  EXPECT_EQ(presented, 1);
}

TEST(TooltipTest, ShowsAfterTheDelayAndSwitchesAtOnceWhileShowing) {
  TooltipController tips(500);
  tips.hover(7, 1000);
  EXPECT_FALSE(tips.visible(1499));
  EXPECT_EQ(tips.due_at(), 1500u);
  EXPECT_EQ(tips.visible(1500), 7u);
  tips.hover(8, 1600);  // straight to a neighbour
  EXPECT_EQ(tips.visible(1600), 8u);
  tips.hover(std::nullopt, 1700);
  EXPECT_FALSE(tips.visible(1700));
  // Leaving at 1700 cleared the showing state, so the delay counts from 1800 and ends at 2300.
  tips.hover(8, 1800);  // back after leaving: the delay again
  EXPECT_FALSE(tips.visible(1900));
}

TEST(TooltipTest, BelowTheElementOrAboveWhenThereIsNoRoom) {
  const Size window{400, 300};
  // x is 100 + (40 - 60) / 2 = 90 and y is 50 + 20 + 6 = 76.
  EXPECT_EQ(tooltip_origin({100, 50, 40, 20}, {60, 24}, window), (Point{90, 76}));
  // Below would start at 286 and need 286 + 24 + 8 = 318, more than 300, so it goes above at 260 -
  // 6 - 24 = 230.
  EXPECT_EQ(tooltip_origin({100, 260, 40, 20}, {60, 24}, window), (Point{90, 230}));
  EXPECT_EQ(tooltip_origin({0, 50, 10, 20}, {60, 24}, window), (Point{8, 76}));
}

TEST(PromptTest, AnswersArriveLaterInOrder) {
  PromptQueue prompts;
  auto first =
      prompts.ask({PromptLevel::Warning, "Save changes?", "detail", {"Save", "Discard", "Cancel"}});
  // Neither a button index nor the -1 of a dismissal, so a callback that never ran would show.
  int called = -5;
  first->on_answer = [&](int i) { called = i; };
  auto second = prompts.ask({PromptLevel::Critical, "Recover?", "", {}});
  EXPECT_TRUE(prompts.blocking());
  EXPECT_EQ(prompts.current()->message, "Save changes?");
  EXPECT_FALSE(prompts.press(3));  // no such button
  EXPECT_FALSE(first->index);
  EXPECT_TRUE(prompts.press(1));
  EXPECT_EQ(first->index, 1);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(prompts.current()->buttons, (std::vector<std::string>{"OK"}));
  prompts.dismiss_all();
  EXPECT_EQ(second->index, -1);
  EXPECT_FALSE(prompts.blocking());
}

}  // namespace
}  // namespace pelm::gui
