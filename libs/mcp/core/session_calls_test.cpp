/*
 * Exercises legacy_request on a real core with a fake tool host, without HTTP in between. A test
 * opens a session, issues requests and, for a tool call, either awaits the pending answer in a
 * coroutine or drops it. The loop advances only inside spin(), so each effect that needs it is
 * waited for as a condition. The cases cover immediate answers, request keys and the busy limit,
 * and the ways a call can be aborted.
 */
#include "mcp/core/session_calls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "json/read.h"
#include "json/write.h"
#include "mcp/testing/fake_host.h"

namespace pelm::mcp {
namespace {

using namespace std::chrono_literals;

json::Value parse(std::string_view text) { return json::read(text).value(); }

struct Fixture {
  asio::io_context io;
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>();
  std::shared_ptr<Core> core;
  std::shared_ptr<LoopGate> gate = std::make_shared<LoopGate>(io.get_executor());

  explicit Fixture(Limits limits = {}) : core(std::make_shared<Core>(host, "t", limits)) {}
  ~Fixture() { gate->close(); }

  // Opens a session directly on the core. The client name given here becomes the first part of the
  // label the host sees on each call.
  SessionRef open(const char* client = "chat") {
    Response r = core->initialize(
        1, parse(std::string(R"({"protocolVersion":"2025-06-18","clientInfo":{"name":")") + client + "\"}}"));
    return {*r.header("mcp-session-id"), "2025-06-18"};
  }
  Outcome request(const SessionRef& s, json::Value id, const std::string& method,
                  const char* params = "{}") {
    return legacy_request(core, io.get_executor(), gate, s, id, method, parse(params));
  }
  // Starts waiting on a pending answer; `out` receives it (or "cancelled").
  void await(Outcome outcome, std::string& out) {
    // A failed ASSERT leaves only this helper; `out` then stays empty and the test fails later in
    // its own spin.
    auto* pending = std::get_if<Pending>(&outcome);
    ASSERT_NE(pending, nullptr);
    // The closure owns the Pending, which keeps the call's guard alive until the answer is
    // written. `out` is held by reference and must still exist at that moment.
    asio::co_spawn(io, [p = std::move(*pending), &out]() -> asio::awaitable<void> {
      auto answer = co_await p.answer();
      out = answer ? json::write(*answer) : "cancelled";
    }, asio::detached);
  }
  // Turns the loop in 5 ms slices for up to ten seconds and tests the condition after each one.
  // The restart matters because a loop without work stops and would not run again.
  template <class Pred>
  bool spin(Pred pred) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      io.restart();
      io.run_for(5ms);
      if (pred()) return true;
    }
    return false;
  }
};

// Brings the three outcomes to one comparable text: the JSON itself, "code message" for a failure,
// or "pending".
std::string text_of(const Outcome& o) {
  if (auto* v = std::get_if<json::Value>(&o)) return json::write(*v);
  if (auto* f = std::get_if<RpcFailure>(&o)) return std::to_string(f->code) + " " + f->message;
  return "pending";
}

