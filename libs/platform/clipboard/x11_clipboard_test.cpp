/*
 * Runs the clipboard against a real X server, with two clients of our own and with raw XCB clients
 * that play other programs. The fixture connects both clients and skips the test when no server is
 * there. Scripted owners answer selection requests on their own thread, which covers size limits,
 * silence and malformed answers. A small clipboard manager at the end checks that a copy survives
 * the client that made it. The helper clients wait for a server round trip after taking a
 * selection, so a test never starts before the ownership holds.
 */
#include "platform/clipboard/x11_clipboard.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string_view>
#include <thread>

#include "platform/testing/test_x_server.h"

namespace pelm::platform {
namespace {

// Another program holding the clipboard, answering requests as a test scripts it: a raw client
// on its own connection, serving on its own thread until destroyed.
class ScriptedOwner {
 public:
  // `answer` gets each selection request, and each property change on a requestor's window.
  using Answer = std::function<void(ScriptedOwner&, const xcb_generic_event_t&)>;

  // The thread starts last, once the connection, the window and the ownership it serves are ready.
  explicit ScriptedOwner(Answer answer) : answer_(std::move(answer)) {
    c_ = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(c_, window_, atom("CLIPBOARD"), XCB_CURRENT_TIME);
    // A cheap request with a reply: when it returns, the server has handled everything sent before
    // it, the ownership included.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        xcb_generic_event_t* ev = xcb_poll_for_event(c_);
        if (!ev) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          continue;
        }
        // The event is freed right after the call, so a script must not keep a reference to it.
        answer_(*this, *ev);
        std::free(ev);
        xcb_flush(c_);
      }
    });
  }
  // The thread uses the connection until it is joined, so the disconnect comes last. Closing the
  // connection also gives up the clipboard.
  ~ScriptedOwner() {
    thread_.request_stop();
    thread_.join();
    xcb_disconnect(c_);
  }

  // Costs a round trip on every call, which is acceptable in a test and saves keeping a table of
  // atoms.
  xcb_atom_t atom(std::string_view name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.data()),
                                    nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  // Sets the requestor's property (unless `type` is none) and tells it so.
  void answer(const xcb_selection_request_event_t& r, xcb_atom_t type, uint8_t format,
              std::string_view bytes, bool announce = true) {
    // The value is written before the notification, since the reader fetches the property as soon
    // as it is told.
    if (type != XCB_ATOM_NONE) put(r.requestor, r.property, type, format, bytes);
    if (announce) notify(r, r.target, type == XCB_ATOM_NONE ? xcb_atom_t{XCB_ATOM_NONE} : r.property);
  }
  // Takes the target apart from the request, so that a script can answer for a target nobody asked
  // for.
  void notify(const xcb_selection_request_event_t& r, xcb_atom_t target, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = target;
    n.property = property;
    xcb_send_event(c_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&n));
  }
  void put(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, uint8_t format,
           std::string_view bytes) {
    // The server counts elements and not bytes: 4 bytes are one element in format 32 and four in
    // format 8.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, property, type, format,
                        uint32_t(bytes.size() / (format / 8)), bytes.data());
  }
  // Hears the requestor's property changes (INCR steps).
  void watch(xcb_window_t w) {
    // Call this before announcing INCR; a deletion made earlier would go unheard and the transfer
    // would never start.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
  }

 private:
  Answer answer_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  std::jthread thread_;
};

class X11ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& x = testing::TestXServer::get();
    // The skip returns from SetUp with both clients still null, and the test body does not run.
    if (!x.ok) GTEST_SKIP() << x.reason;
    auto a = X11Clipboard::connect();
    auto b = X11Clipboard::connect();
    ASSERT_TRUE(a && b);
    a_ = std::move(*a);
    b_ = std::move(*b);
  }
  // Writes on one client and reads on the other, through the X server.
  static ClipboardItem round_trip(X11Clipboard& from, X11Clipboard& to, ClipboardItem item) {
    // Writing takes the clipboard from whichever client held it, so the same pair can be used in
    // both directions.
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
  // The items take different routes: the first travels through the private target with its
  // metadata, the others as plain text, URI list and PNG.
  for (const ClipboardItem& item : items) {
    EXPECT_EQ(round_trip(*a_, *b_, item), item);
    EXPECT_EQ(round_trip(*b_, *a_, item), item);
  }
}

