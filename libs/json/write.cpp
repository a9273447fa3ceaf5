/*
 * Turns a Value into text, compact or indented, through nlohmann's serializer. The compact forms
 * all go through write_into, which appends to the caller's string.
 */
#include "json/write.h"

namespace pelm::json {

namespace {
constexpr auto REPLACE = Value::error_handler_t::replace;
}

std::string write(const Value& v) {
  std::string out;
  write_into(out, v);
  return out;
}

std::string write_indented(const Value& v) {
  try {
    return v.dump(2, ' ', false, REPLACE);
  } catch (...) {
    return "null";  // only an allocation failure gets here
  }
}

void write_into(std::string& out, const Value& v) {
  try {
    nlohmann::detail::serializer<Value> s(nlohmann::detail::output_adapter<char>(out), ' ', REPLACE);
    // The flags select no pretty printing and no ASCII escaping, so the indent of 0 has no effect.
    s.dump(v, false, false, 0);
  } catch (...) {
  }
}

void write_string_into(std::string& out, std::string_view text) {
  write_into(out, Value(std::string(text)));
}

}  // namespace pelm::json
