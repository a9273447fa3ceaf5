/*
 * Drives `modern` from the outside with hand-made headers and params, and compares status, body
 * and the calls that reached the fake host. `Fixture::run` spawns one request on the loop and
 * turns the loop until the answer is stored. One fixture serves many requests in a row, so the
 * recorded calls add up over a test and can be counted at its end.
 */
#include "mcp/core/modern.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "json/read.h"
#include "json/write.h"
#include "mcp/testing/fake_host.h"

namespace pelm::mcp {
namespace {

using namespace std::chrono_literals;

// For well-formed text only: `value()` fails on a parse error, which here would be a mistake in
// the test's own literals.
json::Value parse(std::string_view text) { return json::read(text).value(); }

struct Fixture {
  asio::io_context io;
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>();
  std::shared_ptr<Core> core = std::make_shared<Core>(host, "t", Limits{});
  std::shared_ptr<LoopGate> gate = std::make_shared<LoopGate>(io.get_executor());
  // Closes the gate before the members are destroyed, so a late post from the host is dropped
  // instead of reaching a dying loop.
  ~Fixture() { gate->close(); }

  // The status and body of one stateless request answered as JSON.
  std::pair<int, std::string> run(http::Headers headers, const std::string& method, const std::string& params) {
    // Status 0 stands for "no answer yet" and is what `run` returns if the request does not
    // finish.
    std::pair<int, std::string> out{0, ""};
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      // Accepting JSON but not events keeps the body a string, which the `std::get` below relies
      // on.
      Response r = co_await modern(core, io.get_executor(), gate, headers, 4, method, parse(params),
                                   Accepts{true, false});
      out = {r.status, std::get<std::string>(r.body)};
    }, asio::detached);
    // A loop that ran out of work counts as stopped, and without this the second request of a
    // fixture would not run.
    io.restart();
    // At most 1000 turns of up to 10 ms, so a stuck request gives up after about 10 s.
    for (int i = 0; i < 1000 && out.first == 0; ++i) io.run_for(10ms);
    return out;
  }
};

// A fragment without outer braces, to be joined into a params object after other members.
const std::string META = R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
const http::Headers OK = {{"mcp-protocol-version", "2026-07-28"}, {"mcp-method", "tools/call"}, {"mcp-name", "text"}};

