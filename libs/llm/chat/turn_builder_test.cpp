/*
 * Runs hand-written call sequences against TurnBuilder and checks the events and the finished turn
 * they produce. A table covers how deltas, signatures, tool calls and fallbacks become parts and
 * which stop reason results. The other tests follow state that lasts across calls: the model name,
 * the token counts, the output flag and the held bytes. The helper take empties the queue, so each
 * check sees what was queued since the one before.
 */
#include "llm/chat/turn_builder.h"

#include <gtest/gtest.h>

#include <functional>

#include "llm/chat/tool_input.h"
#include "json/read.h"

namespace pelm::llm {
namespace {

json::Value j(const char* text) { return json::read(text).value(); }

std::vector<StreamEvent> take(TurnBuilder& b) {
  std::vector<StreamEvent> out;
  b.take_events(out);
  return out;
}

// Finished must be the last event, or std::get throws. The result refers into the vector, so the
// vector must outlive it; a temporary is good just until the end of the full expression.
const Turn& finished_turn(const std::vector<StreamEvent>& events) {
  return std::get<event::Finished>(events.back()).turn;
}

// One row per behaviour: the calls, then what the finished turn and the events must show.
TEST(TurnBuilder, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(TurnBuilder&)> calls;
    std::vector<Part> parts;
    StopReason stop;
    size_t events;  // queued before Finished
  };
  // The rows use this one value both as the call's argument and as the expected part. Their
  // lambdas capture it by reference, so they must run while it is in scope.
  const ToolUse use = parse_tool_input("t1", "get", "{}");
  // In the event column, boundaries, signatures, redacted thinking, reported stops and empty
  // deltas count for nothing. In the begin_thinking row, "a", "b" and "c" give one event each,
  // hence 3, though they form two parts.
  const Case cases[] = {
      {"deltas join", [](TurnBuilder& b) { b.text("Hel"); b.text("lo"); }, {TextPart{"Hello"}}, stop::EndTurn{}, 2},
      {"boundary splits", [](TurnBuilder& b) { b.text("Hel"); b.boundary(); b.text("lo"); },
       {TextPart{"Hel"}, TextPart{"lo"}}, stop::EndTurn{}, 2},
      {"empty text does nothing", [](TurnBuilder& b) { b.text(""); }, {}, stop::EndTurn{}, 0},
      {"empty thinking opens a part", [](TurnBuilder& b) { b.text("a"); b.thinking(""); b.text("b"); },
       {TextPart{"a"}, ThinkingPart{"", {}}, TextPart{"b"}}, stop::EndTurn{}, 2},
      {"signature before thinking is ignored",
       [](TurnBuilder& b) { b.thinking_signature("x"); b.text("a"); b.thinking_signature("y"); },
       {TextPart{"a"}}, stop::EndTurn{}, 1},
      {"signature fragments join",
       [](TurnBuilder& b) { b.thinking("r"); b.thinking_signature("ab"); b.thinking_signature("cd"); },
       {ThinkingPart{"r", "abcd"}}, stop::EndTurn{}, 1},
      {"begin_thinking opens a signed part",
       [](TurnBuilder& b) { b.thinking("a"); b.begin_thinking("b", "s"); b.thinking("c"); },
       {ThinkingPart{"a", {}}, ThinkingPart{"bc", "s"}}, stop::EndTurn{}, 3},
      {"redacted between texts",
       [](TurnBuilder& b) { b.text("a"); b.redacted_thinking("zz"); b.text("b"); },
       {TextPart{"a"}, RedactedThinking{"zz"}, TextPart{"b"}}, stop::EndTurn{}, 2},
      {"tool call stops with ToolUse", [&](TurnBuilder& b) { b.text("x"); b.tool_use(use); },
       {TextPart{"x"}, use}, stop::ToolUse{}, 2},
      {"reported stop wins", [&](TurnBuilder& b) { b.tool_use(use); b.stop(stop::MaxTokens{}); },
       {use}, stop::MaxTokens{}, 1},
      {"last reported stop wins", [](TurnBuilder& b) { b.stop(stop::PauseTurn{}); b.stop(stop::Other{"x"}); },
       {}, stop::Other{"x"}, 0},
      {"empty deltas leave only the empty thinking part", [](TurnBuilder& b) { b.thinking(""); b.boundary(); b.text(""); },
       {ThinkingPart{"", {}}}, stop::EndTurn{}, 0},
      {"unfinished tool call leaves no part",
       [](TurnBuilder& b) { b.tool_start("t9", "get"); b.tool_input("t9", "{\"a\""); b.tool_input("t9", ""); },
       {}, stop::EndTurn{}, 2},
      {"fallback keeps text only",
       [&](TurnBuilder& b) {
         // Five events precede Finished: thinking, tool call, text, fallback, text. The fallback
         // removes parts but takes back no queued events. With the tool call gone, the stop is
         // EndTurn again.
         b.thinking("r");
         b.tool_use(use);
         b.text("keep");
         b.fallback("big", "small");
         b.text("new");
       },
       {TextPart{"keep"}, TextPart{"new"}}, stop::EndTurn{}, 5},
      {"text after tool call is a new part", [&](TurnBuilder& b) { b.text("a"); b.tool_use(use); b.text("b"); },
       {TextPart{"a"}, use, TextPart{"b"}}, stop::ToolUse{}, 3},
  };
  for (const Case& c : cases) {
    TurnBuilder b;
    c.calls(b);
    b.finish();
    auto events = take(b);
    // Stops before finished_turn, which calls back() and so needs at least one event.
    ASSERT_FALSE(events.empty()) << c.name;
    const Turn& turn = finished_turn(events);
    EXPECT_EQ(turn.message.role, Role::Assistant) << c.name;
    EXPECT_EQ(turn.message.parts, c.parts) << c.name;
    EXPECT_EQ(turn.stop, c.stop) << c.name << ": " << debug_text(turn.stop);
    EXPECT_EQ(events.size() - 1, c.events) << c.name;
  }
}

TEST(TurnBuilder, SecondFinishQueuesNothing) {
  TurnBuilder b;
  b.text("a");
  b.finish();
  // The two events are the text and Finished.
  EXPECT_EQ(take(b).size(), 2u);
  b.finish();
  EXPECT_TRUE(take(b).empty());
  EXPECT_TRUE(b.finished());
}

TEST(TurnBuilder, StartedOnlyWhenTheNameChanges) {
  TurnBuilder b;
  b.started("m1");
  b.started("m1");
  b.started("m2");
  auto events = take(b);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<event::Started>(events[1]).model, "m2");
  // The new name reaches the turn although started was not called for it. Finishing then leaves
  // the builder's own name empty, as the last check shows.
  b.fallback(std::nullopt, "m3");
  b.finish();
  EXPECT_EQ(finished_turn(take(b)).model, "m3");
  EXPECT_EQ(b.model(), "");
}

