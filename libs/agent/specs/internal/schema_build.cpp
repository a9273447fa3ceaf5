/*
 * Assembles JSON schema objects and tool definitions from small functions that each return a fresh
 * Value. `typed` starts an object with its `type`, and the other builders add members after it in
 * the order `schema_problems` demands. `input` and `output` go through one helper and differ only
 * in whether undeclared members are refused. Members are written by assignment, so the sequence of
 * statements here is the member order of the schema, and moving a line changes it.
 */
#include "agent/specs/internal/schema_build.h"

#include <string>
#include <utility>

namespace pelm::agent::specs::internal {

Value typed(const char* type) {
  Value v = Value::object();
  v["type"] = type;
  return v;
}

Value described(const char* type, std::string_view description) {
  Value v = typed(type);
  v["description"] = description;
  return v;
}

Value nullable(const char* type) {
  Value v = Value::object();
  // The type name goes first because `known_type` accepts such a pair only with "null" second.
  v["type"] = Value::array({type, "null"});
  return v;
}

Value array_of(Value items) {
  Value v = typed("array");
  v["items"] = std::move(items);
  return v;
}

Value names(std::initializer_list<const char*> list) {
  Value v = Value::array();
  for (const char* item : list) v.push_back(item);
  return v;
}

Value with_enum(std::initializer_list<const char*> list) {
  Value v = typed("string");
  v["enum"] = names(list);
  return v;
}

Value bounded(std::optional<int> minimum, std::optional<int> maximum, std::string_view description) {
  Value v = typed("integer");
  // The test is on presence, not on value: bounded(0, 5, ...) does write a minimum of 0, while
  // std::nullopt writes no member.
  if (minimum) v["minimum"] = *minimum;
  if (maximum) v["maximum"] = *maximum;
  v["description"] = description;
  return v;
}

namespace {

// An object schema; `required` left out when empty; `closed` appends additionalProperties false.
Value object(Value properties, std::initializer_list<const char*> required, bool closed) {
  Value v = typed("object");
  v["properties"] = std::move(properties);
  if (required.size() != 0) v["required"] = names(required);
  if (closed) v["additionalProperties"] = false;
  return v;
}

}  // namespace

Value input(Value properties, std::initializer_list<const char*> required) {
  return object(std::move(properties), required, true);
}

Value output(Value properties, std::initializer_list<const char*> required) {
  return object(std::move(properties), required, false);
}

// A string or a list of strings.
Value string_or_list(std::string_view description) {
  // With no `type` member, `check` leaves the decision to the alternatives: "a" matches the first,
  // ["a"] the second, 3 neither.
  Value v = Value::object();
  v["description"] = description;
  v["anyOf"] = Value::array({typed("string"), array_of(typed("string"))});
  return v;
}

api::ToolSpec spec(const char* name, const char* title, std::string_view description, Value in,
                   Value out, api::ToolAnnotations annotations) {
  // Designated initializers must follow the declaration order of the fields in api::ToolSpec.
  return api::ToolSpec{.name = name,
                       .title = title,
                       .description = std::string(description),
                       .input_schema = std::move(in),
                       .output_schema = std::move(out),
                       .annotations = annotations};
}

}  // namespace pelm::agent::specs::internal
