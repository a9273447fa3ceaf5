/*
 * Turns messages into JSON values and back. Writing visits each part's variant and builds an
 * object tagged with "type"; reading checks that tag first and hands the object to the reader for
 * that kind, and a tool result sends its content items through the narrower result-part reader.
 * Readers stop at the first problem and return it as a `json::Error`, so a caller gets either a
 * whole message or an error. The functions keep no state between calls.
 */
#include "llm/chat/message_json.h"

#include <string>

namespace pelm::llm {
namespace {

using json::Value;
using Fail = std::unexpected<json::Error>;

// `std::unexpected` converts to an `std::expected` of any value type with this error type, so one
// helper serves all the readers.
Fail fail(std::string text) { return Fail(json::Error{std::move(text)}); }

Value image_json(const ImagePart& p) {
  return Value{{"type", "image"}, {"media_type", p.media_type}, {"data", std::string(p.data.text())}};
}

Value text_json(const TextPart& p) { return Value{{"type", "text"}, {"text", p.text}}; }

// An empty string is accepted; only a missing key or a value that is not a string fails. `what`
// names the enclosing thing in the error, as in: a tool use has no "id".
std::expected<std::string, json::Error> required_string(const Value& obj, std::string_view key,
                                                        std::string_view what) {
  const Value* v = json::get(obj, key);
  if (!v) return fail(std::string(what) + " has no \"" + std::string(key) + "\"");
  auto s = json::as_string(*v);
  if (!s) return fail(std::string(what) + " \"" + std::string(key) + "\" is not a string");
  return std::string(*s);
}

// Absent or null: none; a string: that; anything else fails.
std::expected<std::optional<std::string>, json::Error> optional_string(const Value& obj, std::string_view key,
                                                                       std::string_view what) {
  const Value* v = json::get(obj, key);
  if (!v || v->is_null()) return std::optional<std::string>();
  auto s = json::as_string(*v);
  if (!s) return fail(std::string(what) + " \"" + std::string(key) + "\" is not a string");
  return std::optional<std::string>(std::string(*s));
}

// Both part readers call this first, and the kind-specific readers rely on its object check
// instead of repeating it. The result is a view rather than a copy, so `v` has to outlive it.
std::expected<std::string_view, json::Error> type_of(const Value& v, std::string_view what) {
  if (!v.is_object()) return fail(std::string(what) + " is not an object");
  const Value* t = json::get(v, "type");
  if (!t) return fail(std::string(what) + " has no \"type\"");
  auto s = json::as_string(*t);
  if (!s) return fail(std::string(what) + " \"type\" is not a string");
  return *s;
}

std::expected<ImagePart, json::Error> image_from(const Value& v, std::string_view what) {
  auto media = required_string(v, "media_type", what);
  // An expected string cannot be returned as an expected `ImagePart`, so the error is wrapped
  // anew; the other readers do the same.
  if (!media) return Fail(media.error());
  auto data = required_string(v, "data", what);
  if (!data) return Fail(data.error());
  return ImagePart{std::move(*media), Base64::from(std::move(*data))};
}

std::expected<TextPart, json::Error> text_from(const Value& v, std::string_view what) {
  auto text = required_string(v, "text", what);
  if (!text) return Fail(text.error());
  return TextPart{std::move(*text)};
}

std::expected<Part, json::Error> tool_use_from(const Value& v) {
  auto id = required_string(v, "id", "a tool use");
  if (!id) return Fail(id.error());
  auto name = required_string(v, "name", "a tool use");
  if (!name) return Fail(name.error());
  // Only the presence of "input" is checked, not its type: a stored `[1,2]` comes back as that
  // array. Code that needs an object has to test for one itself.
  const Value* input = json::get(v, "input");
  if (!input) return fail("a tool use has no \"input\"");
  auto invalid = optional_string(v, "invalid_input", "a tool use");
  if (!invalid) return Fail(invalid.error());
  return ToolUse{std::move(*id), std::move(*name), *input, std::move(*invalid)};
}

std::expected<Part, json::Error> tool_result_from(const Value& v) {
  auto id = required_string(v, "tool_use_id", "a tool result");
  if (!id) return Fail(id.error());
  const Value* content = json::get(v, "content");
  if (!content) return fail("a tool result has no \"content\"");
  if (!content->is_array()) return fail("a tool result \"content\" is not an array");
  ToolResult r{.tool_use_id = std::move(*id)};
  r.content.reserve(content->size());
  for (const Value& item : *content) {
    // Items go through the result-part reader, not `part_from_json`, so a tool call or another
    // tool result nested in the content is rejected as an unknown type and the readers cannot
    // recurse without end.
    auto part = result_part_from_json(item);
    if (!part) return Fail(part.error());
    r.content.push_back(std::move(*part));
  }
  // A null "is_error" is treated like a missing one and leaves the default of false; other values
  // that are not booleans, such as "no", fail.
  if (const Value* e = json::get(v, "is_error"); e && !e->is_null()) {
    if (!e->is_boolean()) return fail("a tool result \"is_error\" is not true or false");
    r.is_error = e->get<bool>();
  }
  return r;
}

std::expected<Part, json::Error> thinking_from(const Value& v) {
  // "text" wins when both keys are present. When neither is, the choice falls back to "text", so
  // the error names the current key and not the older one.
  const char* key = json::get(v, "text") ? "text" : json::get(v, "thinking") ? "thinking" : "text";
  auto text = required_string(v, key, "a thinking part");
  if (!text) return Fail(text.error());
  auto signature = optional_string(v, "signature", "a thinking part");
  if (!signature) return Fail(signature.error());
  return ThinkingPart{std::move(*text), std::move(*signature)};
}

// `std::visit` needs an overload for each alternative of `Part`, so adding a kind without a writer
// here fails to compile. The reader has no such check: `part_from_json` must be extended by hand.
struct PartJson {
  Value operator()(const TextPart& p) const { return text_json(p); }
  Value operator()(const ImagePart& p) const { return image_json(p); }
  Value operator()(const ToolUse& u) const {
    Value v{{"type", "tool_use"}, {"id", u.id}, {"name", u.name}, {"input", u.input}};
    // The test is for presence, not for content: an empty `invalid_input` is still written as "",
    // which keeps it distinct from an absent one after reading back. The signature below follows
    // the same rule.
    if (u.invalid_input) v["invalid_input"] = *u.invalid_input;
    return v;
  }
  Value operator()(const ToolResult& r) const {
    Value content = Value::array();
    for (const ResultPart& p : r.content) content.push_back(to_json(p));
    return Value{{"type", "tool_result"}, {"tool_use_id", r.tool_use_id}, {"content", std::move(content)},
                 {"is_error", r.is_error}};
  }
  Value operator()(const ThinkingPart& t) const {
    Value v{{"type", "thinking"}, {"text", t.text}};
    if (t.signature) v["signature"] = *t.signature;
    return v;
  }
  Value operator()(const RedactedThinking& r) const { return Value{{"type", "redacted_thinking"}, {"data", r.data}}; }
};

}  // namespace

Value to_json(const ResultPart& p) {
  if (const auto* t = std::get_if<TextPart>(&p)) return text_json(*t);
  // This relies on `ResultPart` having just two alternatives. A third would still compile, but
  // `std::get` would throw when it met one.
  return image_json(std::get<ImagePart>(p));
}

Value to_json(const Part& p) { return std::visit(PartJson{}, p); }

Value to_json(const Message& m) {
  Value parts = Value::array();
  for (const Part& p : m.parts) parts.push_back(to_json(p));
  // Any role other than `User` is written as "assistant", so a new role needs a change both here
  // and in `message_from_json`.
  return Value{{"role", m.role == Role::User ? "user" : "assistant"}, {"parts", std::move(parts)}};
}

std::expected<ResultPart, json::Error> result_part_from_json(const Value& v) {
  auto type = type_of(v, "a result part");
  if (!type) return Fail(type.error());
  if (*type == "text") {
    auto t = text_from(v, "a text result part");
    if (!t) return Fail(t.error());
    return ResultPart(std::move(*t));
  }
  if (*type == "image") {
    auto i = image_from(v, "an image result part");
    if (!i) return Fail(i.error());
    return ResultPart(std::move(*i));
  }
  // At most 100 bytes of the unknown type are quoted, so a huge value in the input does not end up
  // whole in the error message.
  return fail("unknown result part type \"" + std::string(type->substr(0, 100)) + "\"");
}

std::expected<Part, json::Error> part_from_json(const Value& v) {
  auto type = type_of(v, "a part");
  if (!type) return Fail(type.error());
  if (*type == "text") {
    auto t = text_from(v, "a text part");
    if (!t) return Fail(t.error());
    return Part(std::move(*t));
  }
  if (*type == "image") {
    auto i = image_from(v, "an image part");
    if (!i) return Fail(i.error());
    return Part(std::move(*i));
  }
  if (*type == "tool_use") return tool_use_from(v);
  if (*type == "tool_result") return tool_result_from(v);
  if (*type == "thinking") return thinking_from(v);
  if (*type == "redacted_thinking") {
    auto data = required_string(v, "data", "a redacted thinking part");
    if (!data) return Fail(data.error());
    return Part(RedactedThinking{std::move(*data)});
  }
  return fail("unknown part type \"" + std::string(type->substr(0, 100)) + "\"");
}

std::expected<Message, json::Error> message_from_json(const Value& v) {
  if (!v.is_object()) return fail("a message is not an object");
  auto role = required_string(v, "role", "a message");
  if (!role) return Fail(role.error());
  Message m;
  // The comparison is exact, so "User" is refused just as "system" is.
  if (*role == "user") m.role = Role::User;
  else if (*role == "assistant") m.role = Role::Assistant;
  else return fail("unknown message role \"" + role->substr(0, 100) + "\"");
  const Value* parts = json::get(v, "parts");
  if (!parts) return fail("a message has no \"parts\"");
  if (!parts->is_array()) return fail("a message \"parts\" is not an array");
  m.parts.reserve(parts->size());
  // Parts keep their order in the array, and one unreadable part fails the whole message instead
  // of being skipped.
  for (const Value& item : *parts) {
    auto part = part_from_json(item);
    if (!part) return Fail(part.error());
    m.parts.push_back(std::move(*part));
  }
  return m;
}

// Syntax errors from the strict reader and shape errors from `message_from_json` reach the caller
// as the same error type.
std::expected<Message, json::Error> read_message(std::string_view text) {
  auto v = json::read(text);
  if (!v) return Fail(v.error());
  return message_from_json(*v);
}

}  // namespace pelm::llm
