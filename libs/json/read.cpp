/*
 * Parses JSON text into a Value and picks typed members out of the result. read runs nlohmann's
 * SAX parser over a StrictBuilder, whose callbacks put each value into the innermost open
 * container; a callback that returns false ends the parse, and its message becomes the Error.
 * While parsing, the builder holds raw pointers into its own root, so it must not be moved or
 * copied. The typed getters go through get and answer absent or null for a missing key, a wrong
 * type or a non-object.
 */
#include "json/read.h"

#include <utility>
#include <vector>

namespace pelm::json {
namespace {

// Builds the document as nlohmann's own DOM reader does, refusing duplicate members and deep
// nesting on the way. nlohmann's parser keeps its own explicit stack, so nothing recurses.
class StrictBuilder {
 public:
  explicit StrictBuilder(size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return put(nullptr); }
  bool boolean(bool b) { return put(b); }
  bool number_integer(Value::number_integer_t n) { return put(n); }
  bool number_unsigned(Value::number_unsigned_t n) { return put(n); }
  bool number_float(Value::number_float_t n, const Value::string_t&) { return put(n); }
  bool string(Value::string_t& s) { return put(std::move(s)); }
  bool binary(Value::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(size_t) { return open(Value::object()); }
  bool start_array(size_t) { return open(Value::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Value::string_t& k) {
    // Adds the member with a null value and remembers its place in slot_, which the next value
    // callback fills. For {"a":1,"a":2} the second emplace finds "a" present, so fresh is false
    // and the parse stops.
    auto& members = stack_.back()->get_ref<Value::object_t&>();
    auto [it, fresh] = members.emplace(k, nullptr);
    if (!fresh) return fail("duplicate member " + quoted(k));
    slot_ = &it->second;
    return true;
  }

  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Cuts nlohmann's tag off the front: "[json.exception.parse_error.101] parse error ..."
    // becomes "parse error ...".
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != what.npos)
      what.remove_prefix(close + 2);
    return fail(std::string(what));
  }

  Value& root() { return root_; }
  std::string& error() { return error_; }

 private:
  static std::string quoted(std::string_view k) {
    std::string out = "\"";
    out.append(k.substr(0, 100));
    out += k.size() > 100 ? "…\"" : "\"";
    return out;
  }

  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  template <class T>
  Value* place(T&& v) {
    // A value goes to the root, to the end of the open array, or into the slot of the last key,
    // and its address is returned so that open can push it. Those addresses stay valid because
    // only the innermost container grows: a parent's storage cannot reallocate while its child is
    // on the stack.
    if (stack_.empty()) {
      root_ = Value(std::forward<T>(v));
      return &root_;
    }
    Value& top = *stack_.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Value::array_t&>();
      items.emplace_back(std::forward<T>(v));
      return &items.back();
    }
    *slot_ = Value(std::forward<T>(v));
    return slot_;
  }

  template <class T>
  bool put(T&& v) {
    place(std::forward<T>(v));
    return true;
  }

  bool open(Value&& v) {
    // The size counts the levels already open. With a limit of 3 the third bracket sees 2 and
    // opens, the fourth sees 3 and fails; a limit of 0 admits scalars only.
    if (stack_.size() >= max_depth_)
      return fail("nesting deeper than " + std::to_string(max_depth_) + " levels");
    stack_.push_back(place(std::move(v)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  size_t max_depth_;
  Value root_;
  std::vector<Value*> stack_;
  Value* slot_ = nullptr;
  std::string error_;
};

}  // namespace

std::expected<Value, Error> read(std::string_view text, size_t max_depth) {
  StrictBuilder builder(max_depth);
  bool ok = false;
  // Syntax errors arrive through parse_error; the catch is for what is thrown on the way, such as
  // a failed allocation.
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                          /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& e) {
    return std::unexpected(Error{e.what()});
  }
  if (!ok) {
    std::string message = std::move(builder.error());
    if (message.empty()) message = "the text is not a JSON document";
    return std::unexpected(Error{std::move(message)});
  }
  return std::move(builder.root());
}

// Searches member by member, so the cost grows with the object. The pointer, like the string views
// built on it, points into obj and is good only while obj lives unchanged.
const Value* get(const Value& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto& members = obj.get_ref<const Value::object_t&>();
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

std::optional<std::string_view> as_string(const Value& v) {
  if (!v.is_string()) return std::nullopt;
  return std::string_view(v.get_ref<const std::string&>());
}

std::optional<uint64_t> as_u64(const Value& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<uint64_t>();
}

std::optional<std::string_view> get_string(const Value& obj, std::string_view key) {
  const Value* v = get(obj, key);
  return v ? as_string(*v) : std::nullopt;
}

std::optional<bool> get_bool(const Value& obj, std::string_view key) {
  const Value* v = get(obj, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<uint64_t> get_u64(const Value& obj, std::string_view key) {
  const Value* v = get(obj, key);
  return v ? as_u64(*v) : std::nullopt;
}

std::optional<int64_t> get_i64(const Value& obj, std::string_view key) {
  const Value* v = get(obj, key);
  if (!v) return std::nullopt;
  // is_number_integer is true for unsigned values too, so this test comes first; otherwise
  // 18446744073709551615 would be converted to int64_t and come out as -1.
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    if (u > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(u);
  }
  if (v->is_number_integer()) return v->get<int64_t>();
  return std::nullopt;
}

std::optional<double> get_f64(const Value& obj, std::string_view key) {
  const Value* v = get(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

const Value* get_object(const Value& obj, std::string_view key) {
  const Value* v = get(obj, key);
  return v && v->is_object() ? v : nullptr;
}

const Value* get_array(const Value& obj, std::string_view key) {
  const Value* v = get(obj, key);
  return v && v->is_array() ? v : nullptr;
}

}  // namespace pelm::json
