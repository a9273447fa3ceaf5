/*
 * Checks the event-stream parser against recorded streams, a table of small inputs and both size
 * caps. Most tests go through parse or a local parser, collect the events in a list and compare
 * them with events built by ev. The recorded streams are also cut at many points and sent through
 * the sink interface, with the uncut list result as the reference. The cap tests keep using a
 * parser after a refusal, to show which state survives.
 */
#include "llm/sse/sse_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pelm::llm {
namespace {

// Binary mode keeps CR and LF as recorded. A file that cannot be opened gives an empty string,
// which the event counts in the first test would expose.
std::string fixture(const char* name) {
  std::ifstream in(std::string(PELM_TESTDATA) + "/sse/testdata/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Feeds `chunks` and flushes at the end of the body.
std::vector<SseEvent> parse(std::initializer_list<std::string_view> chunks) {
  SseParser p;
  std::vector<SseEvent> out;
  // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
  for (std::string_view c : chunks) EXPECT_TRUE(p.feed(c, out));
  EXPECT_TRUE(p.finish(out));
  return out;
}

// Leaving out the id means no id was ever seen; passing "" means a present but empty id, and the
// two compare unequal.
SseEvent ev(std::string event, std::string data, std::optional<std::string> id = {}, std::optional<uint64_t> retry = {}) {
  return SseEvent{std::move(event), std::move(data), std::move(id), retry};
}

TEST(SseParser, RecordedStreamsGiveTheirEvents) {
  auto anthropic = parse({fixture("anthropic.sse")});
  ASSERT_EQ(anthropic.size(), 8u);
  EXPECT_EQ(anthropic[1], ev("ping", R"({"type": "ping"})"));
  EXPECT_EQ(anthropic[3].event, "content_block_delta");
  EXPECT_NE(anthropic[3].data.find("Grüße 🎨"), std::string::npos);
  EXPECT_EQ(anthropic[7], ev("message_stop", R"({"type":"message_stop"})"));

  auto openai = parse({fixture("openai.sse")});
  ASSERT_EQ(openai.size(), 6u);
  EXPECT_EQ(openai[0].id, "7");  // the byte order mark before "id" is dropped
  EXPECT_EQ(openai[0].retry, 3000u);
  EXPECT_EQ(openai[1].retry, std::nullopt);  // only the next event gets it
  EXPECT_EQ(openai[1].id, "7");              // ids carry over
  EXPECT_EQ(openai[2].data, R"({"id":"chatcmpl-1","choices":[{"index":0,"delta":{"content":" world"}}]})");
  EXPECT_EQ(openai[3], ev("", "first line\nsecond line\n two blanks", ""));  // "id" alone: an empty id
  EXPECT_EQ(openai[5], ev("", "[DONE]", ""));
}

TEST(SseParser, EverySplitGivesTheSameEvents) {
  for (const char* name : {"anthropic.sse", "openai.sse"}) {
    const std::string body = fixture(name);
    const auto whole = parse({body});
    // Runs through body.size() inclusive, so both an empty first chunk and an empty last chunk are
    // covered.
    for (size_t at = 0; at <= body.size(); ++at) {
      std::string_view b = body;
      ASSERT_EQ(parse({b.substr(0, at), b.substr(at)}), whole) << name << " split at " << at;
    }
    // One byte at a time puts a chunk border inside every CR LF pair and every multi-byte
    // character at once, which a single split cannot do.
    std::vector<SseEvent> bytewise;
    SseParser p;
    for (char c : body) ASSERT_TRUE(p.feed(std::string_view(&c, 1), bytewise));
    ASSERT_TRUE(p.finish(bytewise));
    EXPECT_EQ(bytewise, whole) << name;
  }
}

// Collects what the sink interface lends, to compare it with the list interface.
struct Collect final : SseSink {
  std::vector<SseEvent> events;
  void on_event(const SseEventView& e) override {
    // The lent views end with the call, so the texts must be copied to be compared later.
    events.push_back(SseEvent{std::string(e.event), std::string(e.data),
                              e.id ? std::optional<std::string>(*e.id) : std::nullopt, e.retry});
  }
};

TEST(SseParser, SinkGetsWhatTheListGets) {
  for (const char* name : {"anthropic.sse", "openai.sse"}) {
    const std::string body = fixture(name);
    const auto whole = parse({body});
    // Tries every seventh split point; the list test above already covers them all.
    for (size_t at = 0; at <= body.size(); at += 7) {
      SseParser p;
      Collect sink;
      ASSERT_TRUE(p.feed(std::string_view(body).substr(0, at), sink));
      ASSERT_TRUE(p.feed(std::string_view(body).substr(at), sink));
      ASSERT_TRUE(p.finish(sink));
      ASSERT_EQ(sink.events, whole) << name << " split at " << at;
    }
  }
  // With no line end after "tail", feed delivers nothing and the event has to come from finish
  // through the sink.
  SseParser p;
  Collect sink;
  ASSERT_TRUE(p.feed("event: e\ndata: tail", sink));
  ASSERT_TRUE(p.finish(sink));
  EXPECT_EQ(sink.events, (std::vector<SseEvent>{ev("e", "tail")}));
}

TEST(SseParser, LineAndFieldRules) {
  struct Case {
    const char* name;
    std::vector<std::string_view> chunks;
    std::vector<SseEvent> events;
  };
  // Some literals are cut in two because a hex escape swallows all hex digits after it: "\xff" "b"
  // written as one would be a single escape. The NUL case passes its length, 32, since a plain
  // literal would end at the NUL. In the long-line case the cut-off sequence \xe2\x82 becomes one
  // U+FFFD, but \xed\xa0\x80 becomes three, because \xed\xa0 cannot begin a valid character.
  const Case cases[] = {
      {"CR LF split across chunks ends one line", {"data: a\r", "\ndata: b\n\n"}, {ev("", "a\nb")}},
      {"a lone LF chunk after CR", {"data: a\r", "\n", "\n"}, {ev("", "a")}},
      {"blank after colon is dropped once", {"data:x\n\ndata: x\n\ndata:  x\n\n"}, {ev("", "x"), ev("", "x"), ev("", " x")}},
      {"comments are ignored", {":data: no\ndata: yes\n\n"}, {ev("", "yes")}},
      {"bare data lines", {"data\ndata\n\n"}, {ev("", "\n")}},
      {"two blank lines dispatch once", {"data: a\n\n\n"}, {ev("", "a")}},
      {"event alone is forgotten", {"event: e\n\ndata: d\n\n"}, {ev("", "d")}},
      {"id with NUL is ignored", {std::string_view("id: 1\ndata: a\n\nid: 2\0x\ndata: b\n\n", 32)},
       {ev("", "a", "1"), ev("", "b", "1")}},
      {"retry rules", {"retry: +5\ndata: a\n\nretry: -1\ndata: b\n\nretry: 5x\nretry:\ndata: c\n\n"},
       {ev("", "a", {}, 5), ev("", "b"), ev("", "c")}},
      {"retry too large", {"retry: 18446744073709551616\ndata: a\n\n"}, {ev("", "a")}},
      {"BOM only on the first line", {"\xef\xbb\xbf" "event: e\ndata: 1\n\n\xef\xbb\xbf" "data: 2\n\n"},
       {ev("e", "1")}},
      {"last line without terminator", {"event: e\ndata: tail"}, {ev("e", "tail")}},
      {"event type without data at the end", {"event: e\n"}, {}},
      {"unknown fields and case", {"Data: x\nfoo: y\ndata: z\n\n"}, {ev("", "z")}},
      {"invalid UTF-8 becomes U+FFFD", {"data: a\xff" "b\n\n"}, {ev("", "a\xef\xbf\xbd" "b")}},
      {"a character split across chunks", {"data: \xc3", "\xbc\n\n"}, {ev("", "ü")}},
      {"long lines mixing letters and bad bytes",
       {"data: aaaaaaaaaaaaaaaaaaaaü" "bbbbbbbbbbbbbbbbbbbbbbbb\xc3(\n"
        "data: éééééééééééééééééé\xe2\x82x\n"
        "data: \xed\xa0\x80|€𝄞\xf4\x90\x80\x80.\n\n"},
       {ev("", "aaaaaaaaaaaaaaaaaaaaübbbbbbbbbbbbbbbbbbbbbbbb\xef\xbf\xbd(\n"
               "éééééééééééééééééé\xef\xbf\xbdx\n"
               "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd|€𝄞\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd.")}},
      {"last event keeps the type", {"event: a\ndata: 1\nevent: b\n\n"}, {ev("b", "1")}},
  };
  // A new parser for each case keeps ids and the first-line state from leaking into the next. The
  // name is printed on failure, as the cases share these lines.
  for (const Case& c : cases) {
    SseParser p;
    std::vector<SseEvent> out;
    for (auto chunk : c.chunks) ASSERT_TRUE(p.feed(chunk, out)) << c.name;
    ASSERT_TRUE(p.finish(out)) << c.name;
    EXPECT_EQ(out, c.events) << c.name;
  }
  // The BOM case: the second line keeps its BOM, so its field name is not "data".
}

TEST(SseParser, LineCap) {
  const std::string limit(SSE_LINE_LIMIT, 'x');
  {
    SseParser p;
    std::vector<SseEvent> out;
    EXPECT_TRUE(p.feed("data:", out));
    EXPECT_TRUE(p.feed(std::string_view(limit).substr(5), out));  // exactly the cap
    auto over = p.feed("y", out);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), "an event-stream line is over 33554432 bytes");
    EXPECT_TRUE(p.feed("\n\n", out));  // the line as it was before the refused byte
    ASSERT_EQ(out.size(), 1u);
    // The five bytes of "data:" are not part of the value, and no space follows the colon to be
    // removed.
    EXPECT_EQ(out[0].data.size(), SSE_LINE_LIMIT - 5);
  }
  {
    SseParser p;
    std::vector<SseEvent> out;
    // Here the long line arrives in one chunk, so the check on an uncopied line refuses it, not
    // the one in append_line.
    std::string whole = "data: ok\n\n" + limit + "x\n";
    auto over = p.feed(whole, out);
    ASSERT_FALSE(over);
    EXPECT_EQ(out.size(), 1u);  // events before the long line are already out
  }
}

TEST(SseParser, EventCap) {
  SseParser p;
  std::vector<SseEvent> out;
  // The line is far below the line cap, so a refusal can come from the event cap alone.
  const std::string half = "data: " + std::string(SSE_LINE_LIMIT / 2, 'd') + "\n";
  ASSERT_TRUE(p.feed(half, out));
  auto over = p.feed(half, out);  // the two values and the LF between them are one byte too many
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "an event-stream event is over 33554432 bytes");
  // The refused line was consumed whole, so this LF is a blank line and dispatches the first half.
  ASSERT_TRUE(p.feed("\n", out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data.size(), SSE_LINE_LIMIT / 2);

  SseParser q;
  out.clear();
  ASSERT_TRUE(q.feed("data: " + std::string(SSE_LINE_LIMIT / 2, 'd') + "\n", out));
  // 16,777,216 bytes, one LF and 16,777,215 bytes add up to 33,554,432.
  ASSERT_TRUE(q.feed("data: " + std::string(SSE_LINE_LIMIT / 2 - 1, 'd') + "\n\n", out));  // exactly the cap
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].data.size(), SSE_LINE_LIMIT);
}

}  // namespace
}  // namespace pelm::llm
