/*
 * Trims and reads the raw text, then stores it either as the input object or, untrimmed, as
 * `invalid_input`; blank text sets neither.
 */
#include "llm/chat/tool_input.h"

#include "llm/internal/text.h"
#include "json/read.h"

namespace pelm::llm {

ToolUse parse_tool_input(std::string id, std::string name, std::string_view raw) {
  ToolUse use{.id = std::move(id), .name = std::move(name)};
  std::string_view trimmed = internal::trim(raw);
  if (trimmed.empty()) return use;
  auto v = json::read(trimmed);
  if (v && v->is_object()) use.input = std::move(*v);
  else use.invalid_input = std::string(raw);
  return use;
}

}  // namespace pelm::llm
