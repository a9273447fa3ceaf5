/*
 * Checks the arithmetic of uniform lists, the measured heights and anchored scroll position of
 * ListState, and a ScrollHandle tracked by an element in a test window. The ListState tests keep
 * their own table of true heights, edit it in step with the list, and let layout read it through
 * the measuring callback. Splices and remeasures only mark or estimate rows, so a frame has to run
 * before offsets can be compared with the table.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gui/list/list_state.h"
#include "gui/list/uniform_list.h"
#include "gui/testing/test_views.h"

namespace pelm::gui {
namespace {

TEST(UniformListTest, AMillionRowsBuildOnlyTheVisibleOnesPlusOverdraw) {
  UniformListState s{.viewport = 400, .row_height = 20, .offset = 10'000'000, .overdraw = 100};
  std::vector<size_t> built;
  size_t n = build_visible_rows(s, 1'000'000, [&](size_t i, float) { built.push_back(i); });
  EXPECT_EQ(n, built.size());
  // At most 20 rows in view, 5 of overdraw on each side and one more for a partly shown row: 31.
  EXPECT_LE(n, 400 / 20 + 2 * (100 / 20) + 1);
  EXPECT_EQ(built.front(), 10'000'000 / 20 - 5);
  // Scrolled past the end: clamped to the last rows.
  s.offset = 1e12f;
  UniformRange r = visible_rows(s, 1'000'000);
  EXPECT_EQ(r.last, 1'000'000u);
  EXPECT_EQ(visible_rows(s, 0).last, 0u);
}

TEST(UniformListTest, ScrollToAnItem) {
  const UniformListState s{.viewport = 100, .row_height = 20, .offset = 200};
  struct Case {
    size_t index;
    ScrollStrategy strategy;
    float offset;
  };
  // Rows 10 to 14 show at first. Row 20 spans 400 to 420, so Nearest gives 420 − 100 = 320 and
  // Center gives 400 − (100 − 20) / 2 = 360. Row 99 starts at 1980, past the largest offset of
  // 2000 − 100 = 1900.
  const Case cases[] = {
      {12, ScrollStrategy::Nearest, 200},  // shows already: no move
      {5, ScrollStrategy::Nearest, 100},   // above: to the top
      {20, ScrollStrategy::Nearest, 320},  // below: its bottom at the viewport's bottom
      {20, ScrollStrategy::Top, 400},     {20, ScrollStrategy::Center, 360},
      {0, ScrollStrategy::Center, 0},   // clamped at the start
      {99, ScrollStrategy::Top, 1900},  // clamped at the end (100 rows)
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(scroll_offset_to_show(s, 100, c.index, c.strategy), c.offset) << c.index;
}

// A list whose measured heights come from a table; the oracle sums them.
struct VariableFixture : ::testing::Test {
  ListState list;
  std::vector<float> truth;
  std::mt19937 rng{7};

  float height(size_t i) { return truth[i]; }
  ListRange frame() {
    return list.layout(500, [this](size_t i) { return height(i); });
  }
  void measure_all() {
    // A viewport taller than the list clamps the offset to 0, so every unmeasured row is in range.
    // The second layout restores the 500 point viewport, and since the anchor was kept the list
    // returns to its row.
    list.layout(1e9f, [this](size_t i) { return height(i); });
    list.layout(500, [this](size_t i) { return height(i); });
  }
};

TEST_F(VariableFixture, OffsetsStayPrefixSumsThroughSplicesAndRemeasures) {
  list.reset(0, 40);
  for (int step = 0; step < 300; ++step) {
    size_t n = truth.size();
    size_t a = std::uniform_int_distribution<size_t>(0, n)(rng);
    // At most five rows go, and a == b leaves a pure insertion.
    size_t b = std::uniform_int_distribution<size_t>(a, std::min(n, a + 5))(rng);
    size_t k = std::uniform_int_distribution<size_t>(0, 6)(rng);
    std::vector<float> fresh(k);
    for (float& h : fresh) h = std::uniform_real_distribution<float>(10, 90)(rng);
    truth.erase(truth.begin() + a, truth.begin() + b);
    truth.insert(truth.begin() + a, fresh.begin(), fresh.end());
    list.splice(a, b, k);
    if (step % 3 == 0 && !truth.empty()) {
      size_t r = std::uniform_int_distribution<size_t>(0, truth.size() - 1)(rng);
      truth[r] += 7;
      // Only clears the measured flag: the old height still counts until the next layout measures
      // the row.
      list.remeasure(r, r + 1);
    }
    measure_all();
    ASSERT_EQ(list.count(), truth.size());
    double sum = 0;
    // Runs one past the last row, so the total height is checked too.
    for (size_t i = 0; i <= truth.size(); ++i) {
      ASSERT_NEAR(list.item_offset(i), sum, 1e-3) << "step " << step << " row " << i;
      if (i < truth.size()) sum += truth[i];
    }
  }
}

TEST_F(VariableFixture, TheFirstVisibleRowStaysPutWhenRowsAboveChange) {
  truth.assign(200, 30);
  list.reset(200, 30);
  frame();
  list.scroll_to(3000);  // row 100 at the top
  ListRange before = frame();
  (void)before;
  double row100_before = list.item_offset(100) - list.offset();
  // Rows inserted and re-measured above it.
  truth.insert(truth.begin() + 10, 3, 55.0f);
  // Moves the anchor from row 100 to row 103.
  list.splice(10, 10, 3);
  truth[50] = 80;
  list.remeasure(50, 51);
  measure_all();
  // The offset has to grow with the rows above: 3000 + 3 × 55 + (80 − 30) = 3215, where row 103
  // now starts.
  EXPECT_NEAR(list.item_offset(103) - list.offset(), row100_before, 1e-3);
}

TEST_F(VariableFixture, FollowingTheEndUntilTheUserScrollsAway) {
  list.reset(0, 40);
  list.set_follow_end(true);
  for (int i = 0; i < 50; ++i) {
    truth.push_back(25 + static_cast<float>(i % 4) * 10);
    list.splice(list.count(), list.count(), 1);
    // The appended row counts at the estimated 40 until this frame measures it and takes the end
    // again.
    frame();
    ASSERT_NEAR(list.offset(), list.max_offset(), 1e-3);
  }
  EXPECT_TRUE(list.follows_end());
  // The rows total 1980 points, so this moves from 1480 to 1280, more than half a point short of
  // the end.
  list.scroll_by(-200);
  EXPECT_FALSE(list.follows_end());
  double kept = list.offset();
  truth.push_back(100);
  list.splice(list.count(), list.count(), 1);
  frame();
  EXPECT_NEAR(list.offset(), kept, 1e-3);  // no longer pulled to the end
  list.scroll_by(1e6);                     // back to the end: following again
  EXPECT_TRUE(list.follows_end());
}

TEST_F(VariableFixture, ScrollBarOffsetsDragsAndUniformHeight) {
  truth.assign(100, 20);
  list.reset(100, 20);
  frame();
  list.begin_scroll_bar_drag();
  list.set_scroll_bar_offset(-300);
  EXPECT_TRUE(list.dragging());
  EXPECT_DOUBLE_EQ(list.offset(), 300);
  EXPECT_DOUBLE_EQ(list.scroll_bar_offset(), -300);
  list.end_scroll_bar_drag();
  // Marks the rows as measured too, so the next frame does not ask the callback, whose table still
  // says 20.
  list.set_uniform_height(48);
  EXPECT_DOUBLE_EQ(list.item_offset(100), 4800);
  ListRange r = frame();
  EXPECT_GT(r.last, r.first);
  EXPECT_LE(r.last - r.first, (500 + 2 * 600) / 48 + 2);  // 600 points of overdraw each side
}

TEST(ScrollHandleTest, AHandleHoldsTheTrackedListsPositionAcrossFrames) {
  ScrollHandle handle;
  bool shown = true;
  testing::Harness h([&](Window&) {
    Element root = div();
    if (!shown) return root;
    Element list = div();
    list.id("context-list")
        .w(pt(100))
        .h(pt(100))
        .flex_col()
        .overflow_y_scroll()
        .track_scroll(handle);
    // flex_none keeps the child at 340 points in a 100 point box, leaving 240 to scroll.
    list.child(div().h(pt(340)).flex_none());
    root.child(std::move(list));
    return root;
  });
  h.frame();
  EXPECT_EQ(handle.max_offset(), (Size{0, 240}));
  EXPECT_EQ(handle.bounds(), (Bounds{0, 0, 100, 100}));
  // The wheel moves the list and the handle reports the negated offset at once.
  h.window->dispatch(ScrollWheel{.position = {50, 50}, .delta = LineDelta{0, -2}});
  EXPECT_EQ(handle.offset(), (Point{0, -40}));
  // Set from outside: applied, clamped, in the next frame.
  handle.set_offset({0, -1000});
  h.frame();
  EXPECT_EQ(handle.offset(), (Point{0, -240}));
  EXPECT_EQ(h.window->state_of({"context-list"})->scroll.y, 240);
  // The position outlives frames in which the list is not drawn.
  shown = false;
  h.frame();
  shown = true;
  h.frame();
  EXPECT_EQ(h.window->state_of({"context-list"})->scroll.y, 240);
}

}  // namespace
}  // namespace pelm::gui
