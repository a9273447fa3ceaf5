/*
 * Checks how a Core opens, finds, refreshes, evicts and deletes sessions, and how a Response
 * carries headers and errors. The session tests build a Fixture, whose core reads the time from a
 * field that the test moves by hand, so a day passes without waiting. They open a session with
 * `initialize`, then present its id in request headers and compare the status and the exact JSON
 * text. Session limits show through at their edges: 64 sessions at once and 86400 seconds of idle
 * time.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/read.h"
#include "json/write.h"
#include "mcp/core/core.h"
#include "mcp/testing/fake_host.h"

namespace pelm::mcp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

json::Value parse(std::string_view text) { return json::read(text).value(); }

std::string body(const Response& r) {
  auto* s = std::get_if<std::string>(&r.body);
  return s ? *s : "<not full>";
}

// A core on a clock the test moves.
struct Fixture {
  // Declared before the core, so it has its value by the time the core's clock reads it.
  Clock::time_point now = Clock::time_point() + 1000h;
  Core core{std::make_shared<testing::FakeHost>(), "t", Limits{}};
  Fixture() {
    // The clock holds a pointer to this fixture, so a copied or moved fixture would still read the
    // time of the first one.
    core.set_clock([this] { return now; });
  }
  // Returns the new session's id, or an empty string when the answer has no id header. A bad
  // status is recorded but does not stop the test.
  std::string open(const char* params = R"({"protocolVersion":"2025-03-26"})") {
    Response r = core.initialize(1, parse(params));
    EXPECT_EQ(r.status, 200) << body(r);
    return r.header("mcp-session-id") ? *r.header("mcp-session-id") : "";
  }
  // A null version leaves the header out, which is a different case from sending an empty one.
  http::Headers with(const std::string& sid, const char* version = nullptr) {
    http::Headers h{{"mcp-session-id", sid}};
    if (version) h.push_back({"mcp-protocol-version", version});
    return h;
  }
};

TEST(Response, WithHeaderRefusesControlBytesAndReplaces) {
  struct Case {
    std::string value;
    bool set;
  };
  // The explicit length of 3 keeps the bytes after the NUL; a plain literal would end at "a".
  const Case cases[] = {{"plain", true}, {"a\tb", true}, {"a\rb", false}, {"a\nb", false},
                        {std::string("a\0b", 3), false}, {"a\x7f", false}, {"caf\xc3\xa9", true}};
  for (const Case& c : cases) {
    // The two spellings differ only in case and must name one header. A refused value leaves "old"
    // in place.
    Response r = Response::json(200, 1).with_header("X-Name", "old").with_header("x-name", c.value);
    ASSERT_NE(r.header("x-name"), nullptr);
    EXPECT_EQ(*r.header("x-name"), c.set ? c.value : "old") << c.value;
    EXPECT_EQ(http::count_header(r.headers, "x-name"), 1u);
  }
}

TEST(Response, RejectCarriesNoId) {
  Response r = Response::reject(404, -32600, "unknown or expired session");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(*r.header("content-type"), "application/json");
  EXPECT_EQ(body(r), R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"unknown or expired session"}})");
}

TEST(Initialize, CreatesASessionWithItsVersionAndClient) {
  Fixture f;
  // Asks for a version the session does not get: it is settled as 2025-11-25. The client name of
  // 100 letters is cut to 64.
  std::string params = R"({"protocolVersion":"2026-07-28","clientInfo":{"name":")" +
                       std::string(100, 'n') + R"("}})";
  std::string sid = f.open(params.c_str());
  ASSERT_EQ(sid.size(), 32u);
  EXPECT_EQ(sid.find_first_not_of("0123456789abcdef"), std::string::npos);
  auto s = f.core.find_session(sid);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->version, "2025-11-25");
  EXPECT_EQ(s->client, std::string(64, 'n'));
  // The default parameters carry no `clientInfo`, so this session has no client.
  EXPECT_FALSE(f.core.find_session(f.open())->client);
}

// Unlike `reject`, a failed initialize echoes the caller's id, here a string, and leaves no
// session behind.
TEST(Initialize, BadVersionKeepsTheRequestId) {
  Fixture f;
  Response r = f.core.initialize("abc", parse(R"({"protocolVersion":5})"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.header("mcp-session-id"), nullptr);
  EXPECT_EQ(body(r), R"({"jsonrpc":"2.0","error":{"code":-32602,"message":"`protocolVersion` must be a string"},"id":"abc"})");
  EXPECT_EQ(f.core.session_count(), 0u);
}

TEST(Initialize, The65thEvictsTheLeastRecentlyUsed) {
  Fixture f;
  std::vector<std::string> ids;
  for (int i = 0; i < 64; ++i) {
    // A second between openings gives each session its own time of last use, so the eviction order
    // is certain.
    f.now += 1s;
    ids.push_back(f.open());
  }
  f.now += 1s;
  ASSERT_TRUE(f.core.legacy_session(f.with(ids[0])));  // now the first is fresh, the second oldest
  f.now += 1s;
  // The first session was last used at second 65 and the second at second 2, so the opening at
  // second 66 pushes out the second.
  f.open();
  EXPECT_EQ(f.core.session_count(), 64u);
  EXPECT_TRUE(f.core.find_session(ids[0]));
  auto gone = f.core.legacy_session(f.with(ids[1]));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().status, 404);
}

// Opening a session clears out expired ones: the count of 1 shows that the old one was removed and
// not just hidden.
TEST(Initialize, SweepsExpiredSessions) {
  Fixture f;
  std::string old = f.open();
  f.now += 86400s + 1ns;
  f.open();
  EXPECT_FALSE(f.core.find_session(old));
  EXPECT_EQ(f.core.session_count(), 1u);
}

TEST(LegacySession, ExpiresAfterTheTtlOnly) {
  Fixture f;
  std::string sid = f.open();
  f.now += 86400s;  // exactly at the limit: still alive, and refreshed
  ASSERT_TRUE(f.core.legacy_session(f.with(sid)));
  // The limit counts from the refresh above, not from the opening, so one nanosecond more than a
  // day is needed again.
  f.now += 86400s + 1ns;
  auto r = f.core.legacy_session(f.with(sid));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 404);
  EXPECT_EQ(body(r.error()), R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"unknown or expired session"}})");
  EXPECT_FALSE(f.core.find_session(sid));
}

TEST(LegacySession, HeaderTable) {
  Fixture f;
  std::string sid = f.open();
  struct Case {
    http::Headers headers;
    int status;  // 0: accepted
    const char* message;
  };
  const char* no_id = "Bad Request: no Mcp-Session-Id; send initialize first, or name a protocol version in params._meta";
  // A control byte in the id counts as no id and gives 400, while a readable but unknown id gives
  // 404.
  const Case cases[] = {
      {{}, 400, no_id},
      {{{"mcp-session-id", sid + "\x01"}}, 400, no_id},
      {{{"mcp-session-id", "0123"}}, 404, "unknown or expired session"},
      {f.with(sid, "2025-06-18"), 0, ""},
      {f.with(sid, "2025-11-25"), 0, ""},
      {{{"mcp-session-id", sid}, {"mcp-protocol-version", "caf\xc3\xa9"}}, 0, ""},  // unreadable: absent
      {f.with(sid, "2026-07-28"), 400,
       "unsupported MCP-Protocol-Version \"2026-07-28\"; this session speaks 2025-03-26"},
      {f.with(sid, "a\"b"), 400,
       "unsupported MCP-Protocol-Version \"a\\\"b\"; this session speaks 2025-03-26"},
  };
  for (const Case& c : cases) {
    auto r = f.core.legacy_session(c.headers);
    if (c.status == 0) {
      ASSERT_TRUE(r) << body(r.error());
      EXPECT_EQ(r->id, sid);
      EXPECT_EQ(r->version, "2025-03-26");
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, c.status);
    // Reading the JSON takes off one level of escaping; the backslash still expected in the last
    // case belongs to the message itself.
    EXPECT_EQ(json::read(body(r.error())).value()["error"]["message"], c.message);
  }
}

TEST(DeleteSession, AnswersNoContentThenNotFound) {
  Fixture f;
  std::string sid = f.open();
  Response r = f.core.delete_session(f.with(sid));
  EXPECT_EQ(r.status, 204);
  EXPECT_TRUE(r.headers.empty());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.body));
  // The first call removed the session, so the same id is now unknown. A request with no id at all
  // gets its own message.
  EXPECT_EQ(f.core.delete_session(f.with(sid)).status, 404);
  EXPECT_EQ(body(f.core.delete_session({})),
            R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"missing Mcp-Session-Id"}})");
}

}  // namespace
}  // namespace pelm::mcp