TEST(TurnBuilder, UsageReaders) {
  TurnBuilder b;
  const auto a = j(R"({"input_tokens":10,"output_tokens":2,"cache_read_input_tokens":5,"cache_creation_input_tokens":1})");
  b.usage(a, UsageReader::Anthropic);
  b.usage(a, UsageReader::Anthropic);  // same counts: one event
  // A negative number, a string and a fraction are not unsigned integers, so each field keeps its
  // count and no event is queued.
  b.usage(j(R"({"output_tokens":-1,"input_tokens":"9","cache_read_input_tokens":1.5})"), UsageReader::Anthropic);
  auto events = take(b);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<event::Usage>(events[0]).usage, (Usage{10, 2, 5, 1, 0}));

  TurnBuilder o;
  o.usage(j(R"({"prompt_tokens":100,"prompt_tokens_details":{"cached_tokens":30},"completion_tokens":7,
               "completion_tokens_details":{"reasoning_tokens":3}})"), UsageReader::OpenAiCompatible);
  // The prompt count includes cached tokens, so input is 100 - 30 = 70 and the 30 go to
  // cache_read.
  EXPECT_EQ(o.counts(), (Usage{70, 7, 30, 0, 3}));
  o.usage(j(R"({"prompt_tokens":100,"prompt_tokens_details":{"cached_tokens":120}})"), UsageReader::OpenAiCompatible);
  // More cached than prompt tokens gives input 0 instead of a wrapped difference. Output and
  // reasoning are not named in this document and stay at 7 and 3.
  EXPECT_EQ(o.counts(), (Usage{0, 7, 120, 0, 3}));
  o.usage(j(R"({"prompt_tokens_details":{"cached_tokens":5},"completion_tokens":8})"), UsageReader::OpenAiCompatible);
  EXPECT_EQ(o.counts(), (Usage{0, 8, 120, 0, 3}));  // no prompt_tokens: input and cache stay
  o.usage(j(R"({"prompt_tokens":50})"), UsageReader::OpenAiCompatible);
  // A prompt count without cache details means nothing was cached: cache_read falls from 120 to 0
  // and all 50 count as input.
  EXPECT_EQ(o.counts(), (Usage{50, 8, 0, 0, 3}));
  // Each of the four documents changed at least one count, so each queued an event.
  EXPECT_EQ(take(o).size(), 4u);
}

TEST(TurnBuilder, HasOutputOnlyForWhatTheUserMaySee) {
  TurnBuilder b;
  b.started("m");
  b.thinking("");
  // A fragment of tool input does not set the flag by itself; the start of the call does, as the
  // end of the test shows.
  b.tool_input("t", "{");
  b.redacted_thinking("x");
  b.usage(j(R"({"input_tokens":1})"), UsageReader::Anthropic);
  b.fallback("a", "b");
  b.stop(stop::EndTurn{});
  EXPECT_FALSE(b.has_output());
  b.tool_start("t", "get");
  EXPECT_TRUE(b.has_output());
}

TEST(TurnBuilder, HeldBytesCountWhatTheAnswerHolds) {
  TurnBuilder b;
  b.started("model");
  b.text(std::string(1000, 'a'));
  b.thinking(std::string(500, 'r'));
  b.thinking_signature("sig");
  b.redacted_thinking(std::string(200, 'z'));
  // The 5 is the length of the model name and the 3 that of the signature, so both count beside
  // the text, the reasoning and the redacted data.
  EXPECT_EQ(b.held_bytes(), 5u + 1000 + 500 + 3 + 200);
  b.tool_use(parse_tool_input("id", "name", R"({"k":"vvvv"})"));
  // A lower bound, as the size of parsed JSON depends on how it is counted. The 6 is "id" plus
  // "name".
  EXPECT_GE(b.held_bytes(), 5u + 1000 + 500 + 3 + 200 + 6 + 10);
  b.fallback(std::nullopt, std::nullopt);  // reasoning and tool call dropped
  // The signature and the redacted data go as well. The model name still counts, because the
  // fallback named no new one.
  EXPECT_EQ(b.held_bytes(), 5u + 1000);
}

}  // namespace
}  // namespace pelm::llm
