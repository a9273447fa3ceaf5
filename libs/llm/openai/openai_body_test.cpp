// The chat-completions request body: each request maps to the exact compact JSON text sent.
#include <gtest/gtest.h>

#include "json/write.h"
#include "llm/openai/openai.h"
#include "llm/testing/chat_fixtures.h"

namespace pelm::llm {
namespace {

using namespace testing;

// The create result is dereferenced unchecked, so base must be an address that create accepts
// without a key, as it does the loopback default.
std::shared_ptr<OpenAiCompatible> local(std::string base = "http://127.0.0.1:11434/v1") {
  return *OpenAiCompatible::create(*default_client(), std::nullopt, {.base_url = std::move(base)});
}

// One request and the whole text it must serialize to; the name only labels a failure.
struct Row {
  const char* name;
  ChatRequest request;
  std::string want;
};

// The text each want starts with. It stops right before the messages array, so a row appends the
// array, any later members and the closing brace.
const char* HEAD = R"({"model":"m","stream":true,"messages":)";

std::vector<Row> rows() {
  // One result holding both text and an image. A tool message carries only the text, so the image
  // has to move into the user message that follows, where a line of text names the call it came
  // from.
  ToolResult shot{.tool_use_id = "t:1", .content = {TextPart{"see"}, ImagePart{"image/bmp", Base64::from("Qk0")}}};
  // In the system row " " and "" vanish, while "one " keeps its trailing space and is joined to
  // "two" by an empty line. User text alone becomes one string ("b\nc"), but an image turns the
  // content into an array of parts. The Error prefix test is case-sensitive: "Error: x" stays,
  // "error here" becomes "Error: error here". An assistant message with only thinking yields no
  // message, and invalid tool input such as "{oops" goes back as it was received.
  return {
      {"empty", {.model = "m"}, std::string(HEAD) + "[]}"},
      {"system blocks joined, blank ones left out", {.model = "m", .system = {" ", "one ", "", "two"}},
       std::string(HEAD) + R"([{"role":"system","content":"one \n\ntwo"}]})"},
      {"tools, token limit and effort",
       {.model = "m", .tools = {tool("a")}, .max_tokens = 2000, .thinking = true, .effort = Effort::XHigh},
       std::string(HEAD) +
           R"([],"tools":[{"type":"function","function":{"name":"a","description":"d","parameters":{"properties":{},"type":"object"}}}],)"
           R"("max_tokens":2000,"reasoning_effort":"high"})"},
      {"tool results come before their user message",
       {.model = "m", .messages = {user({text("a"), result("R", "done"), image("image/png", "iVBO")}),
                                   user({text("b"), result("S", "ok"), text("c")})}},
       std::string(HEAD) +
           R"([{"role":"tool","tool_call_id":"R","content":"done"},)"
           R"({"role":"user","content":[{"type":"text","text":"a"},{"type":"image_url","image_url":{"url":"data:image/png;base64,iVBO"}}]},)"
           R"({"role":"tool","tool_call_id":"S","content":"ok"},{"role":"user","content":"b\nc"}]})"},
      {"failed results get an Error prefix unless they have one",
       {.model = "m", .messages = {user({result("a", "broke", true), result("b", "Error: x", true),
                                         result("c", "error here", true), result("d", "fine")})}},
       std::string(HEAD) +
           R"([{"role":"tool","tool_call_id":"a","content":"Error: broke"},{"role":"tool","tool_call_id":"b","content":"Error: x"},)"
           R"({"role":"tool","tool_call_id":"c","content":"Error: error here"},{"role":"tool","tool_call_id":"d","content":"fine"}]})"},
      {"a result's images follow in the user message, any type", {.model = "m", .messages = {user({shot})}},
       std::string(HEAD) +
           R"([{"role":"tool","tool_call_id":"t:1","content":"see"},{"role":"user","content":[)"
           R"({"type":"text","text":"Image returned by tool call t:1:"},{"type":"image_url","image_url":{"url":"data:image/bmp;base64,Qk0"}}]}]})"},
      {"assistant texts joined, null content with only tool calls, reasoning dropped",
       {.model = "m",
        .messages = {assistant({text("Hel"), thinking("hmm", "sig"), text("lo")}),
                     assistant({use("a:b/c", "f", json::Value{{"x", 1}}), RedactedThinking{"r"}}),
                     assistant({thinking("only")}),
                     assistant({ToolUse{.id = "q", .name = "g", .invalid_input = "{oops"}})}},
       std::string(HEAD) +
           R"([{"role":"assistant","content":"Hello"},)"
           R"({"role":"assistant","content":null,"tool_calls":[{"id":"a:b/c","type":"function","function":{"name":"f","arguments":"{\"x\":1}"}}]},)"
           R"({"role":"assistant","content":null,"tool_calls":[{"id":"q","type":"function","function":{"name":"g","arguments":"{oops"}}]}]})"},
  };
}

