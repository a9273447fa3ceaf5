// The catalogue of the thirteen design tools every caller is offered, always in this order:
// init, get_selection, read, edit, page, move_to_page, export, lookup, get_knowledge, get_skill,
// list_files, read_file, search_files. Built afresh from literal texts on every call; members
// of every schema object stand in the order in which they are written.
//
//   std::vector<api::ToolSpec> specs = specs::tool_specs();
//   json::Value ids = specs::ids_schema("Subtrees to read, by element id.");
#pragma once

#include <string_view>
#include <vector>

#include "agent/api/tool_types.h"
#include "json/value.h"

namespace pelm::agent::specs {

std::vector<api::ToolSpec> tool_specs();

// An array of element ids (16 hex digits, optionally led by "#") with that description.
json::Value ids_schema(std::string_view description);

// One element's summary: id, name, type, world bounds, number of children.
json::Value element_summary_schema();

}  // namespace pelm::agent::specs
