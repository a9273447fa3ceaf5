/*
 * Tests the key notation and its Linux display and matching, then how a press reaches an action
 * handler, and last how menu rows draw on the same bindings. The keystroke tests mostly call the
 * parsing, printing and matching functions directly. The action tests share a fixture whose SetUp
 * binds two commands and whose frame() registers handlers between begin_frame and end_frame; a
 * test must call frame() before it dispatches. A dispatched press goes from KeyDown through the
 * Keymap to an action name and on to a handler, and the outcome is read from the returned flag and
 * from the log of handlers that ran.
 */
#include "gui/action/keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelm::gui {
namespace {

// Every key string of the application's command table.
const char* const kCommandKeys[] = {"/",
                                    "a",
                                    "alt-1",
                                    "alt-2",
                                    "alt-3",
                                    "alt-4",
                                    "alt-5",
                                    "alt-a",
                                    "alt-d",
                                    "alt-down",
                                    "alt-h",
                                    "alt-l",
                                    "alt-left",
                                    "alt-right",
                                    "alt-s",
                                    "alt-shift-a",
                                    "alt-shift-down",
                                    "alt-shift-e",
                                    "alt-shift-f",
                                    "alt-shift-i",
                                    "alt-shift-left",
                                    "alt-shift-right",
                                    "alt-shift-s",
                                    "alt-shift-u",
                                    "alt-shift-up",
                                    "alt-up",
                                    "alt-v",
                                    "alt-w",
                                    "backspace",
                                    "cmd-+",
                                    "cmd-,",
                                    "cmd--",
                                    "cmd-/",
                                    "cmd-0",
                                    "cmd-1",
                                    "cmd-2",
                                    "cmd-=",
                                    "cmd-?",
                                    "cmd-[",
                                    "cmd-]",
                                    "cmd-a",
                                    "cmd-alt-[",
                                    "cmd-alt-]",
                                    "cmd-alt-a",
                                    "cmd-alt-b",
                                    "cmd-alt-c",
                                    "cmd-alt-g",
                                    "cmd-alt-h",
                                    "cmd-alt-i",
                                    "cmd-alt-j",
                                    "cmd-alt-k",
                                    "cmd-alt-l",
                                    "cmd-alt-p",
                                    "cmd-alt-r",
                                    "cmd-alt-s",
                                    "cmd-alt-t",
                                    "cmd-alt-u",
                                    "cmd-alt-v",
                                    "cmd-alt-x",
                                    "cmd-b",
                                    "cmd-c",
                                    "cmd-d",
                                    "cmd-e",
                                    "cmd-enter",
                                    "cmd-g",
                                    "cmd-h",
                                    "cmd-i",
                                    "cmd-k",
                                    "cmd-l",
                                    "cmd-m",
                                    "cmd-n",
                                    "cmd-o",
                                    "cmd-q",
                                    "cmd-r",
                                    "cmd-s",
                                    "cmd-shift-c",
                                    "cmd-shift-e",
                                    "cmd-shift-g",
                                    "cmd-shift-h",
                                    "cmd-shift-k",
                                    "cmd-shift-l",
                                    "cmd-shift-o",
                                    "cmd-shift-r",
                                    "cmd-shift-s",
                                    "cmd-shift-x",
                                    "cmd-shift-z",
                                    "cmd-u",
                                    "cmd-v",
                                    "cmd-w",
                                    "cmd-x",
                                    "cmd-z",
                                    "ctrl-alt-h",
                                    "ctrl-alt-v",
                                    "ctrl-cmd-m",
                                    "ctrl-shift-tab",
                                    "ctrl-tab",
                                    "delete",
                                    "down",
                                    "enter",
                                    "f",
                                    "h",
                                    "l",
                                    "left",
                                    "o",
                                    "p",
                                    "pagedown",
                                    "pageup",
                                    "r",
                                    "right",
                                    "shift-a",
                                    "shift-down",
                                    "shift-enter",
                                    "shift-h",
                                    "shift-l",
                                    "shift-left",
                                    "shift-p",
                                    "shift-right",
                                    "shift-tab",
                                    "shift-up",
                                    "shift-v",
                                    "t",
                                    "tab",
                                    "up",
                                    "v",
                                    "escape",
                                    "home",
                                    "end",
                                    "space"};

// The table has to hold strings in the order to_string prints: ctrl, cmd, alt, shift, fn. The
// parser takes modifiers in any order, so "shift-cmd-z" would parse, print back as "cmd-shift-z"
// and fail here.
TEST(KeystrokeTest, EveryCommandKeyParsesAndPrintsBack) {
  for (const char* s : kCommandKeys) {
    auto k = parse_keystroke(s);
    // A fatal assertion is needed because the next line dereferences k. The streamed k.error() is
    // evaluated only when the assertion fails, so it is never read from a result that holds a
    // value.
    ASSERT_TRUE(k.has_value()) << s << ": " << k.error();
    EXPECT_EQ(to_string(*k), s);
  }
  // The first dash, at index 3, ends the modifier. The second, at index 4, is the last character
  // and stands where a part would start, so it is read as the key.
  auto minus = parse_keystroke("cmd--");
  ASSERT_TRUE(minus);
  EXPECT_EQ(minus->key, "-");
  EXPECT_TRUE(minus->command);
}

// Compares the whole text of each error, so rewording a message in the parser means changing it
// here too. Each case ends at a different check: empty input, nothing after the dash, an unknown
// modifier, a repeated one, and two keys that are not in the notation.
TEST(KeystrokeTest, BadStringsSayWhatIsWrong) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "empty key string"},
      {"cmd-", "missing key after \"cmd-\""},
      {"hyper-a", "unknown modifier \"hyper\""},
      {"cmd-cmd-a", "modifier \"cmd\" named twice"},
      {"cmd-A", "unknown key \"A\""},
      {"cmd-return", "unknown key \"return\""},
  };
  // err is a plain C string, but k.error() is a std::string, so the comparison below is by content
  // and not by pointer.
  for (auto [s, err] : cases) {
    auto k = parse_keystroke(s);
    ASSERT_FALSE(k.has_value()) << s;
    EXPECT_EQ(k.error(), err) << s;
  }
  // bind passes the parser's sentence on behind the command title and the shortcut as written. The
  // empty binding list shows that a refused shortcut leaves nothing behind in the keymap.
  Keymap km;
  auto r = km.bind("Copy", "cmd-hyper-c", "pelm::Copy");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Copy: bad shortcut cmd-hyper-c: unknown modifier \"hyper\"");
  EXPECT_TRUE(km.bindings().empty());
}

