// Assembles one streamed answer into an assistant message while queueing the events the consumer
// sees as it arrives. The dialects call it in the order the provider's pieces arrive; no call
// fails and only `finish` ends the answer. One builder serves one attempt of one request.
//
//   TurnBuilder b;
//   b.started("claude-sonnet-5-5");
//   b.text("Hel");  b.text("lo");                      // one Text part "Hello", two Text events
//   b.tool_use(parse_tool_input("toolu_1", "get_page", "{}"));
//   b.usage(usage_object, UsageReader::Anthropic);
//   b.finish();                                         // queues Finished with the Turn
//   b.take_events(out);                                 // the loop forwards them in order
//
// `has_output` is set once the user may have seen something (a non-empty text or thinking
// delta, a tool start, a complete tool call): the request loop never retries after that.
// `held_bytes` is the size of what the answer holds so far (model name, texts, signatures,
// redacted data, tool ids, names and inputs), so the loop can refuse an oversized reply.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/chat/stream_event.h"

namespace pelm::llm {

// Which provider's usage object `TurnBuilder::usage` reads.
enum class UsageReader { Anthropic, OpenAiCompatible };

class TurnBuilder {
 public:
  // Queues Started when no model was named yet or the name differs from the last.
  void started(std::string_view model);
  // A visible text delta; empty deltas do nothing.
  void text(std::string_view delta);
  // A reasoning delta; an empty one still opens a thinking part when the last part is not one.
  void thinking(std::string_view delta);
  // Opens a new thinking part with `signature`, then adds `text` as a thinking delta.
  void begin_thinking(std::string_view text, std::optional<std::string> signature);
  // Sets or extends the signature of the last part when it is a thinking part.
  void thinking_signature(std::string_view text);
  void redacted_thinking(std::string data);
  // The next text or thinking delta starts a new part.
  void boundary();
  void tool_start(std::string_view id, std::string_view name);
  // A fragment of input text (collecting them is the dialect's work); empty ones do nothing.
  void tool_input(std::string_view id, std::string_view delta);
  void tool_use(ToolUse use);
  void stop(StopReason reason);
  // Drops reasoning and tool calls of the abandoned model; `to` becomes the model.
  void fallback(std::optional<std::string> from, std::optional<std::string> to);
  // Applies the provider's usage object; queues Usage when a count changed.
  void usage(const json::Value& usage, UsageReader reader);
  // Queues Finished with the Turn; a second call does nothing.
  void finish();

  // Appends the queued events to `into`, in order, and empties the queue.
  void take_events(std::vector<StreamEvent>& into);

  const std::vector<StreamEvent>& events() const { return events_; }
  const std::vector<Part>& parts() const { return parts_; }
  const std::string& model() const { return model_; }
  const Usage& counts() const { return counts_; }
  bool has_output() const { return has_output_; }
  bool finished() const { return finished_; }
  size_t held_bytes() const { return held_bytes_; }

 private:
  SharedText shared(std::string_view text) { return arena_.copy(text); }
  SharedText tool_id(std::string_view id);
  void recount();

  std::string model_;
  std::vector<Part> parts_;
  std::vector<StreamEvent> events_;
  std::optional<StopReason> stop_reason_;
  Usage counts_;
  bool model_seen_ = false;
  bool boundary_pending_ = false;
  bool has_output_ = false;
  bool finished_ = false;
  size_t held_bytes_ = 0;
  TextArena arena_;
  SharedText last_tool_id_;
};

// The bytes a part holds, as `held_bytes` counts them (a tool input by its JSON text, estimated).
size_t part_bytes(const Part& p);

}  // namespace pelm::llm
