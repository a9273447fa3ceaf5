// The strict JSON reader for text from outside (files, network, child processes), and the typed
// member readers the wire formats use everywhere.
//
// Stricter than nlohmann's own parser in three ways: a member given twice in one object fails
// (nlohmann keeps the last), nesting deeper than a limit fails (512 levels unless told
// otherwise), and no exception ever leaves. Like it, text after the document fails, invalid
// UTF-8 in a string fails, and numbers keep their kind: a non-negative integer reads as
// `number_unsigned`, a negative one as `number_integer`, anything with a fraction or exponent
// (or too large for 64 bits) as `number_float`. Member order is the order of the text.
//
//   auto v = pelm::json::read(R"({"a": 1, "b": [true]})");
//   if (!v) show(v.error().message);          // "duplicate member \"a\" at byte 9", ...
//   std::optional<uint64_t> a = pelm::json::get_u64(*v, "a");      // 1
//   const pelm::json::Value* b = pelm::json::get_array(*v, "b");   // the array, or null
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace pelm::json {

inline constexpr size_t DEFAULT_MAX_DEPTH = 512;

// Why a text did not read; `message` is a sentence fragment such as
// "nesting deeper than 512 levels at byte 513".
struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// Reads one JSON document. Arrays and objects nested more than `max_depth` levels fail (a
// document of depth exactly `max_depth` reads). Never recurses, so any depth of input is safe on
// a small stack.
std::expected<Value, Error> read(std::string_view text, size_t max_depth = DEFAULT_MAX_DEPTH);

// Typed member readers: the member `key` of `obj` when `obj` is an object holding it with that
// type, else absent. `get_u64` takes only non-negative integers; `get_i64` any integer that fits;
// `get_f64` any number.
const Value* get(const Value& obj, std::string_view key);
std::optional<std::string_view> get_string(const Value& obj, std::string_view key);
std::optional<bool> get_bool(const Value& obj, std::string_view key);
std::optional<uint64_t> get_u64(const Value& obj, std::string_view key);
std::optional<int64_t> get_i64(const Value& obj, std::string_view key);
std::optional<double> get_f64(const Value& obj, std::string_view key);
const Value* get_object(const Value& obj, std::string_view key);
const Value* get_array(const Value& obj, std::string_view key);

// The same checks on a value itself.
std::optional<std::string_view> as_string(const Value& v);
std::optional<uint64_t> as_u64(const Value& v);

}  // namespace pelm::json