// Covers the swap of modifiers on Linux: cmd is the physical Ctrl key and ctrl is the Super key,
// both when shown and when matched.
TEST(KeystrokeTest, LinuxDisplayAndMatching) {
  const std::pair<const char*, const char*> shown[] = {
      {"cmd-shift-z", "Ctrl+Shift+Z"}, {"ctrl-tab", "Super+Tab"}, {"cmd--", "Ctrl+-"},
      {"cmd-alt-h", "Ctrl+Alt+H"},     {"pagedown", "Page Down"}, {"escape", "Esc"}};
  // The parse result is dereferenced without a check, so a string added to this table must be one
  // the parser accepts.
  for (auto [s, d] : shown) EXPECT_EQ(display(*parse_keystroke(s)), d) << s;

  // The three presses differ in modifiers alone. Ctrl+Shift+Z matches, Ctrl+Z fails for want of
  // shift, and Shift+Super+Z fails because the platform modifier answers to ctrl and not to cmd.
  Keystroke redo = *parse_keystroke("cmd-shift-z");
  EXPECT_TRUE(matches(redo, KeyDown{.modifiers = {.control = true, .shift = true}, .key = "z"}));
  EXPECT_FALSE(matches(redo, KeyDown{.modifiers = {.control = true}, .key = "z"}));
  EXPECT_FALSE(matches(redo, KeyDown{.modifiers = {.shift = true, .platform = true}, .key = "z"}));
  // The binding names "?" without shift, while the press reports key "/" with shift held. The
  // match therefore comes from key_char, not from the comparison of key names.
  Keystroke help = *parse_keystroke("cmd-?");
  EXPECT_TRUE(matches(
      help, KeyDown{.modifiers = {.control = true, .shift = true}, .key = "/", .key_char = "?"}));
}

// A window with a Copy binding, a field (node 2, context "TextInput") inside a panel (node 1).
struct ActionFixture : ::testing::Test {
  Keymap km;
  ActionHandlers handlers;
  // Handlers append their label here, so a test can check which ones ran, how often and in what
  // order.
  std::vector<std::string> ran;
  // A physical Ctrl+C, which is what the "cmd-c" binding stands for on Linux.
  const KeyDown copy_key{.modifiers = {.control = true}, .key = "c"};

