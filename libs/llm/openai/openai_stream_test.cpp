// Recorded chat-completions streams: fed in memory split at every byte and played by the test
// server one byte per write, each gives one list of events and one turn.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "llm/anthropic/anthropic_dialect.h"
#include "llm/openai/openai.h"
#include "llm/openai/openai_dialect.h"
#include "llm/testing/feed_dialect.h"
#include "llm/testing/test_server.h"
#include "llm/testing/test_stream.h"

namespace pelm::llm {
namespace {

using testing::describe;
using testing::Fed;
using testing::feed;

// Binary mode keeps line endings as recorded. A file that cannot be opened gives an empty string,
// not an error, so callers should check for that.
std::string recording(const std::string& name) {
  std::ifstream in(std::string(PELM_TESTDATA) + "/openai/testdata/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The events are fed in memory, so the address and the "{}" body are never sent. The model name is
// chosen to stand out in the events when a chunk gives none.
OpenAiDialect dialect(bool thinking = true) {
  return OpenAiDialect(*parse_url("http://127.0.0.1:1/v1/chat/completions"), std::nullopt,
                       std::make_shared<const std::string>("{}"), ProviderKind::OpenAiCompatible, false,
                       "requested-model", thinking);
}

Fed feed_text(OpenAiDialect& d, const std::string& chunks) { return feed(d, {chunks}); }

// The events and turn hold the text that describe() gives for the event list and for the finished
// turn.
struct Row {
  const char* file;
  bool thinking;
  std::string events;
  std::string turn;
};

// The first recording appears twice: with thinking off its Thinking events and the turn's thinking
// disappear and the rest stays. In the tools row call_1 reports only "true}" as input although its
// tool use holds {"late":true}, because the first part came before the name. Call b has nothing
// but blanks as text, so its object {"obj":2} is used. The input [1] of call_2 is not an object,
// so it is marked invalid and the input is {}.
const Row ROWS[] = {
    {"text.sse", true,
     "Started qwen3:8b\nThinking Think\nThinking  more\nText Hel\nStarted requested-model\nText lo\n"
     "Usage 70 20 30 0 5\nFinished EndTurn\n",
     "model requested-model\nthinking Think more\ntext Hello\nstop EndTurn\nusage 70 20 30 0 5\n"},
    {"text.sse", false,
     "Started qwen3:8b\nText Hel\nStarted requested-model\nText lo\nUsage 70 20 30 0 5\nFinished EndTurn\n",
     "model requested-model\ntext Hello\nstop EndTurn\nusage 70 20 30 0 5\n"},
    {"tools.sse", false,
     "Started gpt-x\nToolStart a f\nToolInput a {\"x\":\nToolInput a 1}\nToolStart call_1 g\nToolInput call_1 true}\n"
     "ToolStart b h\nToolInput b    \nToolStart call_2 bad\nToolInput call_2 [1]\nToolUse a f {\"x\":1}\n"
     "ToolUse call_1 g {\"late\":true}\nToolUse b h {\"obj\":2}\nToolUse call_2 bad {} invalid [1]\nFinished ToolUse\n",
     "model gpt-x\ntool_use a f {\"x\":1}\ntool_use call_1 g {\"late\":true}\ntool_use b h {\"obj\":2}\n"
     "tool_use call_2 bad {} invalid [1]\nstop ToolUse\nusage 0 0 0 0 0\n"},
    {"no_done.sse", false, "Started m\nText cut\nFinished MaxTokens\n",
     "model m\ntext cut\nstop MaxTokens\nusage 0 0 0 0 0\n"},
};

TEST(OpenAiStream, RecordingsSplitAtEveryByte) {
  for (const Row& row : ROWS) {
    SCOPED_TRACE(row.file);
    const std::string bytes = recording(row.file);
    ASSERT_FALSE(bytes.empty());
    // One dialect serves the whole run and every split after it, so each feed has to start from
    // fresh state; otherwise the made-up ids of the tools recording would go on from call_3.
    OpenAiDialect d = dialect(row.thinking);
    Fed whole = feed(d, {bytes});
    ASSERT_FALSE(whole.error) << debug_text(*whole.error);
    EXPECT_EQ(describe(whole.events), row.events);
    auto turn = testing::finished_turn(whole.events);
    ASSERT_TRUE(turn);
    EXPECT_EQ(describe(*turn), row.turn);
    // k runs from 1 to size - 1, so both pieces hold at least one byte and each inner boundary is
    // tried, including those within a line or a multi-byte character.
    for (size_t k = 1; k < bytes.size(); ++k) {
      Fed split = feed(d, {std::string_view(bytes).substr(0, k), std::string_view(bytes).substr(k)});
      // Compares the events themselves, which also covers any difference that describe() might not
      // print.
      ASSERT_EQ(split.events, whole.events) << "split at " << k;
    }
  }
}

// A retried attempt starts with no accumulators and numbers made-up ids from call_1 again.
TEST(OpenAiStream, MadeUpIdsRestartOnRetry) {
  OpenAiDialect d = dialect();
  // Both calls have a name but no id, so each needs a made-up one, and they arrive in a single
  // chunk.
  const std::string bytes =
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"function\":{\"name\":\"f\"}},"
      "{\"index\":1,\"function\":{\"name\":\"g\"}}]}}]}\n\n";
  Fed first = feed_text(d, bytes);
  EXPECT_EQ(describe(first.events), "Started requested-model\nToolStart call_1 f\nToolStart call_2 g\n");
  EXPECT_FALSE(first.finished);  // no finish reason and no "[DONE]": the loop reports the cut
  // Were the accumulators kept, indexes 0 and 1 would match calls already announced and no
  // ToolStart would appear.
  Fed retry = feed_text(d, bytes);
  EXPECT_EQ(describe(retry.events), describe(first.events));
}

TEST(OpenAiStream, EachFinishReason) {
  // An empty reason still counts as one and is reported as Other with empty text. "error" is
  // missing from this table because it fails the stream.
  const std::pair<const char*, const char*> reasons[] = {
      {"stop", "EndTurn"}, {"length", "MaxTokens"}, {"tool_calls", "ToolUse"}, {"function_call", "ToolUse"},
      {"content_filter", "ContentFilter"}, {"", "Other { reason: \"\" }"}, {"odd", "Other { reason: \"odd\" }"}};
  for (auto [wire, want] : reasons) {
    OpenAiDialect d = dialect();
    // The reason alone does not end the turn; the "[DONE]" that follows triggers the Finished
    // event.
    Fed f = feed_text(d, std::string("data: {\"choices\":[{\"finish_reason\":\"") + wire + "\"}]}\n\ndata: [DONE]\n\n");
    EXPECT_EQ(describe(f.events), std::string("Started requested-model\nFinished ") + want + "\n");
  }
}

TEST(OpenAiStream, FailuresInsideTheStream) {
  struct Case {
    const char* data;
    ErrorKind kind;
    // Only a prefix is checked, since the JSON parser's own message follows "bad chunk: ". An
    // empty prefix accepts any detail or none.
    const char* detail_start;
  };
  const Case cases[] = {
      {"{\"choices\":[{\"finish_reason\":\"error\"}]}", ErrorKind::Server, "the model stopped with an error"},
      {"{not json", ErrorKind::Protocol, "bad chunk: "},
      {"{\"error\":{\"code\":429}}", ErrorKind::RateLimited, ""},
      {"{\"error\":{\"code\":\"weird_code\",\"message\":\"odd\"}}", ErrorKind::Server, "odd"},
      {"{\"error\":{\"message\":\"Insufficient CREDITS left\",\"code\":402}}", ErrorKind::Quota, "Insufficient"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    OpenAiDialect d = dialect();
    Fed f = feed_text(d, std::string("data: ") + c.data + "\n\n");
    ASSERT_TRUE(f.error);
    EXPECT_EQ(f.error->kind, c.kind);
    // The parsing helpers set no provider, so this checks that the dialect fills it in on each
    // failure path.
    EXPECT_EQ(f.error->provider, ProviderKind::OpenAiCompatible);
    EXPECT_TRUE(f.error->detail.value_or("").starts_with(c.detail_start)) << f.error->detail.value_or("");
  }
  // A null error member must not be taken for a failure.
  OpenAiDialect d = dialect();
  EXPECT_FALSE(feed_text(d, "data: {\"error\":null,\"choices\":[]}\n\n").error);
}

TEST(OpenAiStream, OddChunksAreIgnored) {
  // Each text is valid JSON with a wrong type or range somewhere, which is treated as if the
  // member were absent. No fragment here has a usable name, so the accumulators they open are
  // dropped at the flush.
  const char* odd[] = {
      R"({"choices":7})", R"({"choices":[7]})", R"({"choices":[{"delta":[1]}]})",
      R"({"choices":[{"delta":{"content":5,"tool_calls":{"a":1}}}]})",
      R"({"choices":[{"delta":{"tool_calls":[7,null,{"index":-5,"id":7,"function":{"name":7,"arguments":[1]}}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":1e40,"function":null}]}}]})",
      R"({"choices":[{"delta":{"tool_calls":[{"index":9223372036854775807,"function":{"arguments":"x"}}]}}]})",
      R"({"usage":[1],"model":5})", R"([1])", R"("text")", R"(null)",
  };
  // All the odd chunks go through one dialect, so state left by one must not make a later one
  // fail.
  OpenAiDialect d = dialect();
  std::string bytes;
  for (const char* data : odd) bytes += std::string("data: ") + data + "\n\n";
  bytes += "data: [DONE]\n\n";
  Fed f = feed_text(d, bytes);
  EXPECT_FALSE(f.error) << debug_text(*f.error);
  // "[DONE]" is enough to finish, even though no chunk gave a finish reason.
  EXPECT_TRUE(f.finished);
}

