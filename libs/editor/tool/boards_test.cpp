/*
 * Checks how board titles are shortened, which elements get one, where clicks land and when a fit
 * is reused. The fitting tests pass their own measure to the free functions, at 6.6 pixels a
 * character, so each expected string can be worked out by hand. The other tests lay out a page in
 * a harness and go through `of_session` and `at_session`, which share the session's cache; the
 * last one counts measure calls to see that sharing.
 */
#include "editor/tool/boards.h"

#include <gtest/gtest.h>

#include "editor/tool/testing/harness.h"

namespace pelm::editor::boards {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;
namespace lt = doc::layout::testing;
using session::Session;

Element board(uint64_t id, std::string name, double x, double y, double w, double h = 100) {
  Element b = lt::make(id, ElementKind::Frame{}, lt::fixed(w, h), std::pair{x, y});
  b.name = std::move(name);
  return b;
}

// The board's left edge is at 0, so `width` is both its width and its right edge in world units.
BoardTitle title(std::string text, double width) {
  BoardTitle t;
  t.text = std::move(text);
  t.bounds = {0, 0, width, 100};
  return t;
}

const TitleMeasure ROUGH = rough_measure;

TEST(BoardTitles, Fitting) {
  struct Case {
    const char* what;
    std::string text;
    double width, zoom;
    std::optional<std::string> want;
  };
  // At 6.6 pixels a character, "Settings page" in 50 pixels keeps six characters and the ellipsis
  // (46.2), since one more would need 52.8. At zoom 1.08 the step is 1, so "Home" (26.4) must fit
  // 26 pixels and is cut, although 26 × 1.08 would have held it.
  const Case cases[] = {
      {"the full name", "Home", 200, 1, "Home"},
      {"no room at 10 pixels", "Home", 20, 0.5, std::nullopt},
      {"none below 16 pixels", "H", 15.9, 1, std::nullopt},
      {"one character at 16 pixels", "H", 16, 1, "H"},
      {"an ellipsis", "Settings page", 50, 1, "Settin…"},
      {"trailing spaces dropped before it", "Ab    cdefghijklmnop", 40, 1, "Ab…"},
      {"never a split character", "ééééééééééé", 40, 1, "ééééé…"},
      {"the zoom step rounds down", "Home", 26, 1.08, "Ho…"},
      {"an empty text", "", 500, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const Fitted f = fitted(title(c.text, c.width), ROUGH, c.zoom);
    EXPECT_EQ(f ? std::optional(f->first) : std::nullopt, c.want) << c.what;
    if (!f) continue;
    EXPECT_DOUBLE_EQ(f->second, rough_measure(f->first)) << c.what;
  }
  // The step after 1 is 2^(1/8), about 1.09, so 1.08 falls back to 1, while 2 is itself a step.
  EXPECT_EQ(zoom_step(1.08), 1);
  EXPECT_DOUBLE_EQ(zoom_step(2), 2);
  EXPECT_EQ(zoom_step(NAN), 1);
  EXPECT_EQ(zoom_step(-3), 1);
}

TEST(BoardTitles, AHugeNameIsMeasuredOnlyAtItsStart) {
  const std::string huge(1 << 20, 'n');
  size_t longest = 0, calls = 0;
  const TitleMeasure counting = [&](std::string_view s) {
    ++calls;
    longest = std::max(longest, s.size());
    return rough_measure(s);
  };
  // The full name would need about 6.9 million pixels, so only the character limit can shorten it.
  // The 3 extra bytes below are the UTF-8 ellipsis, and 14 calls leave room for a halving search
  // over 4,096 characters (12 halvings) but not for a linear one.
  const Fitted f = fit_title(huge, counting, 1e9);  // room for all of it, but it is never measured
  ASSERT_TRUE(f);
  EXPECT_EQ(f->first, std::string(FIT_CHARS, 'n') + "…");
  EXPECT_LE(longest, FIT_CHARS + 3);
  EXPECT_LE(calls, 14u);
}

TEST(BoardTitles, WhichBoardsAndTheirMarks) {
  Element locked = board(3, "Locked", 0, 300, 200);
  locked.flags.locked = true;
  Element hidden = board(4, "Hidden", 0, 600, 200);
  hidden.flags.hidden = true;
  Element inst(Id{5}, ElementKind::Instance{});
  inst.name = "Card";
  inst.size = lt::fixed(200, 100);
  inst.position = doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{900.0}};
  Element master = board(6, "Button", 0, 1200, 200);
  master.rare.mut().component.mut().comp = true;
  Element rect = lt::rect(7, 100, 100, std::pair{0.0, 1500.0});
  tool::testing::Harness h(lt::page_of({board(1, "Home", 0, 0, 200), board(2, "Back", 10, 0, 200),
                                  std::move(locked), std::move(hidden), std::move(inst),
                                  std::move(master), std::move(rect)}));
  Session& s = h.s();
  // Selection and hover sit on different boards so that each cause of a highlight is checked
  // alone.
  s.selection.set(Id{2});
  s.hovered = Id{5};
  const std::vector<BoardTitle> ts = of_session(s, 1);
  ASSERT_EQ(ts.size(), 5u);  // no hidden board, no rectangle
  EXPECT_EQ(ts[0].text, "Home");
  EXPECT_FALSE(ts[0].highlighted);
  EXPECT_TRUE(ts[1].highlighted);  // selected
  EXPECT_EQ(ts[2].text, "Locked");
  EXPECT_EQ(ts[3].text, "◇ Card");
  EXPECT_EQ(ts[3].component_mark, 3);
  EXPECT_TRUE(ts[3].highlighted);  // hovered
  EXPECT_EQ(ts[4].text, "◆ Button");
  EXPECT_EQ(ts[4].component_mark, 0);
  EXPECT_EQ(ts[0].bounds, (std::array<double, 4>{0, 0, 200, 100}));
  EXPECT_EQ(ts[0].fitted, (Fitted{{"Home", 4 * 6.6}}));

  struct Click {
    const char* what;
    double x, y, zoom;
    std::optional<Id> want;
  };
  // The band is 18 / zoom world units high, so 9 at zoom 2. "Home" ends at x 26.4 and "Back" spans
  // 10 to 36.4: x 5 hits only the first, 15 hits both and 60 neither.
  const Click clicks[] = {
      {"on a title", 5, -10, 1, Id{1}},
      {"18 pixels above", 5, -18, 1, Id{1}},
      {"19 pixels above", 5, -19, 1, std::nullopt},
      {"9 units above at zoom 2 is 18 pixels", 5, -9, 2, Id{1}},
      {"9.5 units above at zoom 2", 5, -9.5, 2, std::nullopt},
      {"past the title's text", 60, -10, 1, std::nullopt},
      {"the later board wins where titles overlap", 15, -10, 1, Id{2}},
      {"a locked board's title does not take the click", 10, 290, 1, std::nullopt},
      {"a hidden board has none", 10, 590, 1, std::nullopt},
      {"the instance", 10, 890, 1, Id{5}},
  };
  for (const Click& c : clicks) EXPECT_EQ(at_session(s, c.x, c.y, c.zoom), c.want) << c.what;
}

TEST(BoardTitles, FitsAreKeptUntilTextZoomStepOrWidthChange) {
  tool::testing::Harness h(lt::page_of({board(1, "A long board title here", 0, 0, 80),
                                  board(2, "Another long title", 0, 300, 80)}));
  Session& s = h.s();
  // The counter is shared because the session keeps the measure, whose lambda holds its own
  // reference.
  auto calls = std::make_shared<size_t>(0);
  s.set_title_measure(std::make_shared<const TitleMeasure>([calls](std::string_view t) {
    ++*calls;
    return rough_measure(t);
  }));
  const auto first = of_session(s, 1);
  const size_t fresh = *calls;
  EXPECT_GT(fresh, 0u);
  EXPECT_EQ(of_session(s, 1), first);
  EXPECT_EQ(of_session(s, 1.05), first);  // the same zoom step
  (void)at_session(s, 5, -5, 1);
  EXPECT_EQ(*calls, fresh);
  (void)of_session(s, 2);  // another step: both fitted again
  EXPECT_GT(*calls, fresh);
  const size_t at_two = *calls;
  h.select({Id{1}});
  // Nothing tells the cache about this edit; the kept fit is dropped because its text no longer
  // matches.
  s.live(Id{1})->name = "Short";  // a new text for board 1 only
  const auto renamed = of_session(s, 2);
  EXPECT_EQ(renamed[0].fitted->first, "Short");
  EXPECT_GT(*calls, at_two);
  EXPECT_EQ(renamed[1], of_session(s, 2)[1]);
}

}  // namespace
}  // namespace pelm::editor::boards
