// Feeding a recorded event stream to a dialect in memory, as the request loop would, and
// describing what came out as plain lines that tests compare.
//
//   Fed f = feed(dialect, {bytes.substr(0, k), bytes.substr(k)});
//   EXPECT_EQ(describe(f.events), "Started claude-sonnet-5-5\nText Hello\n…");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/http/dialect.h"
#include "llm/sse/sse_parser.h"

namespace pelm::llm::testing {

struct Fed {
  std::vector<StreamEvent> events;
  std::optional<LlmError> error;
  bool finished = false;
};

// One attempt: `begin`, the chunks through an event-stream reader, then the end of the body.
template <Dialect D>
Fed feed(D& dialect, const std::vector<std::string_view>& chunks) {
  dialect.begin();
  TurnBuilder b;
  SseParser parser;
  std::vector<SseEvent> events;
  Fed out;
  auto run = [&] {
    for (const SseEvent& e : events) {
      if (b.finished() || out.error) break;
      auto ok = dialect.event(SseEventView{e.event, e.data, e.id, e.retry}, b);
      if (!ok) out.error = ok.error();
    }
    events.clear();
  };
  for (std::string_view chunk : chunks) {
    if (!parser.feed(chunk, events)) break;
    run();
    if (out.error || b.finished()) break;
  }
  if (!out.error && !b.finished()) {
    (void)parser.finish(events);
    run();
    if (!out.error && !b.finished()) dialect.end_of_body(b);
  }
  b.take_events(out.events);
  out.finished = b.finished();
  return out;
}

// One line per event: "Started <model>", "Text <delta>", "Thinking <delta>", "ToolStart <id>
// <name>", "ToolInput <id> <delta>", "ToolUse <id> <name> <input>[ invalid <raw>]", "Fallback
// <from> <to>", "Usage <in> <out> <cache read> <cache write> <reasoning>", "Retrying",
// "Finished <stop reason>".
std::string describe(const std::vector<StreamEvent>& events);
// The turn's parts, one line each: "text …", "image …", "tool_use …", "thinking … [sig …]",
// "redacted …", then "stop …" and "usage …".
std::string describe(const Turn& turn);
// The turn of the Finished event, if any.
std::optional<Turn> finished_turn(const std::vector<StreamEvent>& events);

}  // namespace pelm::llm::testing
