/*
 * Builds user messages and tool answers, and picks the text or the tool calls back out of them by
 * testing each part's variant type. Error answers, including those for malformed input, all go
 * through `ToolResult::error`, so they share one shape.
 */
#include "llm/chat/message.h"

#include "json/write.h"

namespace pelm::llm {

ToolResult ToolResult::error(std::string tool_use_id, std::string message) {
  ToolResult r{.tool_use_id = std::move(tool_use_id), .is_error = true};
  r.content.emplace_back(TextPart{std::move(message)});
  return r;
}

ToolResult ToolResult::invalid_input(const ToolUse& use) {
  json::Value body = json::Value::object();
  // A call without `invalid_input` yields an empty string here rather than failing.
  body["INVALID_JSON"] = use.invalid_input.value_or("");
  return error(use.id, json::write(body));
}

std::string ToolResult::text() const {
  std::string out;
  for (const ResultPart& p : content) {
    if (const auto* t = std::get_if<TextPart>(&p)) {
      // The test is on the gathered text, not the index: "", "a" gives "a", while "a", "", "b"
      // gives "a", two newlines, "b".
      if (!out.empty()) out += '\n';
      out += t->text;
    }
  }
  return out;
}

Message Message::user_text(std::string text) {
  Message m{.role = Role::User};
  m.parts.emplace_back(TextPart{std::move(text)});
  return m;
}

Message Message::tool_results(std::vector<ToolResult> results) {
  Message m{.role = Role::User};
  m.parts.reserve(results.size());
  for (ToolResult& r : results) m.parts.emplace_back(std::move(r));
  return m;
}

// The pointers dangle once `parts` reallocates or the message is destroyed.
std::vector<const ToolUse*> Message::tool_uses() const {
  std::vector<const ToolUse*> out;
  for (const Part& p : parts)
    if (const auto* u = std::get_if<ToolUse>(&p)) out.push_back(u);
  return out;
}

}  // namespace pelm::llm