TEST(Stateless, ChecksInOrder) {
  Fixture f;
  struct Case {
    http::Headers headers;
    std::string params;
    int64_t code;
    std::string message;
  };
  // Takes the headers by value, so `OK` stays intact. The named header is removed, and added again
  // with the new value unless that is null.
  auto with = [](http::Headers h, const char* name, const char* value) {
    std::erase_if(h, [&](const http::Header& x) { return x.name == name; });
    if (value) h.push_back({name, value});
    return h;
  };
  const std::string call = "{\"name\":\"text\"," + META + "}";
  // The rows follow the order of the checks, and each is correct up to the check it fails. The
  // unsupported-version row therefore changes header and body together, or it would stop at the
  // mismatch. In the last row the name is the number 7, which is reported as an empty body value.
  const Case cases[] = {
      {OK, R"({"name":"text"})", -32602, "`_meta.io.modelcontextprotocol/protocolVersion` must be a string"},
      {with(OK, "mcp-protocol-version", nullptr), call, -32020, "Header mismatch: MCP-Protocol-Version header is missing"},
      {with(OK, "mcp-protocol-version", "2026-07-29"), call, -32020,
       R"(Header mismatch: MCP-Protocol-Version header value "2026-07-29" does not match body value "2026-07-28")"},
      {with(OK, "mcp-protocol-version", "2025-06-18"),
       R"({"name":"text","_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}})", -32022,
       "Unsupported protocol version (that version needs an initialize handshake)"},
      {with(OK, "mcp-method", nullptr), call, -32020, "Header mismatch: Mcp-Method header is missing"},
      {with(OK, "mcp-method", "tools/list"), call, -32020,
       R"(Header mismatch: Mcp-Method header value "tools/list" does not match body value "tools/call")"},
      {OK, R"({"name":"text","_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}})", -32602,
       "`_meta.io.modelcontextprotocol/clientCapabilities` must be an object"},
      {with(OK, "mcp-name", nullptr), call, -32020, "Header mismatch: Mcp-Name header is missing"},
      {with(OK, "mcp-name", "=?base64?dG9vbA?="), call, -32020, "Header mismatch: Mcp-Name is not valid base64 UTF-8"},
      {with(OK, "mcp-name", "=?base64?dG9vbA==?="), call, -32020,
       R"(Header mismatch: Mcp-Name header value "tool" does not match body value "text")"},
      {OK, "{\"name\":7," + META + "}", -32020,
       R"(Header mismatch: Mcp-Name header value "text" does not match body value "")"},
  };
  for (const Case& c : cases) {
    auto [status, body] = f.run(c.headers, "tools/call", c.params);
    EXPECT_EQ(status, 400) << c.message;
    json::Value v = parse(body);
    EXPECT_EQ(v["error"]["code"], c.code) << c.message;
    EXPECT_EQ(v["error"]["message"], c.message);
    EXPECT_EQ(v["id"], 4);
  }
  // None of the refused requests may have reached the host.
  EXPECT_TRUE(f.host->calls().empty());
  // This body also lacks a tool name and capabilities, yet the version is what gets reported,
  // because it is checked first.
  auto [status, body] = f.run(with(OK, "mcp-protocol-version", "2025-06-18"),
                              "tools/call", R"({"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-06-18"}})");
  EXPECT_NE(body.find(R"("data":{"supported":["2026-07-28","2025-11-25","2025-06-18","2025-03-26"],"requested":"2025-06-18"})"),
            std::string::npos) << body;
}

TEST(Stateless, CallsListingsAndClientLabels) {
  Fixture f;
  auto [status, body] = f.run(OK, "tools/call",
                              "{\"name\":\"text\",\"_meta\":{\"io.modelcontextprotocol/protocolVersion\":\"2026-07-28\","
                              "\"io.modelcontextprotocol/clientCapabilities\":{},\"io.modelcontextprotocol/clientInfo\":{\"name\":\"chat\"}}}");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find(R"("resultType":"complete")"), std::string::npos) << body;
  // The same call without `clientInfo`, to get the default label.
  f.run(OK, "tools/call", "{\"name\":\"text\"," + META + "}");
  ASSERT_EQ(f.host->calls().size(), 2u);
  EXPECT_EQ(f.host->calls()[0].client, "chat#http");  // never the in-app chat's own label
  EXPECT_EQ(f.host->calls()[1].client, "mcp#http");
  // No "mcp-name" header is needed, as the name check applies to "tools/call" alone.
  http::Headers list = {{"mcp-protocol-version", "2026-07-28"}, {"mcp-method", "tools/list"}};
  auto listed = f.run(list, "tools/list", "{" + META + "}");
  EXPECT_NE(listed.second.find(R"("ttlMs":300000)"), std::string::npos);
  // The header must name "ping" too; otherwise the request would end as a 400 mismatch before the
  // method is looked up.
  http::Headers ping = {{"mcp-protocol-version", "2026-07-28"}, {"mcp-method", "ping"}};
  auto pinged = f.run(ping, "ping", "{" + META + "}");
  EXPECT_EQ(pinged.first, 404);
  EXPECT_NE(pinged.second.find("Method not found: ping"), std::string::npos);
  // Header and body agree on "x", so the check passes and the unknown tool is reported in a 200
  // answer.
  auto unknown = f.run({{"mcp-protocol-version", "2026-07-28"}, {"mcp-method", "tools/call"}, {"mcp-name", "x"}},
                       "tools/call", "{\"name\":\"x\"," + META + "}");
  EXPECT_EQ(unknown.first, 200);
  EXPECT_NE(unknown.second.find("Unknown tool: x"), std::string::npos);
}

}  // namespace
}  // namespace pelm::mcp
