// The catalogue checked against a table written from the tool definitions by hand, independent
// of the builder: names, titles, annotations, and each schema's skeleton (members in written
// order, types, bounds, enums, required lists), with every description text replaced by "*".
// The departures from the usual member order stand in the skeletons as they are written:
// read's `filter` and `filter.type`, edit's `created`, search_files' `glob`.
#include <gtest/gtest.h>

#include <string>

#include "agent/specs/catalogue.h"
#include "json/write.h"

namespace pelm::agent::specs {
namespace {

// One expected tool. The schema texts are parsed and written out again before the comparison, so
// their spacing does not count, but the order of their members does.
struct Row {
  std::string_view name;
  std::string_view title;
  // For example "1010" is read-only and idempotent, neither destructive nor open-world. "0100",
  // used for edit and page, sets the destructive hint alone, and move_to_page has "0000".
  std::string_view flags;  // R D I W, each 1 or 0
  // Owned strings, since the schema texts are joined at run time; a view would dangle once the
  // joined temporary is gone. name and title can be views because they point at literals.
  std::string input;
  std::string output;
};

// Spelled out instead of calling ids_schema, so a change to the pattern in the builder shows up as
// a mismatch here.
const std::string kIds = R"({"type":"array","items":{"type":"string","pattern":"^#?[0-9a-fA-F]{16}$"},"description":"*"})";
// An element summary as init and get_selection return it. The required list leaves out name and
// children, and name's type is a pair because the value may be null.
const std::string kSummary =
    R"({"type":"object","properties":{"id":{"type":"string"},"name":{"type":["string","null"]},"type":{"type":"string"},)"
    R"("bounds":{"type":"object","properties":{"x":{"type":"number"},"y":{"type":"number"},"w":{"type":"number"},)"
    R"("h":{"type":"number"}},"required":["x","y","w","h"]},"children":{"type":"integer"}},"required":["id","type","bounds"]})";
// A string member that carries a description. Members without one are written inline as
// {"type":"string"}, so the table still catches a description that was added or dropped, though
// not a change in its wording.
const std::string kStr = R"({"type":"string","description":"*"})";
const std::string kBool = R"({"type":"boolean","description":"*"})";
// A list of strings without a description. Where the list has one, as in the ids that move_to_page
// answers, the schema is written out in the row.
const std::string kStrings = R"({"type":"array","items":{"type":"string"}})";
const std::string kObjects = R"({"type":"array","items":{"type":"object"}})";
// Accepts one string or a list of them. There is no outer "type", and the description comes before
// anyOf; read's filter.type and search_files' glob both use this shape.
const std::string kStringOrList =
    R"({"description":"*","anyOf":[{"type":"string"},{"type":"array","items":{"type":"string"}}]})";

// Wraps members into an input schema that refuses unknown members. Both arguments are JSON text
// with their own quotes and commas: props "a":X with required "a" gives
// {"type":"object","properties":{"a":X},"required":["a"],"additionalProperties":false}. With an
// empty required text the "required" member is left out, not written as an empty list.
std::string closed(const std::string& props, const std::string& required = "") {
  return R"({"type":"object","properties":{)" + props + "}" +
         (required.empty() ? "" : R"(,"required":[)" + required + "]") + R"(,"additionalProperties":false})";
}

// The same for an output schema, which has no additionalProperties member, so extra members in an
// answer do not break the schema.
std::string open(const std::string& props, const std::string& required = "") {
  return R"({"type":"object","properties":{)" + props + "}" +
         (required.empty() ? "" : R"(,"required":[)" + required + "]") + "}";
}

// bounds must not be empty, because a comma follows it in any case. "minimum":1 gives
// {"type":"integer","minimum":1,"description":"*"}.
std::string integer(const std::string& bounds) { return R"({"type":"integer",)" + bounds + R"(,"description":"*"})"; }

// Rows stand in the order of tool_specs, since the test pairs the two by index; a new tool needs
// its row at the same position. Within a row, the order of properties and of the names in a
// required list is part of what is checked.
std::vector<Row> table() {
  return {
      {"init", "Open the document", "1010", closed(R"("project":)" + kStr),
       open(R"("document":{"type":"object"},"projects":)" + kObjects + R"(,"pages":)" + kObjects +
            R"(,"page":{"type":"object"},"frames":{"type":"array","items":)" + kSummary +
            R"(},"selection":{"type":"array","items":)" + kSummary +
            R"(},"viewport":{"type":["object","null"]},"designSystem":{"type":"object"},"fonts":{"type":"object"},)"
            R"("icons":{"type":"object"},"counts":{"type":"object"},"limits":{"type":"object"})")},
      {"get_selection", "Read the selection", "1010",
       closed(R"("depth":)" + integer(R"("minimum":0,"maximum":64)") + R"(,"maxRows":)" + integer(R"("minimum":1)")),
       open(R"("ids":)" + kStrings + R"(,"elements":{"type":"array","items":)" + kSummary +
                R"(},"blueprint":{"type":"string"},"rows":{"type":"integer"},"truncated":{"type":"boolean"})",
            R"("ids","elements","blueprint")")},
      {"read", "Read Blueprint", "1010",
       closed(R"("ids":)" + kIds + R"(,"page":)" + kStr +
              R"(,"filter":{"type":"object","description":"*","properties":{"name":)" + kStr + R"(,"text":)" + kStr +
              R"(,"type":)" + kStringOrList + R"(,"fill":)" + kStr + R"(,"component":)" + kStr + R"(,"query":)" + kStr +
              R"(},"additionalProperties":false},"depth":)" + integer(R"("minimum":0,"maximum":64)") +
              R"(,"maxRows":)" + integer(R"("minimum":1)") + R"(,"cursor":)" + kStr + R"(,"expandInstances":)" + kBool +
              R"(,"full":)" + kBool),
       open(R"("blueprint":{"type":"string"},"rows":{"type":"integer"},"matched":{"type":"integer"},)"
            R"("truncated":{"type":"boolean"},"cursor":{"type":["string","null"]},"page":{"type":"string"})",
            R"("blueprint","rows","truncated")")},
      {"edit", "Edit with Blueprint", "0100",
       closed(R"("blueprint":)" + kStr + R"(,"partial":)" + kBool + R"(,"label":)" + kStr + R"(,"select":)" + kBool +
                  R"(,"idempotencyKey":{"type":"string","maxLength":200,"description":"*"})",
              R"("blueprint")"),
       open(R"("ok":{"type":"boolean"},"applied":{"type":"boolean"},"undoLabel":{"type":["string","null"]},)"
            R"("rows":{"type":"array","items":{"type":"object","properties":{"line":{"type":"integer"},)"
            R"("op":{"type":"string","enum":["create","modify","override","delete","ungroup"]},)"
            R"("status":{"type":"string","enum":["ok","error","skipped","rolledBack"]},"id":{"type":"string"},)"
            R"("handle":{"type":"string"},"error":{"type":"string"},"notes":)" + kStrings +
                R"(},"required":["line","op","status"]}},)"
                R"("created":{"type":"object","additionalProperties":{"type":"string"},"description":"*"},)"
                R"("createdIds":)" + kStrings + R"(,"errors":{"type":"integer"})",
            R"("ok","applied","rows","errors")")},
      {"page", "Manage pages", "0100",
       closed(R"("action":{"type":"string","enum":["add","show","rename","duplicate","move","delete"]},"page":)" + kStr +
                  R"(,"name":)" + kStr + R"(,"to":)" + integer(R"("minimum":0)"),
              R"("action")"),
       open(R"("page":{"type":["string","null"],"description":"*"},"shown":{"type":["string","null"]},"pages":)" +
            kObjects)},
      {"move_to_page", "Move elements to another page", "0000", closed(R"("ids":)" + kIds + R"(,"page":)" + kStr, R"("ids","page")"),
       open(R"("page":{"type":"string","description":"*"},"ids":{"type":"array","items":{"type":"string"},"description":"*"},)"
            R"("shown":{"type":"string"})",
            R"("page","ids")")},
      {"export", "Export", "1010",
       closed(R"("ids":)" + kIds + R"(,"format":{"type":"string","enum":["png","jpeg","webp","svg"],"description":"*"},)"
              R"("scale":{"type":"number","exclusiveMinimum":0,"maximum":4,"description":"*"},"width":)" +
              integer(R"("minimum":1)") + R"(,"height":)" + integer(R"("minimum":1)") + R"(,"background":)" + kStr +
              R"(,"path":)" + kStr),
       open(R"("exports":{"type":"array","items":{"type":"object","properties":{"id":{"type":"string"},)"
            R"("format":{"type":"string"},"width":{"type":"integer"},"height":{"type":"integer"},"bytes":{"type":"integer"},)"
            R"("path":{"type":["string","null"]},"warnings":)" + kStrings +
                R"(},"required":["id","format","width","height","bytes"]}})",
            R"("exports")")},
      {"lookup", "Look up icons, components, tokens and fonts", "1010",
       closed(R"("kind":{"type":"string","enum":["icon","component","token","font"]},"query":)" + kStr + R"(,"type":)" +
                  kStr + R"(,"limit":)" + integer(R"("minimum":1,"maximum":100)"),
              R"("kind")"),
       open(R"("kind":{"type":"string"},"results":)" + kObjects + R"(,"total":{"type":"integer"})", R"("kind","results")")},
      {"get_knowledge", "Read the Blueprint guide", "1010",
       closed(R"("topics":{"type":"array","items":{"type":"string"},"description":"*"})"),
       open(R"("topics":)" + kObjects + R"(,"unknown":)" + kStrings, R"("topics")")},
      {"get_skill", "Read a design skill", "1010", closed(R"("name":)" + kStr),
       open(R"("name":{"type":"string"},"description":{"type":"string"},"source":{"type":"string","description":"*"},)"
            R"("body":{"type":"string"},"skills":)" + kObjects)},
      {"list_files", "List the project's files", "1010",
       closed(R"("path":)" + kStr + R"(,"depth":)" + integer(R"("minimum":1,"maximum":8)") + R"(,"maxEntries":)" +
              integer(R"("minimum":1,"maximum":2000)")),
       open(R"("folder":{"type":"string"},"path":{"type":"string"},"entries":{"type":"array","items":{"type":"object",)"
            R"("properties":{"path":{"type":"string"},"kind":{"type":"string","description":"*"},)"
            R"("bytes":{"type":["integer","null"]},"listed":{"type":"boolean"}},"required":["path","kind"]}},)"
            R"("more":{"type":"integer"})",
            R"("entries")")},
      {"read_file", "Read a project file", "1010",
       closed(R"("path":)" + kStr + R"(,"offset":)" + integer(R"("minimum":1)") + R"(,"limit":)" +
                  integer(R"("minimum":1,"maximum":10000)"),
              R"("path")"),
       open(R"("path":{"type":"string"},"kind":{"type":"string","description":"*"},"totalLines":{"type":"integer"},)"
            R"("from":{"type":"integer"},"to":{"type":"integer"},"more":{"type":"boolean"},)"
            R"("nextOffset":{"type":["integer","null"]},"mimeType":{"type":"string"},)"
            R"("width":{"type":["integer","null"]},"height":{"type":["integer","null"]})")},
      {"search_files", "Search the project's files", "1010",
       closed(R"("query":)" + kStr + R"(,"regex":)" + kBool + R"(,"caseSensitive":)" + kBool + R"(,"path":)" + kStr +
                  R"(,"glob":)" + kStringOrList + R"(,"contextLines":)" + integer(R"("minimum":0,"maximum":5)") +
                  R"(,"maxResults":)" + integer(R"("minimum":1,"maximum":500)"),
              R"("query")"),
       open(R"("query":{"type":"string"},"path":{"type":"string"},"files":{"type":"array","items":{"type":"object",)"
            R"("properties":{"path":{"type":"string"},"matches":)" + kObjects +
            R"(}}},"matches":{"type":"integer"},"scanned":{"type":"integer"},"truncated":{"type":"boolean"})")},
  };
}

// The schema with every description text replaced by "*" (own work list, no recursion).
json::Value skeleton(json::Value schema) {
  // The list holds pointers into schema, which is this function's own copy, so the caller's spec
  // keeps its texts. The pointers stay valid because the walk replaces string values in place and
  // never adds or removes a member.
  std::vector<json::Value*> work{&schema};
  while (!work.empty()) {
    // Take the pointer before popping. The pushes below may move the list's storage, but v points
    // at a JSON value, not at a slot of the list.
    json::Value* v = work.back();
    work.pop_back();
    if (v->is_object()) {
      for (auto& [key, member] : v->items()) {
        // The string test tells a description text from a property that happens to be named
        // "description". get_skill's output has such a property: its value is the object
        // {"type":"string"}, so it is walked like other members and not replaced by "*".
        if (key == "description" && member.is_string()) member = "*";
        else work.push_back(&member);
      }
    } else if (v->is_array()) {
      // Reaches schemas inside lists, such as the branches of anyOf. Plain entries, like the names
      // in an enum or a required list, are pushed too and dropped when popped, being neither
      // object nor array.
      for (json::Value& item : *v) work.push_back(&item);
    }
  }
  return schema;
}

// Compares the two lists tool by tool. EXPECT lets one run report several differences, while
// ASSERT guards the places where going on would read something that is not there.
TEST(CatalogueTable, MatchesTheHandWrittenTable) {
  std::vector<api::ToolSpec> specs = tool_specs();
  std::vector<Row> rows = table();
  // Must stop here on a mismatch, because the loop indexes specs by the number of rows.
  ASSERT_EQ(specs.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const api::ToolSpec& spec = specs[i];
    // Puts the tool's name into each failure message of this round; the schema texts alone do not
    // say which tool they belong to.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(spec.name, row.name);
    EXPECT_EQ(spec.title, row.title);
    const api::ToolAnnotations& a = spec.annotations;
    // The braces build the string from four characters, in the order of Row::flags: read-only,
    // destructive, idempotent, open-world.
    std::string flags{a.read_only_hint ? '1' : '0', a.destructive_hint ? '1' : '0', a.idempotent_hint ? '1' : '0',
                      a.open_world_hint ? '1' : '0'};
    EXPECT_EQ(flags, row.flags);
    // Compares written text and not values, so that the order of members is certain to count. The
    // row is parsed first so that both sides go through the same writer.
    EXPECT_EQ(json::write(skeleton(spec.input_schema)), json::write(json::Value::parse(row.input)));
    // The output schema is optional and dereferenced next. A missing one ends the whole test, so
    // the rows after it go unchecked in that run.
    ASSERT_TRUE(spec.output_schema);
    EXPECT_EQ(json::write(skeleton(*spec.output_schema)), json::write(json::Value::parse(row.output)));
  }
}

}  // namespace
}  // namespace pelm::agent::specs
