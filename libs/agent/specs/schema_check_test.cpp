/*
 * Checks the two schema walkers and the element summary schema with tables of JSON texts. The rule
 * checker's cases pair a faulty schema with its one expected message, the summary cases pair an
 * element with whether it is valid, and the value checker's cases pair a value with its message or
 * an empty string. Messages are compared whole, so a change of wording or of the pointer in front
 * of them fails here.
 */
#include "agent/specs/schema_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/specs/catalogue.h"
#include "json/write.h"

namespace pelm::agent::specs {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

json::Value parse(std::string_view text) { return json::Value::parse(text); }

// ElementsAre with a single string asks for that problem and no other, so each schema in the table
// must break exactly one rule.
TEST(SchemaProblems, FlagsWhatBreaksTheCatalogueRules) {
  // A message that starts with a colon is about the root, whose pointer is empty; nested ones
  // start with a path such as /properties/a/items.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"type":"string","default":"x"})", R"(: keyword "default" is not allowed)"},
      {R"({"type":"array","minItems":1})", R"(: keyword "minItems" is not allowed)"},
      {R"({"$schema":"x","type":"object"})", R"(: keyword "$schema" is not allowed)"},
      {R"({"description":"d","oneOf":[]})", R"(: keyword "oneOf" is not allowed)"},
      {R"({"description":"d","type":"string"})", R"(: "type" stands out of order)"},
      {R"({"type":"text"})", R"(: unknown type "text")"},
      {R"({"type":["null","string"]})", R"(: unknown type ["null","string"])"},
      {R"({"type":"object","properties":{"a":{"type":"string"},"b":{"type":"string"}},"required":["b","a"]})",
       R"(: required lists "a" out of property order)"},
      {R"({"type":"object","properties":{},"required":["a"]})", R"(: required names unknown property "a")"},
      {R"({"type":"object","properties":{"a":{"type":"array","items":{"type":"x"}}}})",
       R"(/properties/a/items: unknown type "x")"},
      {R"({"description":"d","anyOf":[{"type":"string","default":""}]})",
       R"(/anyOf/0: keyword "default" is not allowed)"},
  };
  // Streaming the schema into the assertion shows which row failed.
  for (const auto& [schema, problem] : cases) {
    EXPECT_THAT(schema_problems(parse(schema)), ElementsAre(std::string(problem))) << schema;
  }
  // The accepted counterpart: a nullable pair with null second, and members at ranks 0, 2 and 8, a
  // rising order in which gaps do no harm.
  EXPECT_THAT(schema_problems(parse(R"({"type":["integer","null"],"minimum":0,"description":"d"})")), IsEmpty());
}

// Compares the written text, not the parsed value, so a member that is moved, added or dropped
// shows up. Whoever changes the summary schema on purpose has to update this string too.
TEST(ElementSummarySchema, WritesItsKeysInOrder) {
  EXPECT_EQ(json::write(element_summary_schema()),
            R"({"type":"object","properties":{"id":{"type":"string"},"name":{"type":["string","null"]},)"
            R"("type":{"type":"string"},"bounds":{"type":"object","properties":{"x":{"type":"number"},)"
            R"("y":{"type":"number"},"w":{"type":"number"},"h":{"type":"number"}},"required":["x","y","w","h"]},)"
            R"("children":{"type":"integer"}},"required":["id","type","bounds"]})");
  // The exact text alone would not show that the schema also keeps the catalogue's rules.
  EXPECT_THAT(schema_problems(element_summary_schema()), IsEmpty());
}

TEST(ElementSummarySchema, AcceptsAndRefusesSummaries) {
  // Shared by the rows that are not about bounds, so that each refused summary has a single fault.
  // The negative, fractional y also shows that a position is a plain number without a minimum.
  const std::string bounds = R"("bounds":{"x":0,"y":-1.5,"w":10,"h":20})";
  const std::pair<std::string, bool> cases[] = {
      {R"({"id":"00000000000000aa","name":"Card","type":"frame",)" + bounds + R"(,"children":2})", true},
      {R"({"id":"00000000000000aa","type":"frame",)" + bounds + "}", true},            // no name, no children
      {R"({"id":"00000000000000aa","name":null,"type":"rect",)" + bounds + "}", true}, // name may be null
      {R"({"id":"00000000000000aa","type":"frame"})", false},                          // no bounds
      {R"({"id":"a","type":"frame","bounds":{"x":0,"y":0,"w":1}})", false},            // bounds lack h
      {R"({"type":"frame",)" + bounds + "}", false},                                   // no id
      {R"({"id":"a","type":"frame",)" + bounds + R"(,"children":1.5})", false},        // children not an integer
      {R"({"id":"a","type":"frame","bounds":{"x":"0","y":0,"w":1,"h":1}})", false},    // x not a number
      {R"({"id":"a","name":3,"type":"frame",)" + bounds + "}", false},                 // name not text
  };
  for (const auto& [summary, valid] : cases) {
    // No message from `check` means valid, hence the negation before comparing with the expected
    // flag.
    EXPECT_EQ(!check(element_summary_schema(), parse(summary)).has_value(), valid) << summary;
  }
}

// One object schema gathers the keywords, mostly one or two to a member, so that each row can aim
// at a single member and the pointer in the message proves which one was reached.
TEST(Check, AppliesEveryKeywordOfTheCatalogue) {
  // `g` has no type and leaves the choice to `anyOf`; `m` declares no properties, so its members
  // are all checked by the `additionalProperties` schema.
  const json::Value schema = parse(R"({"type":"object","properties":{
      "n":{"type":"integer","minimum":1,"maximum":3},
      "s":{"type":"number","exclusiveMinimum":0},
      "k":{"type":"string","maxLength":2},
      "e":{"type":"string","enum":["a","b"]},
      "g":{"description":"d","anyOf":[{"type":"string"},{"type":"array","items":{"type":"string"}}]},
      "m":{"type":"object","additionalProperties":{"type":"string"}}},
    "required":["n"],"additionalProperties":false})");
  // The failing rows other than {} carry `n`, because a missing required member is reported at the
  // root before any member is looked at. In {"n":1,"m":{"h":1}} the root and n pass, and h then
  // fails as a string at /m/h.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"n":2,"s":0.5,"k":"ab","e":"a","g":["x"],"m":{"h":"1"}})", ""},
      {R"({"n":0})", "/n: below the minimum"},
      {R"({"n":4})", "/n: above the maximum"},
      {R"({"n":1,"s":0})", "/s: not above the exclusive minimum"},
      {R"({"n":1,"k":"abc"})", "/k: longer than the maximum length"},
      {R"({"n":1,"e":"c"})", R"(/e: not one of ["a","b"])"},
      {R"({"n":1,"g":[1]})", "/g: matches none of the alternatives"},
      {R"({"n":1,"m":{"h":1}})", R"(/m/h: expected type "string")"},
      {R"({"n":1,"x":1})", R"(: member "x" is not allowed)"},
      {R"({})", R"(: lacks the required member "n")"},
  };
  for (const auto& [value, problem] : cases) {
    // value_or turns a match into an empty string. That can't hide a failure, since each message
    // holds at least a colon and some words.
    EXPECT_EQ(check(schema, parse(value)).value_or(""), problem) << value;
  }
}

}  // namespace
}  // namespace pelm::agent::specs