TEST(OpenAiStream, ArgumentAndAccumulatorCaps) {
  OpenAiDialect d = dialect();
  // Events go straight to the dialect with a bare builder, so the test does not depend on the SSE
  // parser taking lines this long.
  TurnBuilder b;
  // 1 << 20 is 1 MiB, so sixteen fragments fill the 16 MiB limit exactly and the seventeenth goes
  // over it.
  const std::string chunk(1 << 20, 'x');
  // The same index sends each fragment to one accumulator; the repeated name changes nothing after
  // the first.
  const std::string fragment =
      R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"f","arguments":")" + chunk + "\"}}]}}]}";
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(d.event(SseEventView{.data = fragment}, b)) << i;
  auto over = d.event(SseEventView{.data = fragment}, b);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, TOOL_INPUT_TOO_LARGE);

  d.begin();
  // An index alone is enough to open an accumulator, so these fragments fill every slot without a
  // name or arguments.
  for (size_t i = 0; i < OPEN_TOOL_LIMIT; ++i) {
    std::string f = R"({"choices":[{"delta":{"tool_calls":[{"index":)" + std::to_string(i) + "}]}}]}";
    ASSERT_TRUE(d.event(SseEventView{.data = f}, b)) << i;
  }
  // Index 5000 matches no open accumulator, so it needs one more than the limit allows. A fragment
  // for an index already open would still be accepted.
  auto many = d.event(SseEventView{.data = R"({"choices":[{"delta":{"tool_calls":[{"index":5000}]}}]})"}, b);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().detail, TOO_MANY_TOOL_CALLS);
}

