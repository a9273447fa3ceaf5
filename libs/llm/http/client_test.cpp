// The request loop against the scripted test server, over plain HTTP and over TLS: one row per
// scenario, with the server's replies and what the stream and the server must show.
#include "llm/http/client.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "llm/testing/test_dialect.h"
#include "llm/testing/test_server.h"
#include "llm/testing/test_stream.h"
#include "llm/testing/test_tls.h"
#include "llm/url/url.h"

namespace pelm::llm {
namespace {

using namespace std::chrono_literals;
using testing::Outcome;
using testing::Piece;
using testing::Reply;
using testing::sse;
using testing::TestDialect;
using testing::TestServer;
using std::chrono::nanoseconds;

// Short deadlines so that no row waits for a default.
ClientConfig fast_config() {
  ClientConfig c;
  c.retry.base = 10ms;
  c.retry.cap = 1s;
  c.connect_timeout = 2s;
  c.response_timeout = 3s;
  c.idle_timeout = 200ms;
  return c;
}

Reply ok_reply(std::string text = "Hello") {
  return Reply{.body = {{sse("text", text)}, {sse("done", "{}")}}};
}

Reply status_reply(int status, Headers headers = {}, std::string body = "{\"error\":\"no\"}") {
  headers.push_back({"content-type", "application/json"});
  return Reply{.status = status, .headers = std::move(headers), .body = {{std::move(body)}}};
}

std::vector<Piece> one_byte_every(std::string bytes, std::chrono::milliseconds gap) {
  std::vector<Piece> out;
  for (char c : bytes) out.push_back({std::string(1, c), gap});
  return out;
}

struct Row {
  const char* name;
  std::vector<Reply> replies;
  std::string text;                        // the text the consumer saw
  std::vector<ErrorKind> retries;          // the kinds of the Retrying events
  std::optional<ErrorKind> error;          // the terminal error, when the stream fails
  std::string detail;                      // its detail, when given
  size_t requests = 1;                     // what the server saw
  std::function<void(ClientConfig&)> configure = {};
  std::function<void(const Outcome&, const TestDialect&)> check = {};
  bool cancel_on_retry = false;            // cancel once the first Retrying arrives
};

std::vector<Row> rows() {
  const auto delays = [](std::vector<nanoseconds> want) {
    return [want](const Outcome& o, const TestDialect&) {
      ASSERT_EQ(o.retries.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(o.retries[i].attempt, i + 1);
        EXPECT_EQ(o.retries[i].delay, want[i]) << i;
      }
    };
  };
  return {
      {.name = "a whole reply", .replies = {ok_reply()}, .text = "Hello"},
      {.name = "a slow body keeps flowing",
       .replies = {Reply{.body = one_byte_every(sse("text", "abcdefghijklmnop") + sse("done", "{}"), 10ms)}},
       .text = "abcdefghijklmnop"},
      {.name = "a disconnect before any output is retried",
       .replies = {Reply{.body = {{": ping\n\n"}}}, ok_reply()},
       .text = "Hello",
       .retries = {ErrorKind::Network},
       .requests = 2},
      {.name = "a disconnect after output fails",
       .replies = {Reply{.body = {{sse("text", "Hi")}}}, ok_reply()},
       .text = "Hi",
       .error = ErrorKind::Network,
       .detail = "the connection closed before the reply finished"},
      {.name = "429 with retry-after 2 waits exactly 2 s",
       .replies = {status_reply(429, {{"retry-after", "2"}})},
       .retries = {ErrorKind::RateLimited},
       .error = ErrorKind::Cancelled,
       .check = delays({2s}),
       .cancel_on_retry = true},
      {.name = "retry-after 120 is too long to wait",
       .replies = {status_reply(429, {{"retry-after", "120"}, {"request-id", "req_7"}})},
       .error = ErrorKind::RateLimited,
       .check =
           [](const Outcome& o, const TestDialect&) {
             EXPECT_EQ(o.error->retry_after, nanoseconds(120s));
             EXPECT_EQ(o.error->status, 429);
             EXPECT_EQ(o.error->request_id, "req_7");
             EXPECT_EQ(o.error->provider, ProviderKind::OpenAiCompatible);
           }},
      {.name = "503 with x-should-retry false",
       .replies = {status_reply(503, {{"x-should-retry", "false"}}), ok_reply()},
       .error = ErrorKind::Overloaded},
      {.name = "400 with x-should-retry true",
       .replies = {status_reply(400, {{"x-should-retry", "true"}}), ok_reply()},
       .error = ErrorKind::InvalidRequest},
      {.name = "four 500 replies give three retries",
       .replies = {status_reply(500)},
       .retries = {ErrorKind::Server, ErrorKind::Server, ErrorKind::Server},
       .error = ErrorKind::Server,
       .requests = 4,
       .check =
           [](const Outcome& o, const TestDialect& d) {
             const double want[] = {0.010, 0.020, 0.040};
             ASSERT_EQ(o.retries.size(), 3u);
             for (size_t i = 0; i < 3; ++i) {
               const double got = std::chrono::duration<double>(o.retries[i].delay).count();
               EXPECT_GE(got, want[i] * 0.75) << i;
               EXPECT_LT(got, want[i] * 1.25) << i;
             }
             EXPECT_EQ(*d.begins, 4);  // the dialect's state is reset before each attempt
           }},
      {.name = "retry-after-ms wins over retry-after",
       .replies = {status_reply(503, {{"retry-after", "10"}, {"retry-after-ms", "30"}}), ok_reply()},
       .text = "Hello",
       .retries = {ErrorKind::Overloaded},
       .requests = 2,
       .check = delays({30ms})},
      {.name = "retry-after 0 waits the base delay",
       .replies = {status_reply(503, {{"retry-after", "0"}}), ok_reply()},
       .text = "Hello",
       .retries = {ErrorKind::Overloaded},
       .requests = 2,
       .check = delays({10ms})},
      {.name = "retry-after-ms 0 waits the base delay",
       .replies = {status_reply(429, {{"retry-after-ms", "0"}}), status_reply(429, {{"retry-after-ms", "0"}}),
                   ok_reply()},
       .text = "Hello",
       .retries = {ErrorKind::RateLimited, ErrorKind::RateLimited},
       .requests = 3,
       .check = delays({10ms, 10ms})},
      {.name = "a JSON document with status 200 is an error",
       .replies = {Reply{.headers = {{"content-type", "application/json; charset=utf-8"}},
                         .body = {{"{\"error\":\"bad\"}"}}},
                   ok_reply()},
       .error = ErrorKind::Protocol},
      {.name = "the JSON media type in capitals is still JSON",
       .replies = {Reply{.headers = {{"Content-Type", "Application/JSON"}}, .body = {{"{\"error\":\"bad\"}"}}},
                   ok_reply()},
       .error = ErrorKind::Protocol},
      {.name = "a quiet stream before output is retried",
       .replies = {Reply{.end = Reply::End::Hang}, ok_reply()},
       .text = "Hello",
       .retries = {ErrorKind::Timeout},
       .requests = 2},
      {.name = "a quiet stream after output fails",
       .replies = {Reply{.body = {{sse("text", "Hi")}}, .end = Reply::End::Hang}, ok_reply()},
       .text = "Hi",
       .error = ErrorKind::Timeout,
       .detail = "the stream went quiet"},
      {.name = "no response head in time",
       .replies = {Reply{.hang_before_head = true}, ok_reply()},
       .text = "Hello",
       .retries = {ErrorKind::Timeout},
       .requests = 2,
       .configure = [](ClientConfig& c) { c.response_timeout = 500ms; }},
      {.name = "a reply over the size limit fails",
       .replies = {Reply{.source =
                             [n = 0](std::string& piece) mutable {
                               piece = sse("text", std::string(100, 'x'));
                               return ++n <= 1000;
                             }}},
       .text = std::string(4100, 'x'),  // the events before the one that went over
       .error = ErrorKind::Protocol,
       .detail = "the reply is too large",
       .configure = [](ClientConfig& c) { c.max_reply_bytes = 4096; }},
      {.name = "an error body is cut to 64 KiB",
       .replies = {status_reply(400, {}, std::string(1 << 20, 'e'))},
       .error = ErrorKind::InvalidRequest,
       .check = [](const Outcome&, const TestDialect& d) { EXPECT_EQ(*d.error_body_bytes, 65536u); }},
      {.name = "a dialect error before output is retried",
       .replies = {Reply{.body = {{sse("fail", "upstream hiccup")}}}, ok_reply()},
       .text = "Hello",
       .retries = {ErrorKind::Server},
       .requests = 2},
      {.name = "the rest of the body after the turn finished is not read",
       .replies = {Reply{.body = {{sse("text", "A") + sse("done", "{}") + sse("text", "B")}},
                         .end = Reply::End::Hang}},
       .text = "A"},
  };
}

// Every client thread of these tests has ended before the process does.
class ThreadsEnd : public ::testing::Environment {
 public:
  void TearDown() override { EXPECT_TRUE(testing::wait_llm_http_threads(0)); }
};
[[maybe_unused]] ::testing::Environment* const threads_end = ::testing::AddGlobalTestEnvironment(new ThreadsEnd);

class RequestLoop : public ::testing::TestWithParam<bool> {};

TEST_P(RequestLoop, Scenarios) {
  const bool tls = GetParam();
  std::optional<testing::TlsIdentity> id;
  if (tls) id.emplace(testing::TlsIdentity::self_signed());
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    TestServer server({.tls = id ? &*id : nullptr});
    server.script(row.replies);
    ClientConfig config = fast_config();
    if (id) config.extra_ca_file = id->cert_file();
    if (row.configure) row.configure(config);
    auto client = Client::create(config);
    ASSERT_TRUE(client) << debug_text(client.error());
    TestDialect dialect{.endpoint = *parse_url(server.url("/v1/chat")), .api_key = "sk-test-0123456789abcdef"};
    const TestDialect observed = dialect;  // shares the counters
    ChatStream s = spawn_stream(*client, std::move(dialect));
    Outcome o = testing::drain(s, 20s, [&](const StreamItem& item, ChatStream& stream) {
      if (row.cancel_on_retry && item && std::holds_alternative<event::Retrying>(*item)) stream.cancel();
    });
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.text, row.text);
    std::vector<ErrorKind> retried;
    for (const auto& r : o.retries) retried.push_back(r.kind);
    EXPECT_EQ(retried, row.retries);
    if (row.error) {
      ASSERT_TRUE(o.error);
      EXPECT_EQ(o.error->kind, *row.error) << debug_text(*o.error);
      if (!row.detail.empty()) {
        EXPECT_EQ(o.error->detail.value_or(""), row.detail);
      }
      if (o.error->kind != ErrorKind::Cancelled) {
        EXPECT_TRUE(o.error->provider);
      }
      EXPECT_FALSE(o.finished);
    } else {
      EXPECT_FALSE(o.error) << debug_text(*o.error);
      EXPECT_TRUE(o.finished);
    }
    EXPECT_EQ(server.requests().size(), row.requests);
    if (row.check) row.check(o, observed);
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, RequestLoop, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// The same recorded body, whole, one byte per write and in random pieces, gives the same items.
TEST(RequestLoop, PiecingDoesNotChangeTheEvents) {
  const std::string body = ": comment\r\nretry: 100\r\n\r\nevent: text\r\ndata: Hel\r\n\r\n" + sse("thinking", "hm") +
                           "event: text\ndata: lo\ndata: there\n\n" + "event: text\rdata: !\r\r" + sse("done", "{}");
  std::mt19937 rng(7);
  std::vector<std::vector<Piece>> piecings = {{{body}}, one_byte_every(body, 0ms)};
  for (int round = 0; round < 3; ++round) {
    std::vector<Piece> pieces;
    for (size_t at = 0; at < body.size();) {
      const size_t n = std::min<size_t>(body.size() - at, 1 + rng() % 9);
      pieces.push_back({body.substr(at, n), std::chrono::milliseconds(rng() % 2)});
      at += n;
    }
    piecings.push_back(pieces);
  }
  std::optional<std::vector<StreamItem>> first;
  auto client = Client::create(fast_config());
  ASSERT_TRUE(client);
  for (const auto& pieces : piecings) {
    TestServer server;
    server.script({Reply{.body = pieces}});
    ChatStream s = spawn_stream(*client, TestDialect{.endpoint = *parse_url(server.url("/"))});
    Outcome o = testing::drain(s);
    ASSERT_TRUE(o.finished);
    EXPECT_EQ(o.text, "Hello\nthere!");
    if (!first) {
      first = o.items;
    } else {
      EXPECT_EQ(o.items, *first);
    }
  }
}

// A retried request is the same request: method, path, headers and body.
TEST(RequestLoop, RetriesResendTheSameRequest) {
  TestServer server;
  server.script({status_reply(500), ok_reply()});
  auto client = Client::create(fast_config());
  ASSERT_TRUE(client);
  ChatStream s = spawn_stream(*client, TestDialect{.endpoint = *parse_url(server.url("/v1/chat?x=1")),
                                                   .api_key = "sk-test-0123456789abcdef",
                                                   .body = "{\"model\":\"m\"}"});
  ASSERT_TRUE(testing::drain(s).finished);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& r : seen) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat?x=1");
    EXPECT_EQ(r.body, "{\"model\":\"m\"}");
  }
  EXPECT_EQ(seen[0].headers, seen[1].headers);
  const auto header = [&](std::string_view name) {
    for (const auto& h : seen[0].headers)
      if (h.name == name) return h.value;
    return std::string();
  };
  EXPECT_EQ(header("user-agent"), "VyxDesign/0.1.0");
  EXPECT_EQ(header("authorization"), "Bearer sk-test-0123456789abcdef");
  EXPECT_EQ(header("expect"), "");
}

}  // namespace
}  // namespace pelm::llm

namespace pelm::llm {
namespace {

// While the channel is full the transfer waits for the consumer, and the idle deadline with it.
TEST(RequestLoop, APausedTransferDoesNotGoQuiet) {
  std::string body;
  for (int i = 0; i < 400; ++i) body += sse("text", std::string(100, 'x'));  // several chunks
  body += sse("done", "{}");
  TestServer server;
  server.script({Reply{.body = {{body}}}});
  ClientConfig config = fast_config();  // 200 ms idle limit
  auto client = Client::create(config);
  ASSERT_TRUE(client);
  ChatStream s = spawn_stream(*client, TestDialect{.endpoint = *parse_url(server.url("/"))});
  ASSERT_TRUE(s.next());
  std::this_thread::sleep_for(700ms);  // the consumer falls behind
  Outcome o = testing::drain(s);
  EXPECT_FALSE(o.error) << debug_text(*o.error);
  EXPECT_TRUE(o.finished);
  EXPECT_EQ(o.text.size(), 399u * 100);
}

}  // namespace
}  // namespace pelm::llm
