/*
 * Pins the HTTP admission rules with tables of inputs and verdicts, then checks how the answer to
 * a held tool call is delivered on an asio loop. The table tests call plain functions and need no
 * loop. The delivery tests build a `Core` over a fake host, open a session with `initialize`, get
 * a `Pending` from `legacy_request` and pass it to `deliver`. That happens in a coroutine that
 * writes into the test's locals, so the expectations come after `run_for` has returned.
 */
#include "mcp/core/http_rules.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "json/read.h"
#include "json/write.h"
#include "mcp/core/chunk_stream.h"
#include "mcp/core/deliver.h"
#include "mcp/testing/fake_host.h"

namespace pelm::mcp {
namespace {

using namespace std::chrono_literals;

// 64 equal characters: long enough to alter just the last one, and to search answers for a
// 10-character piece.
const std::string TOKEN(64, 'a');

// Works for refusals with a text body; `std::get` throws if the body is a stream.
std::string message(const Response& r) {
  return json::read(std::get<std::string>(r.body)).value()["error"]["message"];
}

TEST(HttpRules, HostAndOriginTables) {
  struct Case {
    const char* value;
    bool local;
  };
  // Letter case and outer spaces are forgiven, but the whole host must match: a name that merely
  // begins with a local address is refused, and so is a trailing dot. A port needs 1 to 5 digits,
  // so "localhost:" with none and "localhost:123456" with six both fail.
  const Case hosts[] = {{"LOCALHOST:47431", true}, {"127.0.0.1", true},     {"[::1]", true},
                        {"[::1]:80", true},        {" localhost ", true},   {"localhost:", false},
                        {"localhost:123456", false}, {"[::2]", false},     {"localhost.:80", false},
                        {"evil.example", false},   {"127.0.0.1.nip.io", false}, {"[::1]x", false},
                        {"localhost:8a", false},   {"", false}};
  for (const Case& c : hosts) EXPECT_EQ(is_local_host(c.value), c.local) << c.value;
  // Origins are held to a stricter form than hosts: an upper-case scheme fails, and a lone
  // trailing slash already counts as a path.
  const Case origins[] = {{"https://127.0.0.1:5173", true}, {"http://localhost:3000", true},
                          {"https://127.0.0.1:5173/", false}, {"null", false},
                          {"HTTP://localhost", false},       {"http://user@localhost", false},
                          {"http://localhost?x", false},     {"http://evil.example", false},
                          {"ftp://localhost", false}};
  for (const Case& c : origins) EXPECT_EQ(is_local_origin(c.value), c.local) << c.value;
}

TEST(HttpRules, GateChecksInOrder) {
  Core core(std::make_shared<testing::FakeHost>(), TOKEN, Limits{});
  const std::string ok_auth = "Bearer " + TOKEN;
  struct Case {
    const char* path;
    http::Headers headers;
    int status;  // 0: admitted
    const char* message;
  };
  const char* bad_token = "missing or wrong bearer token (see Vyx Design > Settings > MCP)";
  // As long as the real token and equal in its first 63 characters, so a comparison by length or
  // by prefix would wrongly admit it.
  std::string last_differs = "Bearer " + TOKEN.substr(0, 63) + "b";
  // Several rows carry more than one fault to fix the order of the checks. The first has a wrong
  // path, a bad host and no token and must give 404; the fourth has a bad host and a bad origin
  // and must name the host. The last row shows that the scheme ignores case and that extra spaces
  // around the token are allowed, while a tab after the scheme is not.
  const Case cases[] = {
      {"/mcp/", {{"host", "evil"}}, 404, "not found; the endpoint is /mcp"},
      {"/mcp", {}, 400, "a request needs exactly one Host header"},
      {"/mcp", {{"host", "localhost"}, {"host", "localhost"}}, 400, "a request needs exactly one Host header"},
      {"/mcp", {{"host", "evil"}, {"origin", "http://evil"}}, 403, "forbidden host"},
      {"/mcp", {{"host", "localhost"}, {"origin", "http://localhost"}, {"origin", "null"}}, 403, "forbidden origin"},
      {"/mcp", {{"host", "localhost"}}, 401, bad_token},
      {"/mcp", {{"host", "localhost"}, {"authorization", "Bearer\t" + TOKEN}}, 401, bad_token},
      {"/mcp", {{"host", "localhost"}, {"authorization", "Basic " + TOKEN}}, 401, bad_token},
      {"/mcp", {{"host", "localhost"}, {"authorization", "Bearer x " + TOKEN}}, 401, bad_token},
      {"/mcp", {{"host", "localhost"}, {"authorization", last_differs}}, 401, bad_token},
      {"/mcp", {{"host", "localhost"}, {"authorization", ok_auth}}, 0, ""},
      {"/mcp", {{"host", "127.0.0.1:9"}, {"authorization", "bEaReR    " + TOKEN + "  "}}, 0, ""},
  };
  for (const Case& c : cases) {
    auto r = gate(core, c.path, c.headers);
    if (c.status == 0) {
      // The streamed text is evaluated only when the expectation fails, so an empty `r` is not
      // dereferenced here.
      EXPECT_FALSE(r) << message(*r);
      continue;
    }
    // Has to be an ASSERT, because the lines below dereference `r`.
    ASSERT_TRUE(r) << c.message;
    EXPECT_EQ(r->status, c.status) << c.message;
    EXPECT_EQ(message(*r), c.message);
    std::string all = std::get<std::string>(r->body);
    EXPECT_EQ(all.find(TOKEN.substr(0, 10)), std::string::npos);  // nothing sent is echoed
    if (c.status == 401) {
      EXPECT_EQ(*r->header("www-authenticate"), "Bearer realm=\"Vyx Design\"");
    }
  }
}

TEST(HttpRules, AcceptAndWrappedValues) {
  struct Case {
    std::vector<const char*> values;
    bool json, events;
  };
  const Case cases[] = {{{"application/json;q=0"}, true, false},
                        {{"text/event-stream, application/json"}, true, true},
                        {{"text/*"}, false, false},
                        {{"*/*"}, true, false},
                        {{"text/event-stream", "APPLICATION/*"}, true, true}};
  for (const Case& c : cases) {
    http::Headers h;
    for (const char* v : c.values) h.push_back({"accept", v});
    Accepts a = accept(h);
    EXPECT_EQ(a.json, c.json) << c.values[0];
    EXPECT_EQ(a.events, c.events) << c.values[0];
  }
  // A request without an Accept header is taken to accept JSON.
  EXPECT_TRUE(accept({}).json);
  EXPECT_EQ(decode_header_value("=?base64?dG9vbA==?="), "tool");
  EXPECT_EQ(decode_header_value("=?base64?dG9vbA?="), std::nullopt);
  // "bA==" ends in a sextet of zero and gives "l"; with "bB==" the sextet is 1, which sets a bit
  // that belongs to no byte.
  EXPECT_EQ(decode_header_value("=?base64?dG9vbB==?="), std::nullopt);  // not canonical
  // "/w==" decodes to the single byte 0xFF, which cannot occur in UTF-8.
  EXPECT_EQ(decode_header_value("=?base64?/w==?="), std::nullopt);      // not UTF-8
  EXPECT_EQ(decode_header_value("plain"), "plain");
  EXPECT_EQ(sse_event(json::Value::object()), "event: message\ndata: {}\n\n");
}

// Reads chunks of a stream on the loop until it ends, releasing the held call after two
// keep-alive comments, so nothing depends on how long the loop took.
TEST(Deliver, StreamKeepsAliveUntilTheAnswer) {
  asio::io_context io;
  auto host = std::make_shared<testing::FakeHost>();
  Limits limits;
  // Short, so that the two comments the test waits for come early in the 10 s it allows.
  limits.keep_alive = 20ms;
  auto core = std::make_shared<Core>(host, TOKEN, limits);
  auto gate = std::make_shared<LoopGate>(io.get_executor());
  Response init = core->initialize(1, json::read(R"({"protocolVersion":"2025-11-25"})").value());
  // The session must exist before `legacy_request`; its id comes from the header of the initialize
  // answer.
  SessionRef ref{*init.header("mcp-session-id"), "2025-11-25"};
  std::string seen;
  bool ended = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    // The fake host leaves the tool "held" unanswered until `release_held`, so the outcome is a
    // `Pending`; any other kind would make the `std::get` below throw.
    Outcome o = legacy_request(core, io.get_executor(), gate, ref, 9, "tools/call",
                               json::read(R"({"name":"held"})").value());
    Response r = co_await deliver(*core, io.get_executor(), std::get<Pending>(std::move(o)), 9, true);
    auto stream = std::get<std::shared_ptr<ChunkStream>>(r.body);
    int comments = 0;
    while (auto chunk = co_await stream->next()) {
      seen += *chunk;
      // The counter moves only on a keep-alive chunk, and the equality test releases the call once
      // even if a third comment arrives.
      if (*chunk == ": keepalive\n\n" && ++comments == 2) host->release_held();
    }
    ended = true;
  }, asio::detached);
  // Returns as soon as the loop runs out of work, so 10 s is a ceiling, not a delay.
  io.run_for(10s);
  ASSERT_TRUE(ended);
  // Checks just the start and the end, since more comments may slip in before the answer.
  EXPECT_TRUE(seen.starts_with(": keepalive\n\n: keepalive\n\n")) << seen;
  EXPECT_TRUE(seen.ends_with("event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":9,\"result\":{\"content\":[{\"type\":\"text\",\"text\":\"released\"}],\"isError\":false}}\n\n")) << seen;
  gate->close();
}