// Runs the whole path from provider to socket and expects the same events as the in-memory feed of
// the same recording.
TEST(OpenAiStream, OpenRouterPlayedOneByteAtATimeWithTheExactHeaders) {
  const std::string bytes = recording("tools.sse");
  testing::TestServer server;
  std::vector<testing::Piece> pieces;
  // Each byte is a separate piece of the reply, so the client has to reassemble lines and chunks
  // from the smallest reads.
  for (char c : bytes) pieces.push_back({std::string(1, c)});
  server.script({testing::Reply{.body = std::move(pieces)}});
  // The test server is on loopback, which is why a key is accepted over plain http.
  auto p = OpenRouter::with_base_url(*default_client(), *ApiKey::from_text("sk-or-v1-secret"), server.url("/api/v1"));
  ASSERT_TRUE(p) << debug_text(p.error());
  ChatStream s = (*p)->stream(ChatRequest{.model = "gpt-x", .messages = {Message::user_text("hi")}});
  testing::Outcome o = testing::drain(s);
  ASSERT_TRUE(o.finished);
  std::vector<StreamEvent> events;
  for (auto& item : o.items) events.push_back(*item);
  // Thinking is off to match the request, which does not ask for it.
  OpenAiDialect d = dialect(false);
  EXPECT_EQ(describe(events), describe(feed(d, {bytes}).events));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/api/v1/chat/completions");
  EXPECT_EQ(seen[0].body,
            R"({"model":"gpt-x","stream":true,"messages":[{"role":"user","content":"hi"}],)"
            R"("stream_options":{"include_usage":true}})");
  std::string headers;
  for (const auto& h : seen[0].headers) headers += h.name + ": " + h.value + "\n";
  // The list is compared in order, with names in lower case. The content length of 115 is the size
  // of the body checked above (75 + 40 bytes for its two literals), so a change to that body
  // changes this number too.
  EXPECT_EQ(headers, "host: 127.0.0.1:" + std::to_string(server.port()) +
                         "\nuser-agent: VyxDesign/0.1.0\ncontent-type: application/json\naccept: text/event-stream\n"
                         "authorization: Bearer sk-or-v1-secret\nx-title: Vyx Design\ncontent-length: 115\n");
}

TEST(OpenAiStream, NoModelSendsNothing) {
  testing::TestServer server;
  auto p = OpenAiCompatible::create(*default_client(), std::nullopt, {.base_url = server.url("/v1")});
  ASSERT_TRUE(p);
  // A tab is blank but not empty, so this also shows that whitespace does not count as a model
  // name.
  ChatStream s = (*p)->stream(ChatRequest{.model = "\t"});
  testing::Outcome o = testing::drain(s);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->detail, "no model is selected");
  // The error alone would not prove it: the count shows that the refusal came before any request
  // reached the server.
  EXPECT_EQ(server.requests().size(), 0u);
}

}  // namespace
}  // namespace pelm::llm
