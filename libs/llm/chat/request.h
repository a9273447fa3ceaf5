// What a provider is asked and what it streams back: tool definitions, reasoning effort, the
// request record, token counts and the finished turn. The streamed events are in stream_event.h.
//
//   ChatRequest req{.model = "claude-sonnet-5-5", .thinking = true, .effort = Effort::High};
//   req.tools.push_back(ToolDef{.name = "get_page", .description = "…", .input_schema = schema});
//   send(req.tools[0].wire_schema());     // no "$schema"/"$id", always "type"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm/chat/message.h"
#include "llm/chat/stop_reason.h"

namespace pelm::llm {

enum class Effort { Low, Medium, High, XHigh, Max };

// "low", "medium", "high", "xhigh", "max": the words of the settings file and the wire.
std::string_view word(Effort e);
// The effort named by `text` once white space is trimmed (exact, lower case), else absent.
std::optional<Effort> parse_effort(std::string_view text);

// A tool as offered to a model (no title, output schema or annotations).
struct ToolDef {
  std::string name;
  std::string description;
  json::Value input_schema;

  // The schema as sent to a model: an object copy without "$schema" and "$id", with
  // "type": "object" appended when it has no "type"; {"type":"object"} for a schema that is not
  // an object.
  json::Value wire_schema() const;

  bool operator==(const ToolDef&) const = default;
};

struct ChatRequest {
  std::string model;
  std::vector<std::string> system;  // system prompt blocks, in order
  std::vector<ToolDef> tools;
  std::vector<Message> messages;    // oldest first
  uint32_t max_tokens = 0;          // 0: the dialect's own default
  bool thinking = false;
  std::optional<Effort> effort;

  bool operator==(const ChatRequest&) const = default;
};

// Token counts of one answer.
struct Usage {
  uint64_t input = 0;        // not read from the prompt cache
  uint64_t output = 0;
  uint64_t cache_read = 0;
  uint64_t cache_write = 0;
  uint64_t reasoning = 0;    // where the provider reports it apart
  bool operator==(const Usage&) const = default;
};

// A finished assistant answer.
struct Turn {
  std::string model;  // the model the provider named last; empty if none
  Message message{.role = Role::Assistant};
  StopReason stop;
  Usage usage;
  bool operator==(const Turn&) const = default;
};

}  // namespace pelm::llm
