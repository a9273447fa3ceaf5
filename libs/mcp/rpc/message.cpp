/*
 * Sorts parsed JSON values into requests, notifications and responses, and builds the envelopes
 * that answer them. classify looks up the id before its other member checks, so a later failure
 * can carry it to error, which names it in the answer. The functions keep no state between calls.
 */
#include "mcp/rpc/message.h"

#include <algorithm>

#include "json/write.h"

namespace pelm::mcp::rpc {

namespace {

bool is_id(const json::Value& v) { return v.is_string() || v.is_number_integer(); }

// An id of a wrong type, such as 1.5, is replaced by null, which error then leaves out of the
// answer.
std::unexpected<Malformed> malformed(std::string message, const json::Value* id) {
  return std::unexpected(
      Malformed{std::move(message), id != nullptr && is_id(*id) ? *id : json::Value(nullptr)});
}

}  // namespace

// The stateless version is not in this list, so it gives false here although
// supported_versions_json announces it.
bool is_session_version(std::string_view version) {
  return std::find(SESSION_VERSIONS.begin(), SESSION_VERSIONS.end(), version) !=
         SESSION_VERSIONS.end();
}

json::Value supported_versions_json() {
  json::Value out = json::Value::array();
  for (std::string_view v : SUPPORTED_VERSIONS) out.push_back(std::string(v));
  return out;
}

std::expected<Message, Malformed> classify(const json::Value& value) {
  if (!value.is_object()) return malformed("not a JSON-RPC message", nullptr);
  auto id_it = value.find("id");
  const json::Value* id = id_it != value.end() ? &*id_it : nullptr;
  auto version = value.find("jsonrpc");
  if (version == value.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0") {
    return malformed("`jsonrpc` must be \"2.0\"", id);
  }
  auto method = value.find("method");
  if (method == value.end()) {
    // Reached only without "method", so a message with both "method" and "result" is judged as a
    // request or notification.
    if (value.contains("result") || value.contains("error")) return Response{};
    return malformed("not a request, notification or response", id);
  }
  if (!method->is_string()) return malformed("`method` must be a string", id);
  json::Value params = json::Value::object();
  // A null "params" counts as missing and becomes {}; an array is refused.
  if (auto p = value.find("params"); p != value.end() && !p->is_null()) {
    if (!p->is_object()) return malformed("`params` must be an object", id);
    params = *p;
  }
  std::string name = method->get<std::string>();
  // {"jsonrpc":"2.0","method":"x"} is a notification, but with "id":null added the member is
  // present and the next check refuses it.
  if (id == nullptr) return Notification{std::move(name), std::move(params)};
  if (!is_id(*id)) return malformed("`id` must be a string or an integer", id);
  return Request{*id, std::move(name), std::move(params)};
}

json::Value error(const json::Value& id, int64_t code, std::string_view message,
                  std::optional<json::Value> data) {
  json::Value err = json::Value::object();
  err["code"] = code;
  err["message"] = std::string(message);
  if (data) err["data"] = std::move(*data);
  json::Value out = json::Value::object();
  out["jsonrpc"] = "2.0";
  out["error"] = std::move(err);
  if (!id.is_null()) out["id"] = id;
  return out;
}

json::Value result(const json::Value& id, json::Value result) {
  json::Value out = json::Value::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return out;
}

const json::Value* meta(const json::Value& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto m = params.find("_meta");
  if (m == params.end() || !m->is_object()) return nullptr;
  // The returned pointer leads into params, so it is valid only while that value lives unchanged.
  auto it = m->find(key);
  return it == m->end() ? nullptr : &*it;
}

std::string request_key(const json::Value& id) { return json::write(id); }

}  // namespace pelm::mcp::rpc
