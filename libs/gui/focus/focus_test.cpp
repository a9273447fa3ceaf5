/*
 * Checks the order of focus hooks, the key-context stack, dropped handles and delayed requests on
 * one small tree. Each test starts with that tree already painted once, because the manager learns
 * which handle encloses which only from a finished frame. Hooks append to a shared log, so a test
 * clears it between moves to compare one move at a time.
 */
#include "gui/focus/focus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelm::gui {
namespace {

// A panel handle with a field inside it, and a separate button; hooks log what fires.
struct FocusFixture : ::testing::Test {
  FocusManager fm;
  FocusHandle panel = fm.new_handle();
  FocusHandle field = fm.new_handle();
  FocusHandle button = fm.new_handle();
  std::vector<std::string> log;

  void SetUp() override {
    for (auto [h, name] : {std::pair{panel, "panel"}, {field, "field"}, {button, "button"}}) {
      std::string n = name;
      fm.on_focus(h, [this, n] { log.push_back("focus " + n); });
      fm.on_blur(h, [this, n] { log.push_back("blur " + n); });
      fm.on_focus_out(h, [this, n] { log.push_back("out " + n); });
    }
    // Without this frame the panel would not be known to enclose the field, and leaving the field
    // would log "out field" alone.
    frame();
  }
  void frame() {
    fm.begin_frame();
    fm.track(panel, std::nullopt, "Panel");
    fm.track(field, panel, "TextInput");
    fm.track(button, std::nullopt, "");
    fm.end_frame();
  }
};

TEST_F(FocusFixture, OneBlurThenOneFocusAndOutOnlyWhenLeavingTheSubtree) {
  fm.focus(panel);
  EXPECT_EQ(log, (std::vector<std::string>{"focus panel"}));
  log.clear();
  fm.focus(field);  // inside the panel: blur, but no "out" for the panel
  EXPECT_EQ(log, (std::vector<std::string>{"blur panel", "focus field"}));
  log.clear();
  fm.focus(field);  // no change, nothing fires
  EXPECT_TRUE(log.empty());
  // The chain climbed from the field is field, panel; the button is inside neither, so both "out"
  // hooks fire, innermost first.
  fm.focus(button);  // leaves both the field and the panel
  EXPECT_EQ(log,
            (std::vector<std::string>{"blur field", "out field", "out panel", "focus button"}));
}

TEST_F(FocusFixture, KeyContextsAndTyping) {
  fm.focus(field);
  EXPECT_EQ(fm.context_stack(), (std::vector<std::string>{"Panel", "TextInput"}));
  EXPECT_TRUE(fm.typing());
  EXPECT_TRUE(fm.contains_focused(panel));
  fm.focus(button);
  EXPECT_FALSE(fm.typing());
  EXPECT_FALSE(fm.contains_focused(panel));
}

TEST_F(FocusFixture, ADroppedHandleLeavesNothingFocused) {
  FocusHandle temp = fm.new_handle();
  // Focus needs no tracking: this handle is in no frame.
  fm.focus(temp);
  EXPECT_EQ(fm.focused_id(), temp.id());
  // Drops the last strong copy of the token, so the manager's weak reference expires.
  temp = FocusHandle();
  EXPECT_FALSE(fm.focused().has_value());
  EXPECT_EQ(fm.focused_id(), 0u);
  EXPECT_FALSE(fm.focus(FocusHandle()));
}

TEST_F(FocusFixture, ARequestAfterTheNextFrameLandsOnTheDrawnElement) {
  FocusHandle later = fm.new_handle();
  fm.focus_after_next_frame(later);
  frame();  // not drawn yet: still waiting
  EXPECT_EQ(fm.focused_id(), 0u);
  // This frame tracks only the new handle, which is enough for the waiting request to land in
  // end_frame.
  fm.begin_frame();
  fm.track(later, std::nullopt, "");
  fm.end_frame();
  EXPECT_EQ(fm.focused_id(), later.id());
}

}  // namespace
}  // namespace pelm::gui
