// The conversation every model back-end speaks: messages made of typed parts (text, images, tool
// calls, tool answers, reasoning). Plain values; copying a message copies its parts, except image
// data, which is shared (see base64.h). The JSON form is in message_json.h.
//
//   Message m = Message::user_text("Make the button blue");
//   Message answers = Message::tool_results({ToolResult::error("toolu_1", "no such node")});
//   for (const ToolUse* use : turn.message.tool_uses()) run(*use);
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "llm/chat/base64.h"
#include "json/value.h"

namespace pelm::llm {

enum class Role { User, Assistant };

struct TextPart {
  std::string text;
  bool operator==(const TextPart&) const = default;
};

struct ImagePart {
  std::string media_type;  // a MIME type such as "image/png"
  Base64 data;
  bool operator==(const ImagePart&) const = default;
};

// One tool call by the model. A tool use built from streamed input (`parse_tool_input`) always
// holds an object in `input`; when the model's text was not a JSON object, `input` is {} and
// `invalid_input` holds the text exactly as received.
struct ToolUse {
  std::string id;
  std::string name;
  json::Value input = json::Value::object();
  std::optional<std::string> invalid_input;
  bool operator==(const ToolUse&) const = default;
};

// One part of a tool answer.
using ResultPart = std::variant<TextPart, ImagePart>;

// The answer to one tool call.
struct ToolResult {
  std::string tool_use_id;
  std::vector<ResultPart> content;
  bool is_error = false;

  // One text part holding `message`, marked as an error.
  static ToolResult error(std::string tool_use_id, std::string message);
  // The answer to a call whose input was not a JSON object: the text {"INVALID_JSON":"<raw>"},
  // marked as an error, so the model sees its own malformed input.
  static ToolResult invalid_input(const ToolUse& use);
  // The text parts joined with a newline before each part after a non-empty start; images skipped.
  std::string text() const;

  bool operator==(const ToolResult&) const = default;
};

// Reasoning as streamed; `signature` is the provider's opaque token for the block.
struct ThinkingPart {
  std::string text;
  std::optional<std::string> signature;
  bool operator==(const ThinkingPart&) const = default;
};

// Opaque reasoning content sent in place of readable reasoning.
struct RedactedThinking {
  std::string data;
  bool operator==(const RedactedThinking&) const = default;
};

using Part = std::variant<TextPart, ImagePart, ToolUse, ToolResult, ThinkingPart, RedactedThinking>;

struct Message {
  Role role = Role::User;
  std::vector<Part> parts;

  static Message user_text(std::string text);
  // A user message with one tool-result part per result, in order.
  static Message tool_results(std::vector<ToolResult> results);
  // The tool-use parts, in order (pointers into this message).
  std::vector<const ToolUse*> tool_uses() const;

  bool operator==(const Message&) const = default;
};

}  // namespace pelm::llm
