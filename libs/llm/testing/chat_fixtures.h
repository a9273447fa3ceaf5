// Small builders for the requests the dialect tests send.
//
//   Message m = user({text("a"), result("t1", "done")});
#pragma once

#include <string>
#include <vector>

#include "llm/chat/request.h"

namespace pelm::llm::testing {

inline Part text(std::string t) { return TextPart{std::move(t)}; }
inline Part image(std::string type, std::string data) { return ImagePart{std::move(type), Base64::from(std::move(data))}; }
// Without an input the tool call carries an empty JSON object, not a null.
inline Part use(std::string id, std::string name, json::Value input = json::Value::object()) {
  return ToolUse{.id = std::move(id), .name = std::move(name), .input = std::move(input)};
}
// The text becomes the single part of the result's content.
inline Part result(std::string id, std::string t, bool error = false) {
  return ToolResult{.tool_use_id = std::move(id), .content = {TextPart{std::move(t)}}, .is_error = error};
}
// Leaving out the signature gives a part with none, which differs from passing an empty one.
inline Part thinking(std::string t, std::optional<std::string> sig = std::nullopt) {
  return ThinkingPart{std::move(t), std::move(sig)};
}
inline Message user(std::vector<Part> parts) { return Message{.role = Role::User, .parts = std::move(parts)}; }
inline Message assistant(std::vector<Part> parts) {
  return Message{.role = Role::Assistant, .parts = std::move(parts)};
}
// Tools built here differ by name alone: the description is "d" for all, and the schema has a
// "$schema" entry beside empty "properties".
inline ToolDef tool(std::string name) {
  return ToolDef{.name = std::move(name),
                 .description = "d",
                 .input_schema = json::Value{{"$schema", "x"}, {"properties", json::Value::object()}}};
}

}  // namespace pelm::llm::testing
