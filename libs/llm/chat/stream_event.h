// One event of a streamed answer, as a provider's stream yields them. The turn builder
// (turn_builder.h) produces all but `Retrying`, which only the request loop sends; `Finished`
// is always the last event of a successful stream. Delta texts are `SharedText`, so a long
// stream of small deltas costs few allocations.
//
//   std::visit(overloaded{
//       [&](const event::Text& t) { show(t.delta.view()); },
//       [&](const event::Finished& f) { keep(f.turn); },
//       [](const auto&) {}}, ev);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "llm/chat/request.h"
#include "llm/chat/shared_text.h"
#include "llm/error/error_kind.h"

namespace pelm::llm {

namespace event {
// The model name the provider reports for this answer.
struct Started {
  std::string model;
  bool operator==(const Started&) const = default;
};
struct Text {
  SharedText delta;
  bool operator==(const Text&) const = default;
};
struct Thinking {
  SharedText delta;
  bool operator==(const Thinking&) const = default;
};
struct ToolStart {
  SharedText id;
  SharedText name;
  bool operator==(const ToolStart&) const = default;
};
// A fragment of a tool call's input JSON text.
struct ToolInput {
  SharedText id;
  SharedText delta;
  bool operator==(const ToolInput&) const = default;
};
struct ToolUse {
  llm::ToolUse use;
  bool operator==(const ToolUse&) const = default;
};
// The provider switched to another model during the answer.
struct Fallback {
  std::optional<std::string> from;
  std::optional<std::string> to;
  bool operator==(const Fallback&) const = default;
};
// The answer's token counts so far.
struct Usage {
  llm::Usage usage;
  bool operator==(const Usage&) const = default;
};
// The request loop waits `delay` and sends the request again; `attempt` is 1 for the first retry.
struct Retrying {
  ErrorKind kind = ErrorKind::Network;
  uint32_t attempt = 0;
  std::chrono::nanoseconds delay{0};
  bool operator==(const Retrying&) const = default;
};
struct Finished {
  Turn turn;
  bool operator==(const Finished&) const = default;
};
}  // namespace event

using StreamEvent = std::variant<event::Started, event::Text, event::Thinking, event::ToolStart, event::ToolInput,
                                 event::ToolUse, event::Fallback, event::Usage, event::Retrying, event::Finished>;

}  // namespace pelm::llm