TEST(SessionRequest, ImmediateAnswers) {
  Fixture f;
  SessionRef s = f.open();
  EXPECT_EQ(text_of(f.request(s, 3, "ping")), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  EXPECT_EQ(text_of(f.request(s, 3, "resources/list")), "-32601 method not found: resources/list");
  EXPECT_NE(text_of(f.request(s, 3, "tools/list")).find(R"("result":{"tools":[)"), std::string::npos);
  EXPECT_EQ(text_of(f.request(s, 3, "tools/call", R"({"name":7})")), "-32602 `name` must be a string");
  EXPECT_EQ(text_of(f.request(s, 3, "tools/call", R"({"name":"x"})")), "-32602 Unknown tool: x");
  // The tool is a known one and the arguments are fine, yet the call fails: the session is looked
  // up before the parameters are examined.
  EXPECT_EQ(text_of(f.request({"gone", "2025-06-18"}, 3, "tools/call", R"({"name":"text"})")),
            "-32600 unknown or expired session");
}

TEST(SessionRequest, CallAnswersWithTheSessionLabel) {
  Fixture f;
  SessionRef s = f.open();
  std::string out;
  f.await(f.request(s, "a", "tools/call", R"({"name":"text"})"), out);
  ASSERT_TRUE(f.spin([&] { return !out.empty(); }));
  EXPECT_EQ(out, R"({"jsonrpc":"2.0","id":"a","result":{"content":[{"type":"text","text":"hello"}],"isError":false}})");
  // The label is the client name, "#" and the first 8 characters of the session id.
  EXPECT_EQ(f.host->calls().at(0).client, "chat#" + s.id.substr(0, 8));
}

TEST(SessionRequest, DuplicateKeyBusyLimitAndCancellation) {
  Fixture f;
  SessionRef s = f.open();
  // Slot 0 is unused, so an index equals its request id.
  std::vector<std::string> out(17);
  // Sixteen calls that do not finish by themselves fill the session to its default limit.
  for (int i = 1; i <= 16; ++i) f.await(f.request(s, i, "tools/call", R"({"name":"held"})"), out[i]);
  ASSERT_TRUE(f.spin([&] { return f.host->calls().size() >= 16; }));
  // The session is full as well, but the duplicate check comes before the busy check, so id 1 is
  // refused as a duplicate.
  EXPECT_EQ(text_of(f.request(s, 1, "tools/call", R"({"name":"held"})")),
            "-32600 request id 1 is already in flight in this session");
  std::string busy = text_of(f.request(s, 17, "tools/call", R"({"name":"held"})"));
  EXPECT_NE(busy.find("busy: 16 calls are already running in this session; wait for one to finish and try again"),
            std::string::npos) << busy;
  EXPECT_NE(busy.find(R"("isError":true)"), std::string::npos);
  // The string "5" is another key than the number 5.
  f.core->legacy_notification(s.id, "notifications/cancelled", parse(R"({"requestId":"5"})"));
  // Cancelling takes the call out of the session and aborts its task; the join then yields
  // nothing, which await() writes as "cancelled".
  f.core->legacy_notification(s.id, "notifications/cancelled", parse(R"({"requestId":5})"));
  ASSERT_TRUE(f.spin([&] { return !out[5].empty(); }));
  EXPECT_EQ(out[5], "cancelled");
  EXPECT_TRUE(f.spin([&] { return f.host->abandoned().size() >= 1; }));
  // Lets the held calls that remain answer; call 5 was aborted before this and keeps its
  // "cancelled".
  f.host->release_held();
  ASSERT_TRUE(f.spin([&] { return !out[16].empty() && !out[1].empty(); }));
  EXPECT_NE(out[1].find("released"), std::string::npos);
  // The first call has finished, so its key may be used again.
  std::string again;
  f.await(f.request(s, 1, "tools/call", R"({"name":"text"})"), again);
  ASSERT_TRUE(f.spin([&] { return !again.empty(); }));
  EXPECT_NE(again.find("hello"), std::string::npos);
}

TEST(SessionRequest, EvictionAndDeletionAbortCalls) {
  Limits limits;
  // With room for one session, the next initialize has to evict the one before it.
  limits.max_sessions = 1;
  Fixture f(limits);
  SessionRef first = f.open();
  std::string evicted;
  f.await(f.request(first, 1, "tools/call", R"({"name":"held"})"), evicted);
  ASSERT_TRUE(f.spin([&] { return f.host->calls().size() >= 1; }));
  SessionRef second = f.open();  // evicts the first
  ASSERT_TRUE(f.spin([&] { return !evicted.empty(); }));
  EXPECT_EQ(evicted, "cancelled");
  std::string deleted;
  // Id 1 was used in the first session too, but keys are kept per session, so it is free here.
  f.await(f.request(second, 1, "tools/call", R"({"name":"held"})"), deleted);
  // The host's list still counts the evicted session's call, so this one is the second.
  ASSERT_TRUE(f.spin([&] { return f.host->calls().size() >= 2; }));
  EXPECT_EQ(f.core->delete_session({{"mcp-session-id", second.id}}).status, 204);
  ASSERT_TRUE(f.spin([&] { return !deleted.empty(); }));
  EXPECT_EQ(deleted, "cancelled");
  EXPECT_TRUE(f.spin([&] { return f.host->abandoned().size() >= 2; }));
}

TEST(SessionRequest, DroppingThePendingAnswerAbortsTheCall) {
  Fixture f;
  SessionRef s = f.open();
  {
    // Nobody awaits this answer, yet the call reaches the host, because its task is spawned by
    // legacy_request and not by answer().
    Outcome o = f.request(s, 1, "tools/call", R"({"name":"held"})");
    ASSERT_TRUE(f.spin([&] { return f.host->calls().size() == 1; }));
  }  // the client went away
  ASSERT_TRUE(f.spin([&] { return f.host->abandoned().size() == 1; }));
  // The guard also removed the key, so the same id is admitted again and the outcome is "pending".
  EXPECT_NE(text_of(f.request(s, 1, "tools/call", R"({"name":"held"})")), "-32600 request id 1 is already in flight in this session");
}

}  // namespace
}  // namespace pelm::mcp