TEST(OpenAiBody, GoldenRequests) {
  auto p = local();
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // The comparison is on serialized text, so a change in member order or spacing fails a row
    // even when the JSON means the same.
    EXPECT_EQ(json::write(p->request_body(row.request)), row.want);
  }
}

// The same request is built for two hosts to show what depends on the provider: the name of the
// token limit and the place of the effort.
TEST(OpenAiBody, TokenLimitKeyAndEffortForm) {
  auto key = *ApiKey::from_text("sk-test");
  // This host gets the limit as max_completion_tokens; the local server in the rows above and
  // OpenRouter get max_tokens.
  auto official = *OpenAiCompatible::create(*default_client(), key, {.base_url = "https://api.openai.com/v1"});
  // Effort is set without thinking here and is still sent. Max has no word of its own on the wire
  // and becomes "high".
  ChatRequest r{.model = "m", .max_tokens = 2000, .effort = Effort::Max};
  EXPECT_EQ(json::write(official->request_body(r)),
            R"({"model":"m","stream":true,"messages":[],"max_completion_tokens":2000,"reasoning_effort":"high"})");
  auto router = *OpenRouter::with_base_url(*default_client(), key, OPENROUTER_BASE_URL);
  EXPECT_EQ(router->kind(), ProviderKind::OpenRouter);
  EXPECT_EQ(json::write(router->request_body(r)),
            R"({"model":"m","stream":true,"messages":[],"stream_options":{"include_usage":true},"max_tokens":2000,)"
            R"("reasoning":{"effort":"high"}})");
  // XHigh shares "high" with High, so two levels of the request can give the same body.
  const std::pair<Effort, const char*> words[] = {
      {Effort::Low, "low"}, {Effort::Medium, "medium"}, {Effort::High, "high"}, {Effort::XHigh, "high"}};
  for (auto [e, w] : words)
    EXPECT_EQ(local()->request_body({.model = "m", .effort = e})["reasoning_effort"], w);
  // Without a limit in the request the member is left out, not sent as zero or null.
  EXPECT_FALSE(local()->request_body({.model = "m"}).contains("max_tokens"));
}

TEST(OpenAiBody, KeysAndAddresses) {
  auto key = *ApiKey::from_text("sk-test");
  // A loopback server needs no key; a remote one does.
  EXPECT_TRUE(OpenAiCompatible::create(*default_client(), std::nullopt, {.base_url = "http://localhost:8080/v1"}));
  // The address is https, so the absent key is the one reason for refusal.
  auto remote = OpenAiCompatible::create(*default_client(), std::nullopt, {.base_url = "https://llm.example.com/v1"});
  ASSERT_FALSE(remote);
  EXPECT_EQ(remote.error().kind, ErrorKind::MissingKey);
  EXPECT_EQ(remote.error().provider, ProviderKind::OpenAiCompatible);
  // The OpenRouter provider wraps an OpenAiCompatible, yet its creation error must name
  // OpenRouter.
  auto router = OpenRouter::with_base_url(*default_client(), std::nullopt, OPENROUTER_BASE_URL);
  ASSERT_FALSE(router);
  EXPECT_EQ(router.error().provider, ProviderKind::OpenRouter);
  // A key is never sent in the clear to another machine.
  auto clear = OpenAiCompatible::create(*default_client(), key, {.base_url = "http://llm.example.com/v1"});
  ASSERT_FALSE(clear);
  // A key is present here, so the plain http address decides and the kind is Config, not
  // MissingKey.
  EXPECT_EQ(clear.error().kind, ErrorKind::Config);
}

}  // namespace
}  // namespace pelm::llm
