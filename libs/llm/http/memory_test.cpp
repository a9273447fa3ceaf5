// A consumer that stops reading a 100 MB stream: the client holds the channel's 64 items and
// about one body chunk, not the stream, and gives the memory back after cancel.
#include "llm/http/client.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <thread>

#include "llm/testing/test_dialect.h"
#include "llm/testing/test_server.h"
#include "llm/testing/test_stream.h"
#include "llm/url/url.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer's own count
#endif

namespace pelm::llm {
namespace {

using namespace std::chrono_literals;
using testing::Reply;
using testing::sse;
using testing::TestDialect;
using testing::TestServer;

size_t heap_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

TEST(Memory, AStalledConsumerHoldsTheChannelNotTheStream) {
  constexpr size_t EVENT = 1000, TOTAL = size_t{100} << 20;
  TestServer server;
  const std::string piece = sse("text", std::string(EVENT, 'm'));
  server.script({Reply{.source = [&piece, sent = size_t{0}](std::string& out) mutable {
    out = piece;
    sent += piece.size();
    return sent < TOTAL;
  }}});
  auto client = Client::create(ClientConfig{});
  ASSERT_TRUE(client);
  {  // warm the transport up, so that its lasting buffers count in the baseline
    TestServer warm;
    warm.script({Reply{.body = {{sse("done", "{}")}}}});
    ChatStream w = spawn_stream(*client, TestDialect{.endpoint = *parse_url(warm.url("/"))});
    ASSERT_TRUE(testing::drain(w).finished);
  }
  const size_t baseline = heap_bytes();

  ChatStream s = spawn_stream(*client, TestDialect{.endpoint = *parse_url(server.url("/"))});
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(s.next());
  std::this_thread::sleep_for(1s);  // the consumer stops reading
  const uint64_t sent = server.bytes_sent();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server.bytes_sent(), sent) << "the transfer should be paused";
  EXPECT_LT(sent, TOTAL / 4);
  // 64 queued items and the text the turn holds so far (10 read, 64 queued, one chunk's worth
  // pending), plus the paused chunk and the transport's buffers.
  const size_t held = heap_bytes() - std::min(heap_bytes(), baseline);
  EXPECT_LT(held, size_t{2} << 20) << "held " << held << " bytes";

  s.cancel();
  EXPECT_TRUE(server.wait_closed(0, 5s));
  { ChatStream gone = std::move(s); }
  std::this_thread::sleep_for(100ms);  // the loop drops the task
  const size_t after = heap_bytes() - std::min(heap_bytes(), baseline);
  EXPECT_LT(after, size_t{256} << 10) << "left " << after << " bytes";
}

}  // namespace
}  // namespace pelm::llm
