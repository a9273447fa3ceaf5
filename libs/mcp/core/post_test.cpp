/*
 * Runs post() against a fake tool host and checks the status and bytes that come back. Each run
 * spawns one coroutine on the fixture's own event loop, turns the loop until a status is stored,
 * and joins a streamed body into one string. Session ids come from a real "initialize" POST, so
 * that call has to succeed before a request can name a session. One test walks a table of
 * refusals, the other the accepted routes and their answer forms.
 */
#include "mcp/core/post.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "json/read.h"
#include "mcp/core/chunk_stream.h"
#include "mcp/testing/fake_host.h"

namespace pelm::mcp {
namespace {

using namespace std::chrono_literals;

// An empty body gives an empty string, a full one is copied, and a stream is drained until next()
// yields no chunk, so the tests can compare every body form as text.
asio::awaitable<std::string> read_all(const Response& r) {
  if (auto* s = std::get_if<std::string>(&r.body)) co_return *s;
  std::string bytes;
  auto* stream = std::get_if<std::shared_ptr<ChunkStream>>(&r.body);
  if (!stream) co_return bytes;
  while (true) {
    std::optional<std::string> chunk = co_await (*stream)->next();
    if (!chunk) break;
    bytes += *chunk;
  }
  co_return bytes;
}

// The destructor closes the gate before any member is destroyed, while the io_context it was built
// on still exists.
struct Fixture {
  asio::io_context io;
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>();
  std::shared_ptr<Core> core;
  std::shared_ptr<LoopGate> gate = std::make_shared<LoopGate>(io.get_executor());
  explicit Fixture(Limits limits = {}) : core(std::make_shared<Core>(host, "t", limits)) {}
  ~Fixture() { gate->close(); }

  // Status and body bytes (a stream read to its end).
  std::pair<int, std::string> run(http::Headers headers, std::string body) {
    // Status 0 means "not answered yet"; the loop below polls for it to change.
    std::pair<int, std::string> out{0, ""};
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      // A named request: g++ 12 destroys an aggregate temporary in a co_await twice.
      PostRequest request{headers, body};
      Response r = co_await post(core, io.get_executor(), gate, std::move(request));
      std::string bytes = co_await read_all(r);
      if (auto* sid = r.header("mcp-session-id")) last_session = *sid;
      out = {r.status, bytes};
    }, asio::detached);
    // An io_context that has run out of work stays stopped, and one fixture serves many runs.
    // Without the restart, a later run_for would return at once and the new coroutine would never
    // run.
    io.restart();
    // At most 1000 slices of 10 ms, about ten seconds. If no answer comes, the status stays 0 and
    // the caller's expectation fails instead of the test hanging.
    for (int i = 0; i < 1000 && out.first == 0; ++i) io.run_for(10ms);
    return out;
  }
  // Returns the id run() took from the answer's header. An answer without that header leaves the
  // earlier id in place, which is why the status is checked here.
  std::string session(const std::string& version) {
    std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" + version + "\"}}";
    auto [status, _] = run({{"content-type", "application/json"}}, body);
    EXPECT_EQ(status, 200);
    return last_session;
  }
  std::string last_session;
};

std::string ping(int id) { return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})"; }

TEST(Post, RefusalTable) {
  Limits limits;
  // The limit appears in the expected text ("1 to 3 messages"), and the batch of four pings goes
  // just over it.
  limits.max_batch = 3;
  Fixture f(limits);
  std::string old = f.session("2025-03-26"), recent = f.session("2025-06-18");
  // Mixed case and a charset parameter must both pass the content type check, since the rows using
  // these headers expect refusals from later steps.
  http::Headers json = {{"content-type", "Application/JSON; charset=utf-8"}};
  auto in = [&](const std::string& sid) {
    http::Headers h = json;
    h.push_back({"mcp-session-id", sid});
    return h;
  };
  // The brackets balance, so the only thing wrong with this text is its depth: 300 levels against
  // the 256 allowed.
  std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    http::Headers headers;
    std::string body;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{{"content-type", "application/json-seq"}}, ping(1), 415, "Content-Type must be application/json"},
      {{}, ping(1), 415, "Content-Type must be application/json"},
      {{{"content-type", "application/json"}, {"accept", "text/html"}}, ping(1), 406,
       "Accept must include application/json or text/event-stream"},
      {json, "", 400, "parse error"},
      {json, "{", 400, "parse error"},
      {json, "\"\xff\"", 400, "parse error"},
      {json, deep, 400, "message nested deeper than 256 levels"},
      {json, "[]", 400, "JSON-RPC batches are only accepted in a 2025-03-26 session"},
      {in(old), "[]", 400, "a batch holds 1 to 3 messages"},
      {in(old), "[" + ping(1) + "," + ping(2) + "," + ping(3) + "," + ping(4) + "]", 400, "a batch holds 1 to 3 messages"},
      {in(recent), "[" + ping(1) + "]", 400, "protocol version 2025-06-18 does not allow JSON-RPC batches"},
      {json, R"({"jsonrpc":"2.0","method":"initialize"})", 400, "initialize must be a request"},
      {json, ping(1), 400, "Bad Request: no Mcp-Session-Id; send initialize first, or name a protocol version in params._meta"},
  };
  for (const Case& c : cases) {
    auto [status, body] = f.run(c.headers, c.body);
    EXPECT_EQ(status, c.status) << c.message;
    EXPECT_EQ(json::read(body).value()["error"]["message"], c.message) << body;
  }
}

TEST(Post, RoutesAndAnswerForms) {
  Fixture f;
  std::string old = f.session("2025-03-26");
  http::Headers h = {{"content-type", "application/json"}, {"mcp-session-id", old}};
  // An initialize inside a batch fails alone: the batch still answers 200, with the ping's result
  // first and the error for id 2 after it, in request order.
  auto [s1, b1] = f.run(h, "[" + ping(1) + R"(,{"jsonrpc":"2.0","id":2,"method":"initialize","params":{}}])");
  EXPECT_EQ(s1, 200);
  EXPECT_EQ(b1, R"([{"jsonrpc":"2.0","id":1,"result":{}},{"jsonrpc":"2.0","error":{"code":-32600,"message":"initialize must not be part of a batch"},"id":2}])");
  // A batch of notifications alone leaves nothing to answer, hence 202 and not an empty array.
  EXPECT_EQ(f.run(h, R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])").first, 202);
  http::Headers sse = h;
  sse.push_back({"accept", "text/event-stream"});
  // With only an event stream accepted, the same ping result arrives as one "message" event,
  // closed by a blank line.
  EXPECT_EQ(f.run(sse, ping(7)).second, "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{}}\n\n");
  // A notification with no session but the stateless header is accepted silently.
  http::Headers stateless = {{"content-type", "application/json"}, {"mcp-protocol-version", "2026-07-28"}};
  EXPECT_EQ(f.run(stateless, R"({"jsonrpc":"2.0","method":"notifications/initialized"})").first, 202);
  // A request naming a session version in _meta without a session goes stateless, which refuses it.
  auto [s2, b2] = f.run(stateless, R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}}})");
  EXPECT_EQ(s2, 400);
  EXPECT_NE(b2.find("-32020"), std::string::npos) << b2;
}

}  // namespace
}  // namespace pelm::mcp
