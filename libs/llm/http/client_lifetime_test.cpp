// Cancelling and dropping streams in every state of a request, and the life of the "llm-http"
// thread.
#include "llm/http/client.h"

#include <gtest/gtest.h>

#include <thread>

#include "llm/testing/test_dialect.h"
#include "llm/testing/test_server.h"
#include "llm/testing/test_stream.h"
#include "llm/url/url.h"

namespace pelm::llm {
namespace {

using namespace std::chrono_literals;
using testing::Piece;
using testing::Reply;
using testing::sse;
using testing::TestDialect;
using testing::TestServer;

ClientConfig quick() {
  ClientConfig c;
  c.retry.base = 100ms;
  c.response_timeout = 5s;
  c.idle_timeout = 5s;
  return c;
}

bool is_retrying(const StreamItem& item) { return item && std::holds_alternative<event::Retrying>(*item); }
bool is_text(const StreamItem& item) { return item && std::holds_alternative<event::Text>(*item); }

// Many events, generated as the server writes them.
Reply endless_reply() {
  return Reply{.source = [n = 0](std::string& piece) mutable {
    piece = sse("text", std::string(200, 'a' + char(n % 26)));
    return ++n < 2'000'000;
  }};
}

TEST(Cancel, EveryStateGivesOneCancelledThenNothing) {
  struct Case {
    const char* state;
    std::vector<Reply> replies;
    std::function<void(ChatStream&)> reach;  // brings the request into the state
  };
  const Case cases[] = {
      {"waiting for the response head", {Reply{.hang_before_head = true}}, [](ChatStream&) {}},
      {"streaming",
       {Reply{.body = {{sse("text", "Hi")}}, .end = Reply::End::Hang}},
       [](ChatStream& s) {
         auto item = s.next();
         ASSERT_TRUE(item && is_text(*item));
       }},
      {"paused by backpressure",
       {endless_reply()},
       [](ChatStream& s) {
         ASSERT_TRUE(s.next());
         std::this_thread::sleep_for(300ms);  // the channel fills and the transfer pauses
       }},
      {"sleeping between retries",
       {Reply{.status = 500, .body = {{"oops"}}}},
       [](ChatStream& s) {
         auto item = s.next();
         ASSERT_TRUE(item && is_retrying(*item));
       }},
  };
  auto client = Client::create(quick());
  ASSERT_TRUE(client);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    TestServer server;
    server.script(c.replies);
    ChatStream s = spawn_stream(*client, TestDialect{.endpoint = *parse_url(server.url("/"))});
    ASSERT_TRUE(server.wait_requests(1, 5s));
    c.reach(s);
    s.cancel();
    auto first = s.next();
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->has_value());
    EXPECT_EQ(first->error(), LlmError{.kind = ErrorKind::Cancelled});
    EXPECT_FALSE(s.next().has_value());
    EXPECT_FALSE(s.next().has_value());
    EXPECT_TRUE(server.wait_closed(0, 5s)) << "the server still holds the connection";
    const uint64_t sent = server.bytes_sent();
    std::this_thread::sleep_for(250ms);  // longer than the retry delay
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(server.bytes_sent(), sent);
  }
}

TEST(Cancel, DroppingTheStreamClosesTheConnection) {
  auto client = Client::create(quick());
  ASSERT_TRUE(client);
  TestServer server;
  server.script({Reply{.body = {{sse("text", "Hi")}}, .end = Reply::End::Hang}});
  {
    ChatStream s = spawn_stream(*client, TestDialect{.endpoint = *parse_url(server.url("/"))});
    ASSERT_TRUE(s.next());
  }
  EXPECT_TRUE(server.wait_closed(0, 5s));
}

// The last `Client` goes while a request runs: the request still finishes, and then the thread,
// which drops the last reference itself, ends without joining itself.
TEST(ClientLifetime, ARunningRequestKeepsTheThreadThenItEnds) {
  ASSERT_TRUE(testing::wait_llm_http_threads(0));
  TestServer server;
  server.script({Reply{.body = {{sse("text", "one"), 50ms}, {sse("text", " two"), 100ms}, {sse("done", "{}"), 50ms}}}});
  std::optional<ChatStream> s;
  {
    auto client = Client::create(quick());
    ASSERT_TRUE(client);
    EXPECT_EQ(testing::llm_http_threads(), 1u);
    s.emplace(spawn_stream(*client, TestDialect{.endpoint = *parse_url(server.url("/"))}));
  }
  EXPECT_EQ(testing::llm_http_threads(), 1u);
  testing::Outcome o = testing::drain(*s);
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(o.text, "one two");
  EXPECT_TRUE(testing::wait_llm_http_threads(0));
}

// Requests interleave on the one thread: a slow one does not hold up a quick one.
TEST(ClientLifetime, RequestsShareTheThreadWithoutWaitingForEachOther) {
  auto client = Client::create(quick());
  ASSERT_TRUE(client);
  TestServer slow, quick_server;
  slow.script({Reply{.body = {{sse("text", "slow"), 800ms}, {sse("done", "{}")}}}});
  quick_server.script({Reply{.body = {{sse("text", "quick")}, {sse("done", "{}")}}}});
  ChatStream a = spawn_stream(*client, TestDialect{.endpoint = *parse_url(slow.url("/"))});
  ASSERT_TRUE(slow.wait_requests(1, 5s));
  const auto start = std::chrono::steady_clock::now();
  ChatStream b = spawn_stream(*client, TestDialect{.endpoint = *parse_url(quick_server.url("/"))});
  EXPECT_TRUE(testing::drain(b).finished);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_EQ(testing::drain(a).text, "slow");
}

}  // namespace
}  // namespace pelm::llm
