/*
 * Builds tool outputs and turns tool definitions and content parts into JSON values. The writer
 * for a tool definition nests the one for its annotations. Keys are assigned in the order in which
 * they are to be written, which the tests compare as exact text.
 */
#include "agent/api/tool_types.h"

#include <array>
#include <utility>

namespace pelm::agent::api {

ToolOutput ToolOutput::text(std::string_view text, std::optional<json::Value> structured) {
  ToolOutput out;
  out.content.emplace_back(TextContent{std::string(text)});
  out.structured = std::move(structured);
  return out;
}

ToolOutput ToolOutput::error(std::string_view text, std::optional<json::Value> structured) {
  ToolOutput out = ToolOutput::text(text, std::move(structured));
  out.is_error = true;
  return out;
}

// Takes the call by value, so the caller's own copy keeps its client.
ToolCall with_client(ToolCall call, std::string_view client) {
  call.client = std::string(client);
  return call;
}

std::string_view name(ErrorKind kind) {
  // Must list the names in the order of the enumerators: `Busy` is 3 and picks "busy". The index
  // is not checked, so a new kind needs its entry here.
  static constexpr std::array<std::string_view, 7> names = {
      "unknown_tool", "invalid_arguments", "no_document", "busy", "timeout", "closed", "internal"};
  return names[static_cast<std::size_t>(kind)];
}

json::Value to_json(const ToolAnnotations& annotations) {
  json::Value v = json::Value::object();
  v["readOnlyHint"] = annotations.read_only_hint;
  v["destructiveHint"] = annotations.destructive_hint;
  v["idempotentHint"] = annotations.idempotent_hint;
  v["openWorldHint"] = annotations.open_world_hint;
  return v;
}

json::Value to_json(const ToolSpec& spec) {
  json::Value v = json::Value::object();
  v["name"] = spec.name;
  v["title"] = spec.title;
  v["description"] = spec.description;
  v["inputSchema"] = spec.input_schema;
  if (spec.output_schema) v["outputSchema"] = *spec.output_schema;
  v["annotations"] = to_json(spec.annotations);
  return v;
}

json::Value to_json(const Content& content) {
  json::Value v = json::Value::object();
  if (const auto* text = std::get_if<TextContent>(&content)) {
    v["type"] = "text";
    v["text"] = text->text;
  } else {
    // Relies on `Content` having just two alternatives; with a third, `std::get` would throw for
    // it.
    const auto& image = std::get<ImageContent>(content);
    v["type"] = "image";
    v["data"] = image.data;
    v["mimeType"] = image.mime_type;
  }
  return v;
}

}  // namespace pelm::agent::api
