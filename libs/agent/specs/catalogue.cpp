/*
 * Calls one builder per tool, in a fixed order, and collects the specs. It also builds the two
 * schema fragments that several tools share, the id list and the element summary.
 */
#include "agent/specs/catalogue.h"

#include <utility>

#include "agent/specs/internal/schema_build.h"

namespace pelm::agent::specs {

using namespace internal;

json::Value ids_schema(std::string_view description) {
  Value items = typed("string");
  // Anchored at both ends, so 15 digits fail while #0123456789abcdef passes.
  items["pattern"] = "^#?[0-9a-fA-F]{16}$";
  Value v = array_of(std::move(items));
  v["description"] = description;
  return v;
}

json::Value element_summary_schema() {
  Value bounds_props = Value::object();
  for (const char* key : {"x", "y", "w", "h"}) bounds_props[key] = typed("number");
  Value props = Value::object();
  props["id"] = typed("string");
  props["name"] = nullable("string");
  props["type"] = typed("string");
  props["bounds"] = output(std::move(bounds_props), {"x", "y", "w", "h"});
  props["children"] = typed("integer");
  // name and children may be left out; name may also be null.
  return output(std::move(props), {"id", "type", "bounds"});
}

std::vector<api::ToolSpec> tool_specs() {
  std::vector<api::ToolSpec> specs;
  specs.reserve(13);
  // Positions matter: tests pick edit at index 3 and export at 6.
  for (auto* build : {init_tool, get_selection_tool, read_tool, edit_tool, page_tool, move_to_page_tool, export_tool,
                      lookup_tool, get_knowledge_tool, get_skill_tool, list_files_tool, read_file_tool,
                      search_files_tool}) {
    specs.push_back(build());
  }
  return specs;
}

}  // namespace pelm::agent::specs
