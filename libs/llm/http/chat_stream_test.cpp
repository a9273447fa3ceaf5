#include "llm/http/chat_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace pelm::llm {
namespace {

StreamEvent text(const char* t) { return event::Text{SharedText(t)}; }
StreamEvent finished() { return event::Finished{}; }

// What a consumer sees, item by item, written compactly: "text", "finished", "error:<kind>:<detail>".
std::string show(const std::optional<StreamItem>& item) {
  if (!item) return "none";
  if (!item->has_value()) {
    const LlmError& e = item->error();
    return "error:" + std::string(debug_text(e.kind)) + ":" + e.detail.value_or("");
  }
  if (std::holds_alternative<event::Finished>(**item)) return "finished";
  if (std::holds_alternative<event::Text>(**item)) return "text";
  return "other";
}

TEST(ChatStream, Cases) {
  struct Case {
    const char* name;
    std::function<ChatStream()> make;
    std::vector<std::string> seen;  // the next five calls of `next`
  };
  const Case cases[] = {
      {"failed yields its error once",
       [] { return ChatStream::failed(LlmError{.kind = ErrorKind::Config}.with_detail("bad")); },
       {"error:Config:bad", "none", "none", "none", "none"}},
      {"manual feed dropped after two events",
       [] {
         auto [feed, s] = ChatStream::manual();
         feed.send(text("a"));
         feed.send(text("b"));
         return std::move(s);
       },
       {"text", "text", "error:Protocol:the stream ended without a result", "none", "none"}},
      {"manual feed dropped after Finished",
       [] {
         auto [feed, s] = ChatStream::manual();
         feed.send(text("a"));
         feed.send(finished());
         return std::move(s);
       },
       {"text", "finished", "none", "none", "none"}},
      {"nothing after the first terminal item",
       [] {
         auto [feed, s] = ChatStream::manual();
         feed.send(std::unexpected(LlmError{.kind = ErrorKind::Server}));
         feed.send(text("late"));
         return std::move(s);
       },
       {"error:Server:", "none", "none", "none", "none"}},
      {"cancel before the first item",
       [] {
         auto [feed, s] = ChatStream::manual();
         feed.send(text("a"));
         s.cancel();
         EXPECT_FALSE(feed.send(text("b")));
         return std::move(s);
       },
       {"error:Cancelled:", "none", "none", "none", "none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatStream s = c.make();
    std::vector<std::string> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(show(s.next()));
    EXPECT_EQ(seen, c.seen);
    EXPECT_TRUE(s.ended());
  }
}

TEST(ChatStream, CancelAfterTheEndChangesNothing) {
  auto [feed, s] = ChatStream::manual();
  feed.send(finished());
  EXPECT_EQ(show(s.next()), "finished");
  s.cancel();
  EXPECT_EQ(show(s.next()), "none");
  EXPECT_EQ(show(s.try_next()), "none");
}

TEST(ChatStream, FeedSeesTheStreamGo) {
  auto [feed, s] = ChatStream::manual();
  EXPECT_FALSE(feed.is_closed());
  { ChatStream gone = std::move(s); }
  EXPECT_TRUE(feed.is_closed());
  EXPECT_FALSE(feed.send(text("a")));
}

TEST(ChatStream, TryNextAndReadinessFromAnotherThread) {
  auto [feed, s] = ChatStream::manual();
  std::atomic<int> ready{0};
  s.set_on_ready([&] { ++ready; });
  EXPECT_EQ(show(s.try_next()), "none");
  EXPECT_FALSE(s.ended());
  std::jthread([feed = std::move(feed)]() mutable {
    feed.send(text("a"));
    feed.send(finished());
  }).join();
  EXPECT_GE(ready, 2);
  EXPECT_EQ(show(s.try_next()), "text");
  EXPECT_EQ(show(s.try_next()), "finished");
  EXPECT_TRUE(s.ended());
}

TEST(ChatStream, CancelWakesABlockedConsumerWithCancelled) {
  auto [feed, s] = ChatStream::manual();
  std::string seen;
  std::jthread consumer([&] { seen = show(s.next()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  s.cancel();
  consumer.join();
  EXPECT_EQ(seen, "error:Cancelled:");
  EXPECT_EQ(show(s.next()), "none");
}

TEST(ChatStream, ManualFeedWaitsForRoom) {
  auto [feed, s] = ChatStream::manual();
  std::atomic<int> sent{0};
  std::jthread producer([&, feed = std::move(feed)]() mutable {
    for (int i = 0; i < 300; ++i)
      if (feed.send(text("x"))) ++sent;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(sent, int(MANUAL_STREAM_CAPACITY));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(show(s.next()), "text");
  producer.join();
  EXPECT_EQ(sent, 300);
}

}  // namespace
}  // namespace pelm::llm