TEST_F(X11ClipboardTest, AFiveMegabyteImageGoesInIncrStepsBothWays) {
  // 5 MiB is 5242880 bytes, which makes 20 chunks of 256 KiB and then the empty end marker.
  std::vector<uint8_t> bytes(5 << 20);
  // The fixed seed gives the same bytes on every run, and random content reveals a chunk that is
  // lost, repeated or out of order.
  std::mt19937 rng(7);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  ClipboardImage image{"png", bytes};
  EXPECT_EQ(round_trip(*a_, *b_, image), ClipboardItem(image));
  EXPECT_EQ(round_trip(*b_, *a_, image), ClipboardItem(image));
}

TEST_F(X11ClipboardTest, TextFromOtherProgramsIsMadeValidUtf8) {
  // Without metadata the text goes out as raw UTF8_STRING bytes, so the reading client is the one
  // that repairs them. The literal is split after \xFF because the following b would otherwise
  // count as another hex digit.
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
  // Waits until the server has made this client the owner; a read before that could find the
  // clipboard empty and succeed.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  auto start = std::chrono::steady_clock::now();
  // The first question, for the targets, already goes unanswered and ends the read, so one default
  // deadline of 1000 ms passes. The bound of 1500 ms below leaves room for a slow machine.
  auto got = a_->read();
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().message.find("did not answer"), std::string::npos);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  xcb_disconnect(c);
}

// Valid only for an event that is_request() accepts; the cast itself checks nothing.
const xcb_selection_request_event_t& request_of(const xcb_generic_event_t& ev) {
  return reinterpret_cast<const xcb_selection_request_event_t&>(ev);
}
bool is_request(const xcb_generic_event_t& ev) {
  return (ev.response_type & 0x7f) == XCB_SELECTION_REQUEST;
}
// The view points at the caller's value, so a temporary such as bytes_of(1024) must be used up
// within the same expression.
std::string_view bytes_of(const uint32_t& v) {
  return {reinterpret_cast<const char*>(&v), 4};
}

TEST_F(X11ClipboardTest, AnAnnouncedTransferAbove256MiBIsRefusedBeforeAnyChunk) {
  ScriptedOwner owner([](ScriptedOwner& o, const xcb_generic_event_t& ev) {
    if (!is_request(ev)) return;
    const auto& r = request_of(ev);
    if (r.target == o.atom("TARGETS")) {
      // Offering text alone leads the read straight to the one target that announces the large
      // transfer.
      xcb_atom_t utf8 = o.atom("UTF8_STRING");
      o.answer(r, XCB_ATOM_ATOM, 32, {reinterpret_cast<const char*>(&utf8), 4});
    } else {
      // One byte above the limit, 268435457, is the smallest size that is refused. The script does
      // not watch for deletions, because no chunk should be needed.
      uint32_t size = uint32_t(MAX_CLIPBOARD_BYTES + 1);
      o.answer(r, o.atom("INCR"), 32, bytes_of(size));
    }
  });
  auto got = a_->read();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "The clipboard holds more than 256 MiB; it was not read.");
}

TEST_F(X11ClipboardTest, AnOwnerSendingMoreThanItAnnouncedIsCutOffAtTheLimit) {
  // Announces 1 KiB, then sends 64 KiB chunks without end.
  ScriptedOwner owner([](ScriptedOwner& o, const xcb_generic_event_t& ev) {
    // Static, so that the 64 KiB are built once and not for every event.
    static const std::string chunk(64 << 10, 'x');
    if (is_request(ev)) {
      const auto& r = request_of(ev);
      // Refusing TARGETS makes the reader ask for UTF8_STRING unlisted.
      if (r.target != o.atom("UTF8_STRING")) return o.answer(r, XCB_ATOM_NONE, 8, "");
      o.watch(r.requestor);
      o.answer(r, o.atom("INCR"), 32, bytes_of(1024));
    } else if ((ev.response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      // Our own put() raises property events as well; answering those would send chunks that
      // nobody has asked for.
      if (p.state == XCB_PROPERTY_DELETE) {
        o.put(p.window, p.atom, o.atom("UTF8_STRING"), 8, chunk);
      }
    }
  });
  // The announced 1024 bytes pass the first check. Sixteen chunks of 64 KiB then fill the 1 MiB
  // limit exactly, and the seventeenth goes over it.
  auto got = a_->read(std::chrono::milliseconds(1000), size_t{1} << 20);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "The clipboard holds more than 1 MiB; it was not read.");
}

