/*
 * Checks the built catalogue as a whole: its JSON against the testdata file, the sizes and
 * characters of its texts, how numbers are written, the schema rules, and that separate builds and
 * copies share no data. Each test builds its own specs, so a value changed in one cannot reach
 * another. Several tests pick tools by index, so moving a tool means changing those numbers.
 */
#include "agent/specs/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "agent/specs/schema_check.h"
#include "json/write.h"

namespace pelm::agent::specs {
namespace {

using ::testing::IsEmpty;

json::Value catalogue_json() {
  json::Value all = json::Value::array();
  for (const api::ToolSpec& spec : tool_specs()) all.push_back(api::to_json(spec));
  return all;
}

// PELM_WRITE_CATALOGUE=1 rewrites the file from the build; check every changed line by hand.
TEST(Catalogue, MatchesTheCheckedFileByteForByte) {
  const std::string path = std::string(PELM_TESTDATA) + "/testdata/catalogue.json";
  // Any value of the variable, even 0, triggers the rewrite. The temporary stream is closed at the
  // end of the statement, so the read below sees the complete file.
  if (std::getenv("PELM_WRITE_CATALOGUE")) std::ofstream(path, std::ios::binary) << json::write_indented(catalogue_json()) << "\n";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "testdata/catalogue.json is missing";
  std::stringstream expected;
  expected << file.rdbuf();
  EXPECT_EQ(json::write_indented(catalogue_json()) + "\n", expected.str());
}

TEST(Catalogue, DescriptionsHaveTheirLengths) {
  const std::pair<std::string_view, std::size_t> lengths[] = {
      {"init", 546},        {"get_selection", 132}, {"read", 434},      {"edit", 1023},
      {"page", 535},        {"move_to_page", 523},  {"export", 264},    {"lookup", 291},
      {"get_knowledge", 161}, {"get_skill", 341},   {"list_files", 374}, {"read_file", 340},
      {"search_files", 535}};
  std::vector<api::ToolSpec> specs = tool_specs();
  ASSERT_EQ(specs.size(), std::size(lengths));
  for (std::size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].name, lengths[i].first);
    // Counts bytes, not characters. Editing a tool's description means updating its number here as
    // well as the testdata file.
    EXPECT_EQ(specs[i].description.size(), lengths[i].second) << specs[i].name;
  }
}

TEST(Catalogue, TextIsAsciiSaveTheArrowOfCreated) {
  std::string text = json::write(catalogue_json());
  std::size_t arrow = text.find("\u2192");
  ASSERT_NE(arrow, std::string::npos);
  // The arrow takes three bytes in UTF-8. Just the first one found is removed, so a second arrow
  // would fail the loop below.
  text.erase(arrow, 3);
  for (unsigned char c : text) ASSERT_LT(c, 0x80) << "non-ASCII byte in the catalogue";
  // Copied by value, because the vector from tool_specs is gone when this statement ends.
  const json::Value created = tool_specs()[3].output_schema->at("properties").at("created");
  // 51 one-byte characters plus 3 bytes for the arrow make 54.
  EXPECT_EQ(created.at("description").get<std::string>().size(), 54u);  // 52 characters
}

TEST(Catalogue, NumbersAreWrittenAsIntegers) {
  std::string text = json::write(catalogue_json());
  // A bound stored as a double could come out as 4.0, which would show up before a comma or a
  // closing brace.
  EXPECT_EQ(text.find(".0,"), std::string::npos);
  EXPECT_EQ(text.find(".0}"), std::string::npos);
  std::string export_input = json::write(tool_specs()[6].input_schema["properties"]["scale"]);
  EXPECT_EQ(export_input, R"({"type":"number","exclusiveMinimum":0,"maximum":4,"description":"Pixels per unit (default 1)."})");
}