// Covers both moments of a cancel: call 1 before its delivery starts, with a JSON answer, and call
// 2 after its stream has been handed out.
TEST(Deliver, CancelledCalls) {
  asio::io_context io;
  auto host = std::make_shared<testing::FakeHost>();
  auto core = std::make_shared<Core>(host, TOKEN, Limits{});
  auto gate = std::make_shared<LoopGate>(io.get_executor());
  Response init = core->initialize(1, json::read(R"({"protocolVersion":"2025-11-25"})").value());
  SessionRef ref{*init.header("mcp-session-id"), "2025-11-25"};
  // "unset" tells a stream that ended empty from a coroutine that did not get as far as reading
  // it.
  std::string json_answer, stream_seen = "unset";
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto call = [&](int id) {
      return std::get<Pending>(legacy_request(core, io.get_executor(), gate, ref, id, "tools/call",
                                              json::read(R"({"name":"held"})").value()));
    };
    // Both calls are open before the first cancel, so cancelling request 1 has to leave request 2
    // running.
    Pending a = call(1), b = call(2);
    core->legacy_notification(ref.id, "notifications/cancelled", json::read(R"({"requestId":1})").value());
    Response r = co_await deliver(*core, io.get_executor(), std::move(a), 1, false);
    json_answer = std::get<std::string>(r.body);
    // The stream response comes back while the call is still held, which is why the cancel can
    // follow it.
    Response s = co_await deliver(*core, io.get_executor(), std::move(b), 2, true);
    core->legacy_notification(ref.id, "notifications/cancelled", json::read(R"({"requestId":2})").value());
    auto stream = std::get<std::shared_ptr<ChunkStream>>(s.body);
    stream_seen.clear();
    while (auto chunk = co_await stream->next()) stream_seen += *chunk;
  }, asio::detached);
  io.run_for(5s);
  // A JSON client must get some answer, so the cancel becomes an internal error under the
  // request's own id.
  EXPECT_EQ(json_answer, R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"request cancelled"},"id":1})");
  EXPECT_EQ(stream_seen, "");  // ended without an event
  gate->close();
}

}  // namespace
}  // namespace pelm::mcp
