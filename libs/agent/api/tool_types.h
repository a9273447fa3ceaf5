// The values every caller of the design tools exchanges with a tool host: a tool's definition
// (`ToolSpec` with its `ToolAnnotations`), one call (`ToolCall`), an answer (`ToolOutput` made
// of `Content` parts), a refusal of a call that never reached its tool (`ToolError`) and the
// host's identity (`ServerInfo`). The JSON writers here are the only serialisers of these types.
//
//   ToolOutput out = ToolOutput::text("3 rows", json::Value{{"rows", 3}});
//   json::Value wire = to_json(spec);   // name, title, description, inputSchema, ...
//   ToolCall marked = with_client(call, "chat");
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"

namespace pelm::agent::api {

// Written always as four booleans, false flags included.
struct ToolAnnotations {
  bool read_only_hint = false;
  bool destructive_hint = false;
  bool idempotent_hint = false;
  bool open_world_hint = false;
  bool operator==(const ToolAnnotations&) const = default;
};

struct ToolSpec {
  std::string name;
  std::string title;
  std::string description;
  json::Value input_schema = json::Value::object();
  std::optional<json::Value> output_schema;  // an absent schema leaves `outputSchema` out
  ToolAnnotations annotations;
  bool operator==(const ToolSpec&) const = default;
};

struct TextContent {
  std::string text;
  bool operator==(const TextContent&) const = default;
};

struct ImageContent {
  std::string data;       // the image's bytes as base64 text
  std::string mime_type;  // such as "image/png"
  bool operator==(const ImageContent&) const = default;
};

using Content = std::variant<TextContent, ImageContent>;

struct ToolOutput {
  std::vector<Content> content;
  std::optional<json::Value> structured;  // the machine-readable answer
  bool is_error = false;

  // One text part, the given structured result, no error.
  static ToolOutput text(std::string_view text, std::optional<json::Value> structured = {});
  // One text part, the given structured result, the error flag set; nothing else is added.
  static ToolOutput error(std::string_view text, std::optional<json::Value> structured = {});

  bool operator==(const ToolOutput&) const = default;
};

struct ToolCall {
  std::string name;
  json::Value arguments = json::Value::object();
  std::optional<std::string> client;  // who called, such as "chat"
  bool operator==(const ToolCall&) const = default;
};

// The same call with its client set to `client`, replacing one it had.
ToolCall with_client(ToolCall call, std::string_view client);

struct ServerInfo {
  std::string name = "vyx-design";
  std::string title = "Vyx Design";
  std::string version = "0.1.0";
  bool operator==(const ServerInfo&) const = default;
};

enum class ErrorKind { UnknownTool, InvalidArguments, NoDocument, Busy, Timeout, Closed, Internal };

// "unknown_tool", "invalid_arguments", "no_document", "busy", "timeout", "closed", "internal".
std::string_view name(ErrorKind kind);

// A call refused before any tool ran; `message` is the sentence for the caller.
struct ToolError {
  ErrorKind kind = ErrorKind::Internal;
  std::string message;
  bool operator==(const ToolError&) const = default;
};

json::Value to_json(const ToolAnnotations& annotations);
json::Value to_json(const ToolSpec& spec);
json::Value to_json(const Content& content);

}  // namespace pelm::agent::api
