/*
 * Checks the clipboard first inside the application alone, then against a second X client. The
 * first test needs no X server and covers the in-memory item and its metadata. The second hands a
 * DesktopClipboard to the app and sends each entry kind out and back, comparing the framework's
 * form with the platform's.
 */
#include "gui/sdl/desktop_clipboard.h"

#include <gtest/gtest.h>

#include "gui/app/app.h"
#include "platform/clipboard/x11_clipboard.h"
#include "platform/testing/test_x_server.h"

namespace pelm::gui {
namespace {

TEST(ClipboardTest, TheApplicationKeepsItsItemInMemoryUntilABackendSetsTheSystems) {
  App app;
  auto empty = app.read_from_clipboard();
  ASSERT_TRUE(empty.has_value());
  // The outer value says the read worked, the inner one whether there was an item.
  EXPECT_FALSE(empty->has_value());
  ClipboardItem clip = ClipboardItem::string("frame \"A\"", "pelm/bl-v1");
  ASSERT_TRUE(app.write_to_clipboard(clip).has_value());
  auto got = app.read_from_clipboard();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, clip);
  EXPECT_TRUE((*got)->has_metadata("pelm/bl-v1"));
  EXPECT_FALSE(ClipboardItem::string("x").has_metadata("pelm/bl-v1"));
  // Here the tag on the first of two entries doesn't count for the whole item, while text() still
  // gives "a".
  ClipboardItem two{{ClipboardString{"a", "pelm/bl-v1"}, ClipboardString{"b", std::nullopt}}};
  EXPECT_FALSE(two.has_metadata("pelm/bl-v1"));
  EXPECT_EQ(*two.text(), "a");
}

// The application's clipboard set to the system's: other X clients see what the app writes,
// and the app reads what they write, each entry kind intact.
TEST(ClipboardTest, TheDesktopClipboardCarriesEveryEntryKindToAndFromOtherPrograms) {
  const auto& x = platform::testing::TestXServer::get();
  if (!x.ok) GTEST_SKIP() << x.reason;
  auto desktop = DesktopClipboard::connect();
  ASSERT_TRUE(desktop.has_value()) << desktop.error().message;
  // A connection of its own, so it plays the part of another program.
  auto other = platform::X11Clipboard::connect();
  ASSERT_TRUE(other.has_value());
  App app;
  app.set_clipboard(std::move(*desktop));

  // Each pair is one content in both forms; the path's space and non-ASCII name must survive any
  // encoding on the way.
  const std::pair<ClipboardEntry, platform::ClipboardItem> kinds[] = {
      {ClipboardString{"frame \"Card\"", "pelm/bl-v1"},
       platform::ClipboardText{"frame \"Card\"", "pelm/bl-v1"}},
      {ClipboardString{"plain ü", std::nullopt}, platform::ClipboardText{"plain ü", std::nullopt}},
      {ClipboardImage{"png", {0x89, 'P', 'N', 'G', 1, 2}},
       platform::ClipboardImage{"png", {0x89, 'P', 'N', 'G', 1, 2}}},
      {ClipboardPaths{{"/tmp/a b/日本.png"}}, platform::ClipboardFiles{{"/tmp/a b/日本.png"}}},
  };
  for (const auto& [entry, system] : kinds) {
    ASSERT_TRUE(app.write_to_clipboard(ClipboardItem{{entry}}).has_value());
    auto seen = (*other)->read();
    ASSERT_TRUE(seen && *seen);
    EXPECT_EQ(**seen, system);

    // The other client writes now, so the app's read has to convert a platform item back.
    ASSERT_TRUE((*other)->write(system).has_value());
    auto got = app.read_from_clipboard();
    ASSERT_TRUE(got && *got) << (got ? "empty" : got.error().message);
    EXPECT_EQ(**got, ClipboardItem{{entry}});
  }
  EXPECT_FALSE(app.write_to_clipboard(ClipboardItem{}).has_value());
}

}  // namespace
}  // namespace pelm::gui
