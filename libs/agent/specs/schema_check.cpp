/*
 * Walks JSON schemas in two ways, each with an explicit stack of pointers and the JSON pointer
 * text that names the place. `schema_problems` goes through a schema alone and collects everything
 * that breaks the house rules; `check` goes through a schema and a value side by side and stops at
 * the first mismatch. Sub-schemas and sub-values are pushed as addresses into the caller's trees,
 * so these must stay unchanged during the call. The stack takes the last entry first, which
 * decides the order of the reports.
 */
#include "agent/specs/schema_check.h"

#include <algorithm>
#include <array>
#include <regex>
#include <string_view>
#include <tuple>
#include <utility>

namespace pelm::agent::specs {

namespace {

using json::Value;

// The written order of the members of a schema object; `anyOf` stands after `description`.
constexpr std::array<std::string_view, 13> kOrder = {
    "type",        "enum",       "minimum",  "exclusiveMinimum", "maximum",
    "maxLength",   "pattern",    "items",    "description",      "properties",
    "required",    "additionalProperties", "anyOf"};

// "null" is left out on purpose of the rule in `known_type`: it may stand only as the second half
// of a pair, never alone.
constexpr std::array<std::string_view, 6> kTypes = {"object", "array",  "string",
                                                    "integer", "number", "boolean"};

// Position in the written order, or -1 for a keyword that is not allowed: `type` gives 0,
// `description` 8, `anyOf` 12.
std::ptrdiff_t rank(std::string_view key) {
  auto it = std::find(kOrder.begin(), kOrder.end(), key);
  return it == kOrder.end() ? -1 : it - kOrder.begin();
}

// Accepts a name from the list or a pair such as ["string", "null"]. The recursion goes one level
// at most, because the first half is known to be a string by then. ["null", "string"] fails.
bool known_type(const Value& type) {
  if (type.is_string()) {
    return std::find(kTypes.begin(), kTypes.end(), type.get_ref<const std::string&>()) != kTypes.end();
  }
  return type.is_array() && type.size() == 2 && type[0].is_string() && type[1] == "null" &&
         type[0] != "null" && known_type(type[0]);
}

// Escapes as JSON Pointer asks: "a/b" below "/properties" becomes "/properties/a~1b". Going
// character by character keeps the ~ of an inserted ~1 from being escaped again.
std::string pointer_join(const std::string& at, std::string_view key) {
  std::string out = at + "/";
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out += c;
  }
  return out;
}

void check_members(const Value& schema, const std::string& at, std::vector<std::string>& problems) {
  std::ptrdiff_t last = -1;
  for (const auto& [key, member] : schema.items()) {
    std::ptrdiff_t r = rank(key);
    if (r < 0) {
      problems.push_back(at + ": keyword \"" + key + "\" is not allowed");
      // An unknown keyword has no place in the order, so it must not touch `last`.
      continue;
    }
    if (r < last) problems.push_back(at + ": \"" + key + "\" stands out of order");
    // Keeps the highest rank seen, not the latest. In description, type, enum the ranks are 8, 0,
    // 1, so both `type` and `enum` are reported against `description`.
    last = std::max(last, r);
  }
  if (schema.contains("type") && !known_type(schema["type"]))
    problems.push_back(at + ": unknown type " + schema["type"].dump());
}

void check_required(const Value& schema, const std::string& at, std::vector<std::string>& problems) {
  if (!schema.contains("required")) return;
  const Value& required = schema["required"];
  const Value* props = schema.contains("properties") ? &schema["properties"] : nullptr;
  std::ptrdiff_t last = -1;
  for (const Value& name : required) {
    // The index is the name's position among the properties. With properties a, b and required
    // ["b", "a"], b gives 1 and a gives 0, so a is reported. A name that is not a string, or a
    // schema without properties, leaves -1 and counts as unknown.
    std::ptrdiff_t index = -1, i = 0;
    if (props && name.is_string()) {
      for (const auto& [key, _] : props->items()) {
        if (key == name.get_ref<const std::string&>()) index = i;
        ++i;
      }
    }
    if (index < 0) problems.push_back(at + ": required names unknown property " + name.dump());
    else if (index < last) problems.push_back(at + ": required lists " + name.dump() + " out of property order");
    last = std::max(last, index);
  }
}

}  // namespace

std::vector<std::string> schema_problems(const json::Value& root) {
  std::vector<std::string> problems;
  std::vector<std::pair<const Value*, std::string>> work{{&root, ""}};
  while (!work.empty()) {
    // The entry is moved out before pop_back destroys it, and the pushes below may reallocate the
    // vector, so a reference into it would not do.
    auto [schema, at] = std::move(work.back());
    work.pop_back();
    if (!schema->is_object()) {
      problems.push_back(at + ": a schema must be an object");
      continue;
    }
    check_members(*schema, at, problems);
    check_required(*schema, at, problems);
    // Only the values under `properties` are queued, not the map itself, so a property called
    // "type" or "default" is not taken for a keyword.
    if (schema->contains("properties")) {
      for (const auto& [key, sub] : (*schema)["properties"].items())
        work.emplace_back(&sub, pointer_join(pointer_join(at, "properties"), key));
    }
    if (schema->contains("items")) work.emplace_back(&(*schema)["items"], pointer_join(at, "items"));
    const Value& extra = schema->value("additionalProperties", Value());
    // `extra` is a copy that ends with this pass of the loop, so the address queued must be that
    // of the member inside the schema. A boolean has no sub-schema to walk.
    if (extra.is_object()) work.emplace_back(&(*schema)["additionalProperties"], pointer_join(at, "additionalProperties"));
    if (schema->contains("anyOf")) {
      std::size_t i = 0;
      for (const Value& alt : (*schema)["anyOf"])
        work.emplace_back(&alt, pointer_join(pointer_join(at, "anyOf"), std::to_string(i++)));
    }
  }
  return problems;
}