TEST(Catalogue, EverySchemaFollowsTheRules) {
  for (const api::ToolSpec& spec : tool_specs()) {
    SCOPED_TRACE(spec.name);
    EXPECT_THAT(schema_problems(spec.input_schema), IsEmpty());
    ASSERT_TRUE(spec.output_schema);
    std::vector<std::string> problems = schema_problems(*spec.output_schema);
    if (spec.name == "edit") {
      // `created` writes additionalProperties before its description, on purpose.
      EXPECT_THAT(problems, ::testing::ElementsAre("/properties/created: \"description\" stands out of order"));
    } else {
      EXPECT_THAT(problems, IsEmpty());
    }
    // Guards back() and the iterators below, which need at least one member.
    ASSERT_FALSE(spec.input_schema.empty());
    EXPECT_EQ(spec.input_schema.items().begin().key(), "type");
    EXPECT_EQ(spec.input_schema.back(), false);  // additionalProperties false, last
    // back() gives the last value but not its key, so step back from the end to read the key.
    auto last = spec.input_schema.end();
    --last;
    EXPECT_EQ(last.key(), "additionalProperties");
    EXPECT_FALSE(spec.output_schema->contains("additionalProperties"));
    EXPECT_FALSE(spec.annotations.open_world_hint);
  }
}

TEST(Catalogue, SummarySchemasAreEqualButSeparate) {
  std::vector<api::ToolSpec> specs = tool_specs();
  json::Value& frames = (*specs[0].output_schema)["properties"]["frames"]["items"];
  json::Value& selection = (*specs[0].output_schema)["properties"]["selection"]["items"];
  json::Value& elements = (*specs[1].output_schema)["properties"]["elements"]["items"];
  EXPECT_EQ(frames, element_summary_schema());
  EXPECT_EQ(selection, frames);
  EXPECT_EQ(elements, frames);
  // Changes one of three equal fragments; if they shared storage, selection would change along
  // with frames.
  frames["changed"] = true;
  EXPECT_NE(selection, frames);
  EXPECT_EQ(selection, elements);
}

TEST(Catalogue, IdsSchemasCarryThePattern) {
  std::vector<api::ToolSpec> specs = tool_specs();
  // Indexes into the catalogue: 2 is read, 5 is move_to_page and 6 is export.
  const std::pair<std::size_t, std::string_view> uses[] = {
      {2, "Subtrees to read, by element id."},
      {5, "Elements of the shown page to move (outermost only: what is inside goes along)."},
      {6, "Elements to export, each on its own (default: the selection, else the top-level frames)."}};
  for (const auto& [index, description] : uses) {
    const json::Value& ids = specs[index].input_schema["properties"]["ids"];
    EXPECT_EQ(json::write(ids), json::write(ids_schema(description)));
    EXPECT_EQ(json::write(ids["items"]), R"({"type":"string","pattern":"^#?[0-9a-fA-F]{16}$"})");
  }
  EXPECT_EQ(json::write(ids_schema("d")),
            R"({"type":"array","items":{"type":"string","pattern":"^#?[0-9a-fA-F]{16}$"},"description":"d"})");
  // nullopt means the value fits the schema. Both cases of hex digits pass, with or without the
  // "#"; the next line's id has 15 digits and is refused.
  EXPECT_EQ(check(ids_schema("d"), json::Value::array({"#00ff00FF00ff00FF", "0123456789abcdef"})), std::nullopt);
  EXPECT_NE(check(ids_schema("d"), json::Value::array({"0123456789abcde"})), std::nullopt);
}

TEST(Catalogue, TwoBuildsAreEqualAndCopiesIndependent) {
  std::vector<api::ToolSpec> first = tool_specs();
  std::vector<api::ToolSpec> second = tool_specs();
  EXPECT_EQ(first, second);
  EXPECT_EQ(json::write(catalogue_json()), json::write(catalogue_json()));
  std::vector<api::ToolSpec> copy = first;
  // Writes deep inside the copy: first stays equal to second only if copying a spec copies its
  // nested schema values too.
  copy[0].input_schema["properties"]["project"]["description"] = "changed";
  copy[0].name = "changed";
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace pelm::agent::specs
