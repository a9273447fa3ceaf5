/*
 * Feeds a text to the nlohmann SAX parser and keeps only the first value it reports. A handler
 * records that value's kind and, for a string, its decoded content. Syntax errors take precedence
 * over a wrong kind, because the kind is examined only after the whole text has parsed.
 */
#include "editor/project/internal/json_string.h"

#include <nlohmann/json.hpp>

namespace pelm::editor::project::internal {
namespace {

using json = nlohmann::json;

// Takes the first value only; anything but a string at the top is reported by its kind.
struct NameSax final : nlohmann::json_sax<json> {
  std::string value;
  std::string found;
  bool is_string = false;
  std::string error;

  // The first event fixes the kind: for [1,"a"] it stays "an array" whatever follows. Returning
  // true keeps the parser going, so a later syntax error is still found.
  bool top(const char* kind) {
    if (found.empty()) found = kind;
    return true;
  }
  bool null() override { return top("null"); }
  bool boolean(bool) override { return top("a boolean"); }
  bool number_integer(number_integer_t) override { return top("a number"); }
  bool number_unsigned(number_unsigned_t) override { return top("a number"); }
  bool number_float(number_float_t, const string_t&) override { return top("a number"); }
  // Strings inside an array or object arrive here too, so only one that comes first is taken.
  bool string(string_t& s) override {
    if (found.empty()) {
      found = "a string";
      is_string = true;
      value = std::move(s);
    }
    return true;
  }
  bool binary(binary_t&) override { return top("binary data"); }
  bool start_object(std::size_t) override { return top("an object"); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return top("an array"); }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // Returning false ends the parse and makes sax_parse return false.
    error = json_reason(ex.what());
    return false;
  }
};

}  // namespace

std::string json_reason(const char* what) {
  std::string_view w(what);
  if (w.starts_with("[json.exception.")) {
    const size_t close = w.find("] ");
    if (close != std::string_view::npos) w.remove_prefix(close + 2);
  }
  return std::string(w);
}

std::expected<std::string, std::string> read_json_string(std::string_view text) {
  NameSax sax;
  // The last argument is strict mode, which makes anything but white space after the value an
  // error.
  const bool ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  if (!ok) return std::unexpected(sax.error.empty() ? std::string("not JSON") : sax.error);
  if (!sax.is_string) return std::unexpected("expected a string, found " + sax.found);
  return std::move(sax.value);
}

}  // namespace pelm::editor::project::internal
