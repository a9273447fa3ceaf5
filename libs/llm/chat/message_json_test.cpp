/*
 * Checks the JSON form of messages in both directions. Generated messages go through write, read
 * and write again, and a hand-built message pins the exact bytes, which a round trip alone cannot
 * do. The other tests feed hand-written text to the reader: forms it must tolerate, forms it must
 * refuse, and nesting far past its limit on a small stack.
 */
#include "llm/chat/message_json.h"

#include <gtest/gtest.h>

#include "base/splitmix64.h"
#include "base/stack_thread.h"
#include "llm/chat/tool_input.h"
#include "json/write.h"

namespace pelm::llm {
namespace {

std::string written(const Message& m) { return json::write(to_json(m)); }

// Generated messages of every part kind, with non-ASCII texts and each optional field both
// present and absent.
struct Generator {
  base::SplitMix64 rng;
  // `n` must not be zero, as it is the divisor; the result runs from 0 to n - 1.
  size_t pick(size_t n) { return size_t(rng.next() % n); }
  std::string text() {
    // The pieces include characters that JSON must escape (quote, backslash, newline, tab, the
    // control byte 0x01) and UTF-8 sequences of two, three and four bytes.
    static const char* pieces[] = {"a", "Grüße", "日本", "🎨", "\"q\"", "\\", "\n", "\t", " ", "\x01", "</>", ""};
    std::string out;
    // `pick(6)` gives 0 to 5 pieces, so empty texts occur too.
    for (size_t i = 0, n = pick(6); i < n; ++i) out += pieces[pick(std::size(pieces))];
    return out;
  }
  // A present value may itself be an empty text, which tests that empty and absent stay apart
  // through the round trip.
  std::optional<std::string> maybe() { return pick(2) ? std::optional(text()) : std::nullopt; }
  json::Value input() {
    // Arrays, strings and numbers are included because the message reader keeps any input value,
    // not just objects.
    static const char* inputs[] = {"{}", R"({"page":2,"name":"Kärtchen"})", R"({"deep":{"a":[1,-2,0.5,null,true]}})",
                                   "[1]", "\"s\"", "-7", R"({"z":1,"a":2})"};
    return json::read(inputs[pick(std::size(inputs))]).value();
  }
  ResultPart result_part() {
    if (pick(2)) return TextPart{text()};
    return ImagePart{text(), Base64::from("iVBORw0KGgo=")};
  }
  // The case numbers follow the order of alternatives in `Part`, with `default` standing for 5.
  // Braced initializers are evaluated left to right, so the random draws happen in a fixed order
  // and a seed gives the same messages each time.
  Part part(size_t kind) {
    switch (kind) {
      case 0: return TextPart{text()};
      case 1: return ImagePart{"image/png", Base64::from(text())};
      case 2: return ToolUse{text(), text(), input(), maybe()};
      case 3: {
        ToolResult r{.tool_use_id = text(), .is_error = pick(2) == 1};
        for (size_t i = 0, n = pick(4); i < n; ++i) r.content.push_back(result_part());
        return r;
      }
      case 4: return ThinkingPart{text(), maybe()};
      default: return RedactedThinking{text()};
    }
  }
  Message message() {
    Message m{.role = pick(2) ? Role::User : Role::Assistant};
    // A message gets 0 to 7 parts, so the empty part list is covered as well.
    for (size_t i = 0, n = pick(8); i < n; ++i) m.parts.push_back(part(pick(6)));
    return m;
  }
};

TEST(MessageJson, WriteReadWriteGivesTheSameBytes) {
  // The fixed seed makes a failure repeatable.
  Generator gen{{2026}};
  std::array<int, 6> kinds{};
  for (int i = 0; i < 2000; ++i) {
    Message m = gen.message();
    for (const Part& p : m.parts) ++kinds[p.index()];
    const std::string first = written(m);
    auto back = read_message(first);
    // This has to be an ASSERT, since the lines after it dereference `back`.
    ASSERT_TRUE(back) << back.error().message << "\n" << first;
    // Comparing values catches what comparing bytes would miss: a field dropped by the writer
    // gives the same bytes twice but an unequal message.
    EXPECT_EQ(*back, m) << first;
    EXPECT_EQ(written(*back), first);
  }
  // Guards against a generator that stops producing some kind. 2,000 messages with 3.5 parts on
  // average make about 7,000 parts, or some 1,170 of each kind, so 100 leaves a wide margin.
  for (int k : kinds) EXPECT_GT(k, 100);
}

// Tool uses and thinking parts appear twice, with and without their optional field. The input with
// "b" before "a" shows that object keys keep their order and are not sorted.
TEST(MessageJson, ExactForm) {
  Message m{.role = Role::Assistant,
            .parts = {TextPart{"hé"}, ImagePart{"image/png", Base64::from("QUJD")},
                      ToolUse{"t1", "get", json::read(R"({"b":1,"a":2})").value(), std::nullopt},
                      ToolUse{"t2", "get", json::Value::object(), "[oops"},
                      ToolResult{"t1", {TextPart{"ok"}, ImagePart{"image/jpeg", Base64::from("/9j=")}}, false},
                      ThinkingPart{"hmm", std::nullopt}, ThinkingPart{"so", "sig"}, RedactedThinking{"opaque"}}};
  EXPECT_EQ(written(m),
            R"({"role":"assistant","parts":[{"type":"text","text":"hé"},)"
            R"({"type":"image","media_type":"image/png","data":"QUJD"},)"
            R"({"type":"tool_use","id":"t1","name":"get","input":{"b":1,"a":2}},)"
            R"({"type":"tool_use","id":"t2","name":"get","input":{},"invalid_input":"[oops"},)"
            R"({"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"ok"},)"
            R"({"type":"image","media_type":"image/jpeg","data":"/9j="}],"is_error":false},)"
            R"({"type":"thinking","text":"hmm"},{"type":"thinking","text":"so","signature":"sig"},)"
            R"({"type":"redacted_thinking","data":"opaque"}]})");
}

TEST(MessageJson, LenientWhereTheFormAllows) {
  auto m = read_message(R"({"extra":1,"role":"user","parts":[
      {"type":"tool_result","tool_use_id":"t","content":[],"more":[1]},
      {"type":"tool_use","id":"i","name":"n","input":[1,2],"invalid_input":null},
      {"type":"thinking","thinking":"older form","signature":null},
      {"type":"thinking","text":"new","thinking":"old"}]})");
  ASSERT_TRUE(m) << m.error().message;
  const auto& r = std::get<ToolResult>(m->parts[0]);
  EXPECT_FALSE(r.is_error);
  // The key missing from the input is written out explicitly, while the unknown "more" is gone:
  // reading and writing back normalizes a message.
  EXPECT_EQ(json::write(to_json(m->parts[0])), R"({"type":"tool_result","tool_use_id":"t","content":[],"is_error":false})");
  const auto& u = std::get<ToolUse>(m->parts[1]);
  EXPECT_EQ(json::write(u.input), "[1,2]");  // any value as stored
  EXPECT_EQ(u.invalid_input, std::nullopt);
  EXPECT_EQ(std::get<ThinkingPart>(m->parts[2]), (ThinkingPart{"older form", std::nullopt}));
  // Text read from the older "thinking" key is written back under "text".
  EXPECT_EQ(json::write(to_json(m->parts[2])), R"({"type":"thinking","text":"older form"})");
  EXPECT_EQ(std::get<ThinkingPart>(m->parts[3]).text, "new");
}

