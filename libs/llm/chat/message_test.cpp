/*
 * Checks the chat value types and their helpers by comparing results with literal expected values.
 * The tests build messages, tool results, tool definitions, efforts and stop reasons directly, and
 * most JSON outcomes are compared as compact text, so member order counts as well as content. No
 * state is shared between tests, so they can run in any order.
 */
#include "llm/chat/message.h"

#include <gtest/gtest.h>

#include "llm/chat/request.h"
#include "llm/chat/tool_input.h"
#include "json/read.h"
#include "json/write.h"

namespace pelm::llm {
namespace {

// Unwraps the read result unchecked, so `text` must be valid JSON; texts meant to fail go through
// `parse_tool_input` instead.
json::Value j(const char* text) { return json::read(text).value(); }

TEST(ToolResult, TextJoinsTextPartsOnly) {
  auto img = ImagePart{"image/png", Base64::from("AAAA")};
  ToolResult r{.tool_use_id = "t", .content = {TextPart{"a"}, img, TextPart{""}, TextPart{"b"}}};
  // The image adds nothing, while the empty text in the middle still takes its separator: "a", ""
  // and "b" joined by newlines give "a\n\nb".
  EXPECT_EQ(r.text(), "a\n\nb");
  EXPECT_EQ((ToolResult{.content = {img, img}}).text(), "");
  // A leading empty text leaves no newline, unlike the one in the middle above.
  EXPECT_EQ((ToolResult{.content = {TextPart{""}, TextPart{"a"}}}).text(), "a");
}

TEST(ToolResult, ErrorAndInvalidInput) {
  auto e = ToolResult::error("toolu_1", "no such node");
  EXPECT_EQ(e.tool_use_id, "toolu_1");
  EXPECT_TRUE(e.is_error);
  EXPECT_EQ(e.text(), "no such node");
  // The input breaks off after the colon, so parsing keeps the raw text, which must come back as
  // an escaped string under INVALID_JSON.
  auto bad = ToolResult::invalid_input(parse_tool_input("toolu_2", "get", R"({"a":)"));
  EXPECT_EQ(bad.tool_use_id, "toolu_2");
  EXPECT_TRUE(bad.is_error);
  EXPECT_EQ(bad.text(), R"({"INVALID_JSON":"{\"a\":"})");
  // Without a stored `invalid_input` the wrapped text is empty.
  EXPECT_EQ(ToolResult::invalid_input(ToolUse{.id = "x"}).text(), R"({"INVALID_JSON":""})");
}

TEST(Message, BuildersAndToolUses) {
  auto m = Message::user_text("hi");
  EXPECT_EQ(m.role, Role::User);
  EXPECT_EQ(m.parts, std::vector<Part>{TextPart{"hi"}});
  auto answers = Message::tool_results({ToolResult::error("a", "x"), ToolResult::error("b", "y")});
  ASSERT_EQ(answers.parts.size(), 2u);
  EXPECT_EQ(std::get<ToolResult>(answers.parts[1]).tool_use_id, "b");
  // Text and thinking parts surround the calls, so the result must skip them and still keep the
  // calls in part order.
  Message turn{.role = Role::Assistant,
               .parts = {TextPart{"t"}, ToolUse{.id = "1", .name = "a"}, ThinkingPart{"r", {}}, ToolUse{.id = "2"}}};
  auto uses = turn.tool_uses();
  ASSERT_EQ(uses.size(), 2u);
  EXPECT_EQ(uses[0]->id, "1");
  EXPECT_EQ(uses[1]->id, "2");
}

TEST(Base64, CopiesShareTheText) {
  // At 1 MiB the string lives on the heap, so a move keeps its data address; a short string may be
  // stored inline and would defeat the pointer checks.
  std::string big(1 << 20, 'A');
  const char* bytes = big.data();
  auto data = Base64::from(std::move(big));
  EXPECT_EQ(data.text().data(), bytes);  // taken over, not copied
  Message m{.parts = {ImagePart{"image/png", data}}};
  Message copy = m;
  // Copying the whole message must still point at the first buffer.
  EXPECT_EQ(std::get<ImagePart>(copy.parts[0]).data.text().data(), bytes);
  EXPECT_EQ(copy, m);
  // Equality goes by content, since these two are built separately.
  EXPECT_EQ(Base64::from("abc"), Base64::from(std::string("abc")));
}

TEST(ToolDef, WireSchema) {
  struct Case {
    const char* schema;
    const char* wire;
  };
  // The appended "type" comes last, after the existing members. In the third row "$id" is a
  // property name below the top level, so it has to survive.
  const Case cases[] = {
      {R"({"$schema":"x","$id":"y","properties":{}})", R"({"properties":{},"type":"object"})"},
      {R"({"type":"object","required":[]})", R"({"type":"object","required":[]})"},
      {R"({"properties":{"$id":1}})", R"({"properties":{"$id":1},"type":"object"})"},
      {"true", R"({"type":"object"})"},
      {"null", R"({"type":"object"})"},
      {"[1]", R"({"type":"object"})"},
      {"\"s\"", R"({"type":"object"})"},
  };
  for (const Case& c : cases) {
    ToolDef def{.name = "t", .input_schema = j(c.schema)};
    EXPECT_EQ(json::write(def.wire_schema()), c.wire) << c.schema;
    EXPECT_EQ(json::write(def.input_schema), json::write(j(c.schema)));  // unchanged
  }
}

TEST(Effort, WordsAndParse) {
  const std::pair<Effort, const char*> rows[] = {
      {Effort::Low, "low"}, {Effort::Medium, "medium"}, {Effort::High, "high"}, {Effort::XHigh, "xhigh"}, {Effort::Max, "max"}};
  for (auto [e, w] : rows) {
    EXPECT_EQ(word(e), w);
    EXPECT_EQ(parse_effort(w), e);
  }
  EXPECT_EQ(parse_effort(" high\n"), Effort::High);
  // Matching is by whole word and case, and only outer white space is trimmed, so "x high" fails.
  for (const char* bad : {"High", "", "extra", "x high"}) EXPECT_EQ(parse_effort(bad), std::nullopt) << bad;
}

TEST(StopReason, DebugTexts) {
  // Each alternative of the variant has a row, so a name table out of step with the variant's
  // order shows up here.
  const std::pair<StopReason, const char*> rows[] = {
      {stop::EndTurn{}, "EndTurn"},
      {stop::ToolUse{}, "ToolUse"},
      {stop::MaxTokens{}, "MaxTokens"},
      {stop::StopSequence{}, "StopSequence"},
      {stop::Refusal{}, "Refusal { category: None, explanation: None }"},
      {stop::Refusal{"cyber", "says \"no\""}, R"(Refusal { category: Some("cyber"), explanation: Some("says \"no\"") })"},
      {stop::ContentFilter{}, "ContentFilter"},
      {stop::ContextWindowExceeded{}, "ContextWindowExceeded"},
      {stop::PauseTurn{}, "PauseTurn"},
      {stop::Other{"length"}, R"(Other { reason: "length" })"},
  };
  for (const auto& [s, text] : rows) EXPECT_EQ(debug_text(s), text);
}