// Owners that answer wrongly: each read ends with a value or an error, never a crash or a hang.
TEST_F(X11ClipboardTest, MalformedAnswersEndTheReadCleanly) {
  using Script = std::function<void(ScriptedOwner&, const xcb_selection_request_event_t&)>;
  // With `error` null the read must succeed and equal `want`, where an empty `want` means that
  // nothing usable was found. With `error` set, `want` is not looked at.
  struct Case {
    const char* name;
    Script script;
    std::optional<ClipboardItem> want;  // none: the read fails or finds nothing
    const char* error;                  // a part of the error's text, or null for a value
  };
  // Gives the text for UTF8_STRING and refuses every other target, TARGETS included when the
  // script has not answered it before.
  auto text_only = [](ScriptedOwner& o, const xcb_selection_request_event_t& r,
                      std::string_view text) {
    if (r.target == o.atom("UTF8_STRING")) return o.answer(r, o.atom("UTF8_STRING"), 8, text);
    o.answer(r, XCB_ATOM_NONE, 8, "");
  };
  const Case cases[] = {
      {"targets as three loose bytes, then text",
       [&](ScriptedOwner& o, const auto& r) {
         // Three bytes hold no whole 4-byte atom, so the list counts as empty and text is asked
         // for anyway.
         if (r.target == o.atom("TARGETS")) return o.answer(r, XCB_ATOM_STRING, 8, "abc");
         text_only(o, r, "hello");
       },
       ClipboardText{"hello", std::nullopt}, nullptr},
      {"our private target with a length past its end falls back to text",
       [&](ScriptedOwner& o, const auto& r) {
         xcb_atom_t entry = o.atom("application/x-pelm-entry");
         if (r.target == o.atom("TARGETS")) {
           xcb_atom_t list[] = {entry, o.atom("UTF8_STRING")};
           return o.answer(r, XCB_ATOM_ATOM, 32,
                           {reinterpret_cast<const char*>(list), sizeof list});
         }
         // The private target comes first in the reading order, so it is fetched and rejected
         // before the text is tried. The literal is split to keep the a out of the hex escape.
         if (r.target == entry) return o.answer(r, entry, 8, "\xff\xff\xff\x7f" "abc");
         text_only(o, r, "fallback");
       },
       ClipboardText{"fallback", std::nullopt}, nullptr},
      {"a file list of other schemes only, then nothing else",
       [&](ScriptedOwner& o, const auto& r) {
         xcb_atom_t uris = o.atom("text/uri-list");
         if (r.target == o.atom("TARGETS")) {
           return o.answer(r, XCB_ATOM_ATOM, 32, {reinterpret_cast<const char*>(&uris), 4});
         }
         // Each line fails for its own reason: a foreign scheme, a foreign host and a broken
         // escape. That leaves no path, and with no other target offered the read succeeds with
         // nothing.
         o.answer(r, uris, 8, "http://example.com/a\r\nfile://otherhost/b\r\nfile:///%zz\r\n");
       },
       std::nullopt, nullptr},
      {"an answer naming a property never set reads as empty text",
       [&](ScriptedOwner& o, const auto& r) {
         if (r.target == o.atom("TARGETS")) return o.answer(r, XCB_ATOM_NONE, 8, "");
         // The reader looks at this name just to tell an answer from a refusal, then reads its own
         // property. That one was never written, so it has length 0 and gives empty text.
         o.notify(r, r.target, o.atom("NEVER_SET"));
       },
       ClipboardText{"", std::nullopt}, nullptr},
      {"an answer for another target is not taken for this one",
       [&](ScriptedOwner& o, const auto& r) { o.notify(r, o.atom("BOGUS"), r.property); },
       std::nullopt, "did not answer"},
      {"an INCR announcement in the wrong format, then silence",
       [&](ScriptedOwner& o, const auto& r) {
         if (r.target == o.atom("TARGETS")) return o.answer(r, XCB_ATOM_NONE, 8, "");
         // Format 8 keeps the two bytes from being read as a size. The reader goes on to wait for
         // a first chunk, which never comes, and times out.
         o.answer(r, o.atom("INCR"), 8, "zz");
       },
       std::nullopt, "did not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new owner for each case takes the clipboard and is destroyed at the end of the turn,
    // before `c` goes away, which its script refers to.
    ScriptedOwner owner([&](ScriptedOwner& o, const xcb_generic_event_t& ev) {
      if (is_request(ev)) c.script(o, request_of(ev));
    });
    // The short deadline keeps the cases that wait for silence quick.
    auto got = a_->read(std::chrono::milliseconds(300));
    if (c.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace pelm::platform

namespace pelm::platform {
namespace {

// A clipboard manager of the desktop: owns CLIPBOARD_MANAGER and, asked to SAVE_TARGETS, copies
// the clipboard's text to itself before it answers, as managers do so copies outlive programs.
class ClipboardManager {
 public:
  ClipboardManager() {
    c_ = xcb_connect(nullptr, nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_set_selection_owner(c_, window_, atom("CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
    // After this round trip the manager's ownership is in force, so a hand-over begun after the
    // constructor returns will find it.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~ClipboardManager() {
    thread_.request_stop();
    thread_.join();
    xcb_disconnect(c_);
  }
  std::string saved() {
    // The manager's thread writes the text while the test reads it, so both sides take the lock.
    std::lock_guard lock(mu_);
    return saved_;
  }
  int requests() const { return requests_.load(); }

 private:
  xcb_atom_t atom(std::string_view name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.data()),
                                    nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  void serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      xcb_generic_event_t* ev = xcb_poll_for_event(c_);
      if (!ev) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      if ((ev->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
        // Copied out of the event, so save() works on its own request however long its nested
        // event loop runs.
        auto r = *reinterpret_cast<xcb_selection_request_event_t*>(ev);
        if (r.target == atom("SAVE_TARGETS")) save(r, stop);
      }
      std::free(ev);
    }
  }
  // Takes the clipboard's text, then tells the requestor it is saved.
  void save(const xcb_selection_request_event_t& r, std::stop_token stop) {
    // Counted before the copying starts, so a hand-over that is begun but not completed would show
    // too.
    ++requests_;
    xcb_atom_t into = atom("MANAGER_SAVED");
    // The client being saved must answer this from its owner thread while its hand_over() still
    // waits. If that wait blocked the thread, neither side would get on.
    xcb_convert_selection(c_, window_, atom("CLIPBOARD"), atom("UTF8_STRING"), into, r.time);
    xcb_flush(c_);
    while (!stop.stop_requested()) {
      xcb_generic_event_t* ev = xcb_poll_for_event(c_);
      if (!ev) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // This window has just one conversion under way, so the first SelectionNotify is taken as
      // its answer; other events meanwhile are dropped.
      bool done = (ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      std::free(ev);
      if (done) break;
    }
    // The length is in 4-byte units, so this reads up to 4 MiB, and the delete flag clears the
    // property for the next save.
    auto* p = xcb_get_property_reply(
        c_, xcb_get_property(c_, 1, window_, into, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (p) {
      std::lock_guard lock(mu_);
      saved_.assign(static_cast<const char*>(xcb_get_property_value(p)),
                    size_t(xcb_get_property_value_length(p)));
      std::free(p);
    }
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    // hand_over() names no property, so the target stands in for it. It must not stay
    // XCB_ATOM_NONE, which the client would read as a refusal.
    n.property = r.property != XCB_ATOM_NONE ? r.property : r.target;
    xcb_send_event(c_, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<char*>(&n));
    xcb_flush(c_);
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  std::mutex mu_;
  std::string saved_;
  std::atomic<int> requests_{0};
  std::jthread thread_;
};

TEST_F(X11ClipboardTest, WhatWasCopiedGoesToTheClipboardManagerWhenTheProgramEnds) {
  // Without a manager nothing is handed over and nothing waits.
  ASSERT_TRUE(a_->write(ClipboardText{"before a manager", std::nullopt}));
  // Returns at the check for a manager's owner, so the 2000 ms are not spent.
  EXPECT_FALSE(a_->hand_over(std::chrono::milliseconds(2000)));
  {
    ClipboardManager manager;
    ASSERT_TRUE(a_->write(ClipboardText{"copied text ünïcode", std::nullopt}));
    // The destructor returns after the manager has answered, and the manager stores the text
    // before it answers, so the checks below need no wait of their own.
    a_.reset();  // the program ends
    EXPECT_EQ(manager.requests(), 1);
    EXPECT_EQ(manager.saved(), "copied text ünïcode");
    // A client that does not hold the clipboard hands nothing over.
    EXPECT_FALSE(b_->hand_over(std::chrono::milliseconds(2000)));
    // b_ has written nothing, so it returned false before contacting the manager and the count
    // stays at 1.
    EXPECT_EQ(manager.requests(), 1);
  }
}

}  // namespace
}  // namespace pelm::platform
