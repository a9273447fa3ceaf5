/*
 * Checks Core and the free functions beside it against a fake host, with no socket or event loop
 * involved. Requests are parsed from JSON literals, and many expectations compare the written JSON
 * or the list of its keys, so the order of members is tested along with their values. Adding or
 * moving a member in an answer therefore means changing the expected texts here. The tests share
 * no state and can run in any order.
 */
#include "mcp/core/core.h"

#include <gtest/gtest.h>

#include "json/read.h"
#include "json/write.h"
#include "mcp/testing/fake_host.h"

namespace pelm::mcp {
namespace {

namespace api = agent::api;

// There is no branch for a parse failure, so the literals passed in must be valid JSON.
json::Value parse(std::string_view text) { return json::read(text).value(); }

Core make_core() { return Core(std::make_shared<testing::FakeHost>(), "t", Limits{}); }

// Every key is followed by a space, the last one too: {"a":1,"b":2} gives "a b ". The expected
// strings below end in a space for that reason.
std::string keys(const json::Value& object) {
  std::string out;
  for (const auto& [key, value] : object.items()) out += key + " ";
  return out;
}

TEST(Negotiate, ChoosesASessionVersion) {
  Core core = make_core();
  struct Case {
    const char* params;
    const char* version;
  };
  // The first two rows are session versions and are echoed; the last two are not and fall back to
  // the newest session version.
  const Case cases[] = {
      {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
      {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
      {R"({"protocolVersion":"2026-07-28"})", "2025-11-25"},  // stateless needs no handshake
      {R"({"protocolVersion":"2024-11-05"})", "2025-11-25"},
  };
  for (const Case& c : cases) {
    auto n = core.negotiate(parse(c.params));
    ASSERT_TRUE(n) << c.params;
    EXPECT_EQ(n->version, c.version);
    // The chosen version has to show up inside the result as well as in the `version` member,
    // since the client only sees the result.
    EXPECT_EQ(json::write(n->result),
              std::string(R"({"protocolVersion":")") + c.version +
                  R"(","capabilities":{"tools":{"listChanged":false}},"serverInfo":{"name":"Vyx Design","title":"Vyx Design","version":"0.1.0"},"instructions":"Use the fake tools."})");
  }
  // The digits resemble a version, but a number must be refused, not converted to text.
  auto bad = core.negotiate(parse(R"({"protocolVersion":20250326})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (RpcFailure{-32602, "`protocolVersion` must be a string"}));
}

// The server's name is fixed; title and version come from the host.
TEST(ServerInfo, NamesTheServerWhateverTheHostIsCalled) {
  // Differs from the fake host in two ways that matter here: its name "other" must not appear in
  // the answer, and its instructions are empty.
  struct Renamed : testing::FakeHost {
    api::ServerInfo server_info() const override { return {"other", "Other title", "9.9"}; }
    std::string instructions() const override { return ""; }
  };
  Core core(std::make_shared<Renamed>(), "t", Limits{});
  EXPECT_EQ(json::write(core.server_info()), R"({"name":"Vyx Design","title":"Other title","version":"9.9"})");
  auto n = core.negotiate(parse(R"({"protocolVersion":"2025-11-25"})"));
  EXPECT_FALSE(n->result.contains("instructions"));  // an empty text is left out
  EXPECT_EQ(keys(core.discover()), "supportedVersions capabilities ttlMs cacheScope resultType _meta ");
}

TEST(Complete, ReplacesMembersInPlace) {
  Core core = make_core();
  // complete sets resultType before `_meta`, yet the output keeps `_meta` first: assigning to a
  // key that exists leaves it in its old position.
  json::Value done = core.complete(parse(R"({"_meta":1,"a":2,"resultType":"x"})"));
  EXPECT_EQ(json::write(done),
            R"({"_meta":{"io.modelcontextprotocol/serverInfo":{"name":"Vyx Design","title":"Vyx Design","version":"0.1.0"}},"a":2,"resultType":"complete"})");
}

TEST(ToolsList, DropsOutputSchemasForOlderSessions) {
  Core core = make_core();
  // Three contexts around the threshold: a version below it, the threshold itself, which must
  // already include the schema, and a stateless request.
  json::Value old = core.tools_list(Proto::legacy("s", "2025-03-26"));
  json::Value now = core.tools_list(Proto::legacy("s", "2025-06-18"));
  json::Value modern = core.tools_list(Proto::stateless());
  EXPECT_EQ(keys(old), "tools ");
  EXPECT_EQ(keys(modern), "tools ttlMs cacheScope resultType _meta ");
  // The index relies on the fake host listing "structured" third. The assertion stops the test if
  // that order changes, before the key checks look at the wrong tool.
  ASSERT_EQ(old["tools"][2]["name"], "structured");
  EXPECT_EQ(keys(old["tools"][2]), "name title description inputSchema annotations ");
  EXPECT_EQ(keys(now["tools"][2]), "name title description inputSchema outputSchema annotations ");
  EXPECT_EQ(keys(modern["tools"][2]), keys(now["tools"][2]));
  // An older session loses the schema, not the tool.
  EXPECT_EQ(old["tools"].size(), now["tools"].size());
}

TEST(PrepareCall, ChecksNameThenArgumentsThenTheTool) {
  Core core = make_core();
  struct Case {
    const char* params;
    const char* failure;  // null: accepted
  };
  // The third row has two faults, a bad `arguments` and an unknown tool, and so pins which is
  // reported first. All accepted rows name "text", which the check on call->name depends on.
  const Case cases[] = {
      {R"({"name":7})", "`name` must be a string"},
      {R"({"arguments":{}})", "`name` must be a string"},
      {R"({"name":"x","arguments":[1]})", "`arguments` must be an object"},  // before the tool is looked up
      {R"({"name":"x"})", "Unknown tool: x"},
      {R"({"name":"text"})", nullptr},
      {R"({"name":"text","arguments":null})", nullptr},
      {R"({"name":"text","arguments":{"text":"a"}})", nullptr},
  };
  for (const Case& c : cases) {
    auto call = core.prepare_call(parse(c.params), "me#1");
    if (c.failure) {
      ASSERT_FALSE(call) << c.params;
      EXPECT_EQ(call.error(), (RpcFailure{-32602, c.failure})) << c.params;
    } else {
      ASSERT_TRUE(call) << c.params;
      EXPECT_EQ(call->name, "text");
      // Holds for arguments that are missing, null or given, the three accepted rows.
      EXPECT_TRUE(call->arguments.is_object());
      EXPECT_EQ(call->client, "me#1");
    }
  }
}

TEST(ToolResult, ShapesOutputsForEachVersion) {
  // No content parts, only a structured value, so the text in both answers below must come from
  // the fallback in tool_result.
  api::ToolOutput structured_only{{}, parse(R"({"rows":3})")};
  EXPECT_EQ(json::write(tool_result(structured_only, "2025-03-26")),
            R"({"content":[{"type":"text","text":"{\"rows\":3}"}],"isError":false})");
  EXPECT_EQ(json::write(tool_result(structured_only, "2025-06-18")),
            R"({"content":[{"type":"text","text":"{\"rows\":3}"}],"isError":false,"structuredContent":{"rows":3}})");
  // A text part already there: no text copy of the structured value is added.
  EXPECT_EQ(json::write(tool_result(api::ToolOutput::text("3 rows", parse("[1]")), "2026-07-28")),
            R"({"content":[{"type":"text","text":"3 rows"}],"isError":false,"structuredContent":[1]})");
  // With neither a text part nor a structured value there is nothing to copy, so the image stays
  // the only part.
  api::ToolOutput image{{api::ImageContent{"AAAA", "image/png"}}};
  EXPECT_EQ(json::write(tool_result(image, "2025-11-25")),
            R"({"content":[{"type":"image","data":"AAAA","mimeType":"image/png"}],"isError":false})");
}

TEST(ToolResult, HostErrorsBecomeToolFailures) {
  EXPECT_EQ(error_output({api::ErrorKind::NoDocument, "x"}, "t"), api::ToolOutput::error("no_document: x"));
  // The error's own message must not leak into the output; only the tool's name is used.
  EXPECT_EQ(error_output({api::ErrorKind::UnknownTool, "ignored"}, "t"), api::ToolOutput::error("Unknown tool: t"));
  EXPECT_EQ(error_output({api::ErrorKind::Busy, "later"}, "t"), api::ToolOutput::error("busy: later"));
  Core core = make_core();
  EXPECT_EQ(json::write(core.refused("no", Proto::legacy("s", "2025-11-25"))),
            R"({"content":[{"type":"text","text":"no"}],"isError":true})");
  EXPECT_EQ(keys(core.refused("no", Proto::stateless())), "content isError resultType _meta ");
}

TEST(Labels, NameClientsAndRefusals) {
  EXPECT_EQ(session_client(std::nullopt, "0a1b2c3d"), "mcp#0a1b2c3d");
  EXPECT_EQ(session_client("cursor", "0a1b2c3d"), "cursor#0a1b2c3d");
  EXPECT_EQ(busy_message(16, "session"),
            "busy: 16 calls are already running in this session; wait for one to finish and try again");
  EXPECT_EQ(timeout_message("get", std::chrono::seconds(300)),
            "timeout: no answer from the app for `get` within 300 s; it may still complete in the app, so read the document before retrying");
}

TEST(ClientName, CutsAtSixtyFourCharacters) {
  // Two-byte characters make the units differ: the input is 100 characters in 200 bytes, and
  // cutting at 64 bytes would leave only 32 characters.
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "\xc3\xa9";  // "é", two bytes each
  json::Value info{{"name", long_name}};
  auto name = client_name(&info);
  ASSERT_TRUE(name);
  EXPECT_EQ(name->size(), 128u);  // 64 characters, not 64 bytes
  json::Value numeric{{"name", 5}};
  EXPECT_FALSE(client_name(&numeric));
  EXPECT_FALSE(client_name(nullptr));
}

TEST(RandomHex, DrawsLowerCaseDigits) {
  EXPECT_EQ(random_hex(0), "");
  std::string a = random_hex(300);  // more than one piece of entropy
  EXPECT_EQ(a.size(), 600u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Sixteen bytes are 128 random bits, so two equal draws are too unlikely to make this test
  // flaky.
  EXPECT_NE(random_hex(16), random_hex(16));
}

}  // namespace
}  // namespace pelm::mcp