namespace {

bool has_type(const Value& value, std::string_view type) {
  if (type == "null") return value.is_null();
  if (type == "object") return value.is_object();
  if (type == "array") return value.is_array();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  // Goes by how the number is stored: 2 is an integer, 1.5 is only a number.
  if (type == "integer") return value.is_number_integer() || value.is_number_unsigned();
  if (type == "number") return value.is_number();
  return false;
}

bool type_matches(const Value& type, const Value& value) {
  if (type.is_string()) return has_type(value, type.get_ref<const std::string&>());
  return std::any_of(type.begin(), type.end(),
                     [&](const Value& t) { return t.is_string() && has_type(value, t.get_ref<const std::string&>()); });
}

using Work = std::vector<std::tuple<const Value*, const Value*, std::string>>;

// The keywords of one schema object that look at the value itself; sub-values go onto `work`.
std::optional<std::string> check_one(const Value& schema, const Value& value, const std::string& at, Work& work) {
  // The type comes first, so a value of the wrong type is reported as that and not by a later
  // keyword. A schema without `type` goes straight on to the others.
  if (schema.contains("type") && !type_matches(schema["type"], value))
    return at + ": expected type " + schema["type"].dump();
  if (schema.contains("enum")) {
    const Value& options = schema["enum"];
    if (std::find(options.begin(), options.end(), value) == options.end()) return at + ": not one of " + options.dump();
  }
  // Bounds apply to numbers alone, so a null allowed by ["integer", "null"] passes by them
  // untouched.
  if (value.is_number()) {
    double x = value.get<double>();
    if (schema.contains("minimum") && x < schema["minimum"].get<double>()) return at + ": below the minimum";
    if (schema.contains("exclusiveMinimum") && x <= schema["exclusiveMinimum"].get<double>())
      return at + ": not above the exclusive minimum";
    if (schema.contains("maximum") && x > schema["maximum"].get<double>()) return at + ": above the maximum";
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (schema.contains("maxLength") && text.size() > schema["maxLength"].get<std::size_t>())
      return at + ": longer than the maximum length";
    // The patterns are the catalogue's own, never outside input.
    if (schema.contains("pattern") && !std::regex_search(text, std::regex(schema["pattern"].get<std::string>())))
      return at + ": does not match the pattern";
  }
  if (schema.contains("anyOf")) {
    const Value& alts = schema["anyOf"];
    // Each alternative is checked in full by a nested call to `check`. Its message is dropped, so
    // the report names the value that holds the choice, not the place inside it that failed.
    if (std::none_of(alts.begin(), alts.end(), [&](const Value& alt) { return !check(alt, value); }))
      return at + ": matches none of the alternatives";
  }
  if (value.is_array() && schema.contains("items")) {
    for (std::size_t i = 0; i < value.size(); ++i) work.emplace_back(&schema["items"], &value[i], pointer_join(at, std::to_string(i)));
  }
  // The remaining keywords concern objects only.
  if (!value.is_object()) return std::nullopt;
  for (const Value& name : schema.value("required", Value::array()))
    if (!value.contains(name.get<std::string>())) return at + ": lacks the required member " + name.dump();
  const Value* props = schema.contains("properties") ? &schema["properties"] : nullptr;
  const Value* extra = schema.contains("additionalProperties") ? &schema["additionalProperties"] : nullptr;
  for (const auto& [key, member] : value.items()) {
    // A declared member is checked by its own schema. Any other is refused when
    // `additionalProperties` is false, checked by it when it is an object, and accepted unseen
    // when it is true or absent.
    if (props && props->contains(key)) work.emplace_back(&(*props)[key], &member, pointer_join(at, key));
    else if (extra && extra->is_boolean() && !extra->get<bool>()) return at + ": member \"" + key + "\" is not allowed";
    else if (extra && extra->is_object()) work.emplace_back(extra, &member, pointer_join(at, key));
  }
  return std::nullopt;
}

}  // namespace

// The first mismatch means the first in stack order. For {"n":0,"k":"abc"} with both members
// wrong, n is pushed before k, so k is popped and reported first. Faults of the object itself,
// such as a missing member, come before those of its members.
std::optional<std::string> check(const json::Value& schema, const json::Value& value) {
  Work work{{&schema, &value, ""}};
  while (!work.empty()) {
    auto [s, v, at] = std::move(work.back());
    work.pop_back();
    if (auto problem = check_one(*s, *v, at, work)) return problem;
  }
  return std::nullopt;
}

}  // namespace pelm::agent::specs
