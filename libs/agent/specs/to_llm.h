// Hands the tool definitions and the tool answers to the model back-ends, which know nothing of
// the agent's types: a `ToolSpec` becomes the back-end's `ToolDef`, a `ToolOutput` the
// `ToolResult` that answers the model's tool use.
//
//   request.tools = specs::tool_defs_from_specs(handle.tools());
//   llm::ToolResult answer = specs::tool_result_from_output(use.id, output);
#pragma once

#include <span>
#include <string>
#include <vector>

#include "agent/api/tool_types.h"
#include "llm/chat/message.h"
#include "llm/chat/request.h"

namespace pelm::agent::specs {

// Name, description and input schema, copied.
llm::ToolDef tool_def_from(const api::ToolSpec& spec);
// One definition per tool, in the order given.
std::vector<llm::ToolDef> tool_defs_from_specs(std::span<const api::ToolSpec> specs);
// Text and image parts in order, and the error flag; the structured result is not carried.
llm::ToolResult tool_result_from_output(std::string tool_use_id, const api::ToolOutput& output);

}  // namespace pelm::agent::specs
