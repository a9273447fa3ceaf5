/*
 * Converts effort levels to and from their words, and prepares a tool's schema for sending by
 * editing a copy.
 */
#include "llm/chat/request.h"

#include "llm/internal/text.h"

namespace pelm::llm {
namespace {
// Indexed by the value of `Effort`, so the order must match the enum and the loop bound in
// `parse_effort` the length.
constexpr std::string_view WORDS[] = {"low", "medium", "high", "xhigh", "max"};
}

std::string_view word(Effort e) { return WORDS[static_cast<int>(e)]; }

std::optional<Effort> parse_effort(std::string_view text) {
  text = internal::trim(text);
  for (int i = 0; i < 5; ++i)
    if (WORDS[i] == text) return static_cast<Effort>(i);
  return std::nullopt;
}

json::Value ToolDef::wire_schema() const {
  if (!input_schema.is_object()) return json::Value{{"type", "object"}};
  json::Value out = input_schema;
  out.erase("$schema");
  out.erase("$id");
  if (!out.contains("type")) out["type"] = "object";
  return out;
}

}  // namespace pelm::llm