  // A failed assertion in SetUp keeps the test body from running, so the tests can rely on both
  // bindings being present.
  void SetUp() override {
    ASSERT_TRUE(km.bind("Copy", "cmd-c", "pelm::Copy"));
    // The fourth argument limits this binding to the "PelmCanvas" context; the Copy binding above
    // has no such limit.
    ASSERT_TRUE(km.bind("Flatten", "alt-shift-f", "pelm::Flatten", "PelmCanvas"));
  }
  // Registers one frame's handlers. The two flags choose where Copy is handled, if at all, while
  // Flatten gets a window handler in either case, so a Flatten press that does nothing points to
  // its binding and not to a lacking handler.
  void frame(bool field_copy, bool window_copy) {
    handlers.begin_frame();
    if (window_copy) handlers.on_window("pelm::Copy", [this] { ran.push_back("window"); });
    if (field_copy) handlers.on_element(2, "pelm::Copy", [this] { ran.push_back("field"); });
    handlers.on_window("pelm::Flatten", [this] { ran.push_back("flatten"); });
    handlers.end_frame();
  }
};

// Both Copy handlers are registered, so the focus path alone decides between them. With path {1,
// 2} the handler on node 2 is reached first; with path {1} that node is not on the path and the
// window's handler runs instead.
TEST_F(ActionFixture, TheFocusedFieldsHandlerWinsOverTheWindows) {
  frame(true, true);
  const uint32_t path[] = {1, 2};
  const std::string ctx[] = {"TextInput"};
  EXPECT_TRUE(handlers.dispatch_key(km, copy_key, path, ctx));
  const uint32_t elsewhere[] = {1};
  EXPECT_TRUE(handlers.dispatch_key(km, copy_key, elsewhere, {}));
  // Comparing the whole log also shows that each press ran a single handler: a press that ran both
  // would leave more than two entries.
  EXPECT_EQ(ran, (std::vector<std::string>{"field", "window"}));
}

// The press does resolve to the Copy binding, but nothing handles the action in this frame.
// dispatch_key must then return false, which tells the caller that the press was not used up.
TEST_F(ActionFixture, ACommandWithoutAHandlerLetsItsKeyGoOn) {
  frame(false, false);
  const uint32_t path[] = {1};
  EXPECT_FALSE(handlers.dispatch_key(km, copy_key, path, {}));
  EXPECT_FALSE(handlers.has_handler("pelm::Copy"));
  EXPECT_TRUE(ran.empty());
}

TEST_F(ActionFixture, ContextBindingsApplyOnlyInsideTheirContext) {
  frame(false, false);
  const KeyDown f{.modifiers = {.alt = true, .shift = true}, .key = "f"};
  // No contexts are given, so the binding does not apply although its handler is registered.
  EXPECT_FALSE(handlers.dispatch_key(km, f, {}, {}));
  const std::string ctx[] = {"PelmCanvas"};
  // The same press with the same handlers now succeeds; the context is the one thing that changed.
  EXPECT_TRUE(handlers.dispatch_key(km, f, {}, ctx));
  EXPECT_EQ(ran, (std::vector<std::string>{"flatten"}));
}

}  // namespace
}  // namespace pelm::gui

#include "gui/action/menu.h"

namespace pelm::gui {
namespace {

// Follows a menu from its items to its rows and on to activation. Redo has both a binding and a
// handler, while Show HUD has neither, so the two rows differ in shortcut, enabled state and
// result.
TEST(MenuTest, RowsShowShortcutsChecksAndOnlyHandledActionsRun) {
  Keymap km;
  ASSERT_TRUE(km.bind("Redo", "cmd-shift-z", "pelm::Redo"));
  ActionHandlers handlers;
  int redone = 0;
  handlers.begin_frame();
  handlers.on_window("pelm::Redo", [&] { ++redone; });
  handlers.end_frame();
  // The third value of Show HUD sets its checked mark. The mark is independent of any handler, so
  // this row ends up both checked and disabled.
  Menu edit{"Edit",
            {{"Redo", "pelm::Redo"}, MenuItem::separator(), {"Show HUD", "pelm::ToggleHud", true}}};
  std::vector<MenuRow> rows = menu_rows(edit, km, handlers);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].shortcut, "Ctrl+Shift+Z");
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_TRUE(rows[1].separator);
  EXPECT_TRUE(rows[2].checked);
  EXPECT_FALSE(rows[2].enabled);  // no handler this frame
  // The focus path is empty, which is enough here because Redo is handled by the window and not by
  // an element.
  EXPECT_TRUE(activate(rows[0], handlers, {}));
  EXPECT_FALSE(activate(rows[2], handlers, {}));
  // The handler ran once, so building the rows did not trigger it and the disabled row did not
  // reach it.
  EXPECT_EQ(redone, 1);
}

}  // namespace
}  // namespace pelm::gui