// Each entry breaks a rule of the form, from the outer message down to the fields of nested parts;
// the last one has stray text after a complete message. EXPECT keeps the loop going, so one run
// lists all the entries that were wrongly accepted.
TEST(MessageJson, ReadingFailures) {
  const char* bad[] = {
      R"([])",
      R"({"parts":[]})",
      R"({"role":"system","parts":[]})",
      R"({"role":"User","parts":[]})",
      R"({"role":"user"})",
      R"({"role":"user","parts":{}})",
      R"({"role":"user","role":"user","parts":[]})",
      R"({"role":"user","parts":[{"text":"no type"}]})",
      R"({"role":"user","parts":[{"type":"video"}]})",
      R"({"role":"user","parts":[{"type":"text"}]})",
      R"({"role":"user","parts":[{"type":"text","text":1}]})",
      R"({"role":"user","parts":[{"type":"text","text":"a","text":"b"}]})",
      R"({"role":"user","parts":[{"type":"image","data":"x"}]})",
      R"({"role":"user","parts":[{"type":"image","media_type":"image/png"}]})",
      R"({"role":"user","parts":[{"type":"tool_use","name":"n","input":{}}]})",
      R"({"role":"user","parts":[{"type":"tool_use","id":"i","input":{}}]})",
      R"({"role":"user","parts":[{"type":"tool_use","id":"i","name":"n"}]})",
      R"({"role":"user","parts":[{"type":"tool_use","id":"i","name":"n","input":{},"invalid_input":3}]})",
      R"({"role":"user","parts":[{"type":"tool_result","content":[]}]})",
      R"({"role":"user","parts":[{"type":"tool_result","tool_use_id":"t"}]})",
      R"({"role":"user","parts":[{"type":"tool_result","tool_use_id":"t","content":[],"is_error":"no"}]})",
      R"({"role":"user","parts":[{"type":"tool_result","tool_use_id":"t","content":[{"type":"tool_use"}]}]})",
      R"({"role":"user","parts":[{"type":"tool_result","tool_use_id":"t","content":[{"type":"image"}]}]})",
      R"({"role":"user","parts":[{"type":"thinking"}]})",
      R"({"role":"user","parts":[{"type":"thinking","text":"t","signature":5}]})",
      R"({"role":"user","parts":[{"type":"redacted_thinking"}]})",
      R"({"role":"user","parts":[{"type":"text","text":"a"}]} x)",
  };
  for (const char* text : bad) EXPECT_FALSE(read_message(text)) << text;
}

TEST(MessageJson, DeepToolInputFailsAtTheLimitOnASmallStack) {
  // With 100,000 levels on the 256 KiB stack used below, there are fewer than 3 bytes of stack per
  // level, so a reader recursing without a limit would overflow.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string message = R"({"role":"assistant","parts":[{"type":"tool_use","id":"i","name":"n","input":)" + deep + "}]}";
  bool ran = base::run_with_stack(256 << 10, [&] {
    auto m = read_message(message);
    // A failed ASSERT inside the lambda leaves only the lambda, not the test.
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().message.find("nesting deeper than 512 levels"), std::string::npos);
    // `parse_tool_input` returns a tool use rather than an error, so input that is too deep shows
    // up in `invalid_input`.
    ToolUse u = parse_tool_input("i", "n", "{\"a\":" + deep + "}");
    EXPECT_TRUE(u.invalid_input.has_value());
  });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace pelm::llm
