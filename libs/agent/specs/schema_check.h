// Two checks over the JSON schemas of the tool catalogue, kept public so every tool's tests can
// use them on its own schemas and answers.
//
// `schema_problems` walks a schema and lists what breaks the catalogue's rules: a keyword outside
// the allowed set (never `default`, `minItems`, `oneOf`, `$schema`, ...), members out of the
// written order, a `required` list out of property order or naming an unknown property, a type
// name that is not one of ours.
//
// `check` is a small keyword checker: does `value` match `schema`, using the keywords the
// catalogue uses (type, enum, minimum, exclusiveMinimum, maximum, maxLength, pattern, items,
// properties, required, additionalProperties, anyOf)?
//
//   EXPECT_THAT(specs::schema_problems(spec.input_schema), IsEmpty());
//   EXPECT_EQ(specs::check(specs::element_summary_schema(), answer), std::nullopt);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "json/value.h"

namespace pelm::agent::specs {

// One sentence per problem, each led by the JSON pointer of the schema object it is about.
std::vector<std::string> schema_problems(const json::Value& schema);

// Nothing when `value` matches; else the first mismatch, led by the JSON pointer of the value.
std::optional<std::string> check(const json::Value& schema, const json::Value& value);

}  // namespace pelm::agent::specs