TEST(ParseToolInput, Cases) {
  struct Case {
    const char* raw;
    const char* input;  // compact JSON
    bool invalid;
  };
  // Well-formed JSON is not enough: arrays, strings, numbers, null and booleans are invalid, and
  // so is an object with a repeated key. Blank text counts as a call without arguments.
  const Case cases[] = {
      {"", "{}", false},
      {" \n\t ", "{}", false},
      {R"(  {"page": 2, "ids": ["a"]}  )", R"({"page":2,"ids":["a"]})", false},
      {"[1,2]", "{}", true},
      {R"({"a":)", "{}", true},
      {R"({"a":1} trailing)", "{}", true},
      {R"({"a":1,"a":2})", "{}", true},
      {"\"text\"", "{}", true},
      {"12", "{}", true},
      {"null", "{}", true},
      {"true", "{}", true},
  };
  for (const Case& c : cases) {
    ToolUse u = parse_tool_input("id", "name", c.raw);
    EXPECT_EQ(u.id, "id");
    EXPECT_EQ(u.name, "name");
    EXPECT_EQ(json::write(u.input), c.input) << c.raw;
    EXPECT_EQ(u.invalid_input.has_value(), c.invalid) << c.raw;
    if (c.invalid) {
      EXPECT_EQ(*u.invalid_input, c.raw);  // exactly as received, untrimmed
    }
  }
}

}  // namespace
}  // namespace pelm::llm
