/*
 * Copies tool specs and tool outputs into the back-end's types; the inputs are const and stay
 * usable.
 */
#include "agent/specs/to_llm.h"

#include <utility>
#include <variant>

namespace pelm::agent::specs {

llm::ToolDef tool_def_from(const api::ToolSpec& spec) {
  return llm::ToolDef{.name = spec.name, .description = spec.description, .input_schema = spec.input_schema};
}

std::vector<llm::ToolDef> tool_defs_from_specs(std::span<const api::ToolSpec> specs) {
  std::vector<llm::ToolDef> defs;
  defs.reserve(specs.size());
  for (const api::ToolSpec& spec : specs) defs.push_back(tool_def_from(spec));
  return defs;
}

llm::ToolResult tool_result_from_output(std::string tool_use_id, const api::ToolOutput& output) {
  llm::ToolResult result{.tool_use_id = std::move(tool_use_id), .is_error = output.is_error};
  result.content.reserve(output.content.size());
  for (const api::Content& part : output.content) {
    if (const auto* text = std::get_if<api::TextContent>(&part)) {
      result.content.emplace_back(llm::TextPart{text->text});
    } else {
      // Whatever is not text must be an image: std::get throws std::bad_variant_access for another
      // alternative, so a third kind of part needs its own branch.
      const auto& image = std::get<api::ImageContent>(part);
      // The image data is already Base64 text and is not encoded again: "iVBO" is handed over as
      // "iVBO".
      result.content.emplace_back(
          llm::ImagePart{.media_type = image.mime_type, .data = llm::Base64::from(std::string_view(image.data))});
    }
  }
  return result;
}

}  // namespace pelm::agent::specs
