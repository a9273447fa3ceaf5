/*
 * Checks both conversions: the tool definitions against the catalogue that tool_specs() returns,
 * and the tool result against an output built by hand with mixed parts.
 */
#include "agent/specs/to_llm.h"

#include <gtest/gtest.h>

#include "agent/specs/catalogue.h"

namespace pelm::agent::specs {
namespace {

TEST(ToolDefsFromSpecs, KeepsTheOrderAndCopiesNameDescriptionAndInputSchema) {
  std::vector<api::ToolSpec> catalogue = tool_specs();
  std::vector<llm::ToolDef> defs = tool_defs_from_specs(catalogue);
  // Stops the test on a mismatch, because the loop indexes both vectors with one counter.
  ASSERT_EQ(defs.size(), catalogue.size());
  for (std::size_t i = 0; i < defs.size(); ++i) {
    EXPECT_EQ(defs[i].name, catalogue[i].name);
    EXPECT_EQ(defs[i].description, catalogue[i].description);
    EXPECT_EQ(defs[i].input_schema, catalogue[i].input_schema);
    EXPECT_EQ(defs[i].input_schema.dump(), catalogue[i].input_schema.dump());  // member order too
  }
  EXPECT_TRUE(tool_defs_from_specs({}).empty());
}

TEST(ToolResultFromOutput, MapsPartsInOrderAndKeepsTheErrorFlag) {
  // The image stands between two texts so that grouping the parts by kind would fail the test, and
  // the error flag is on so that losing it would show against the default, which is off.
  api::ToolOutput output{
      .content = {api::TextContent{"first"}, api::ImageContent{.data = "iVBO", .mime_type = "image/png"},
                  api::TextContent{"last"}},
      .structured = json::Value{{"dropped", true}},
      .is_error = true};
  llm::ToolResult result = tool_result_from_output("toolu_1", output);
  EXPECT_EQ(result.tool_use_id, "toolu_1");
  EXPECT_TRUE(result.is_error);
  ASSERT_EQ(result.content.size(), 3u);
  EXPECT_EQ(std::get<llm::TextPart>(result.content[0]).text, "first");
  const auto& image = std::get<llm::ImagePart>(result.content[1]);
  EXPECT_EQ(image.media_type, "image/png");
  EXPECT_EQ(image.data.text(), "iVBO");
  EXPECT_EQ(std::get<llm::TextPart>(result.content[2]).text, "last");

  // A default output has no parts, so the loop body never runs and only the id and the flag are
  // set.
  llm::ToolResult empty = tool_result_from_output("toolu_2", api::ToolOutput{});
  EXPECT_TRUE(empty.content.empty());
  EXPECT_FALSE(empty.is_error);
}

}  // namespace
}  // namespace pelm::agent::specs
