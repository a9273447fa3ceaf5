// Builders of the catalogue's schema objects, each putting its members in the written order
// (type; enum, bounds, pattern, items; description; properties, required, additionalProperties),
// and one builder per tool definition.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "agent/api/tool_types.h"
#include "json/value.h"

namespace pelm::agent::specs::internal {

using json::Value;

Value typed(const char* type);
Value described(const char* type, std::string_view description);
// {"type": [type, "null"]}
Value nullable(const char* type);
Value array_of(Value items);
Value names(std::initializer_list<const char*> list);
// A string schema with that enum.
Value with_enum(std::initializer_list<const char*> list);
// An integer schema with the bounds given and a description.
Value bounded(std::optional<int> minimum, std::optional<int> maximum, std::string_view description);
// An input schema: `required` left out when empty, additionalProperties false last.
Value input(Value properties, std::initializer_list<const char*> required = {});
// An output schema: `required` left out when empty, no additionalProperties.
Value output(Value properties, std::initializer_list<const char*> required = {});
// No type: a description, then anyOf a string or a list of strings.
Value string_or_list(std::string_view description);

inline constexpr api::ToolAnnotations kReader{.read_only_hint = true, .idempotent_hint = true};
inline constexpr api::ToolAnnotations kChanger{.destructive_hint = true};

api::ToolSpec spec(const char* name, const char* title, std::string_view description, Value in, Value out,
                   api::ToolAnnotations annotations);

api::ToolSpec init_tool();
api::ToolSpec get_selection_tool();
api::ToolSpec read_tool();
api::ToolSpec edit_tool();
api::ToolSpec page_tool();
api::ToolSpec move_to_page_tool();
api::ToolSpec export_tool();
api::ToolSpec lookup_tool();
api::ToolSpec get_knowledge_tool();
api::ToolSpec get_skill_tool();
api::ToolSpec list_files_tool();
api::ToolSpec read_file_tool();
api::ToolSpec search_files_tool();

}  // namespace pelm::agent::specs::internal
