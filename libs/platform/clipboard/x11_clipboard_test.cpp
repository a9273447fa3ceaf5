#include "platform/clipboard/x11_clipboard.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <random>

#include "platform/testing/test_x_server.h"

namespace pelm::platform {
namespace {

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& x = testing::TestXServer::get();
    if (!x.ok) GTEST_SKIP() << x.reason;
    auto a = X11Clipboard::connect();
    auto b = X11Clipboard::connect();
    ASSERT_TRUE(a && b);
    a_ = std::move(*a);
    b_ = std::move(*b);
  }
  // Writes on one client and reads on the other, through the X server.
  static ClipboardItem round_trip(X11Clipboard& from, X11Clipboard& to, ClipboardItem item) {
    EXPECT_TRUE(from.write(std::move(item)).has_value());
    auto got = to.read();
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().message);
    if (!got || !*got) return ClipboardText{"<nothing>", std::nullopt};
    return **got;
  }
  std::unique_ptr<X11Clipboard> a_, b_;
};

TEST_F(X11ClipboardTest, EntriesRoundTripBetweenTwoClients) {
  const ClipboardItem items[] = {
      ClipboardText{"frame \"Card\" { w: 320 }", "pelm/bl-v1"},
      ClipboardText{"plain ünïcode 日本語", std::nullopt},
      ClipboardFiles{{"/tmp/my designs/a b.png", "/tmp/100%.svg", "/home/zoë/日本.vyx"}},
      ClipboardImage{"png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 1, 2}},
  };
  for (const ClipboardItem& item : items) {
    EXPECT_EQ(round_trip(*a_, *b_, item), item);
    EXPECT_EQ(round_trip(*b_, *a_, item), item);
  }
}

TEST_F(X11ClipboardTest, AFiveMegabyteImageGoesInIncrStepsBothWays) {
  std::vector<uint8_t> bytes(5 << 20);
  std::mt19937 rng(7);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  ClipboardImage image{"png", bytes};
  EXPECT_EQ(round_trip(*a_, *b_, image), ClipboardItem(image));
  EXPECT_EQ(round_trip(*b_, *a_, image), ClipboardItem(image));
}

TEST_F(X11ClipboardTest, TextFromOtherProgramsIsMadeValidUtf8) {
  ClipboardItem got = round_trip(*a_, *b_,
                                 ClipboardText{"a\xFF"
                                               "b\xC3",
                                               std::nullopt});
  EXPECT_EQ(std::get<ClipboardText>(got).text,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersFailsTheReadWithinTheDeadline) {
  // A raw client takes the clipboard and never serves it.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
  xcb_set_selection_owner(c, w, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  xcb_flush(c);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  auto start = std::chrono::steady_clock::now();
  auto got = a_->read();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message.find("did not answer"), std::string::npos);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  xcb_disconnect(c);
}

}  // namespace
}  // namespace pelm::platform
