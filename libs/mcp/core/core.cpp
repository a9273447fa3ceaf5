/*
 * Builds the JSON values, labels and messages an MCP server answers with, asking the tool host for
 * its identity, instructions and tools each time they are needed. negotiate settles a session's
 * version; carried in a Proto, that version decides in tools_list and refused which members a
 * client is sent. Results for a stateless context also pass through complete, which stamps them
 * with the server's identity. Malformed requests come back from negotiate and prepare_call as
 * RpcFailure values, while a tool's own failure becomes an ordinary result with isError set.
 */
#include "mcp/core/core.h"

#include <cstdint>
#include <vector>

#include "base/entropy.h"
#include "json/write.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {

namespace api = agent::api;

Proto Proto::legacy(std::string session, std::string version) {
  return Proto{false, std::move(session), std::move(version)};
}

Proto Proto::stateless() { return Proto{true, {}, std::string(rpc::STATELESS_VERSION)}; }

std::string random_hex(size_t n) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::vector<uint8_t> bytes(n);
  // In pieces of at most 256 bytes, as the entropy source hands them out.
  for (size_t at = 0; at < n; at += 256) {
    // The last piece is whatever is left: 300 bytes are drawn as 256 and then 44. With n at 0 the
    // loop never runs and the result is empty.
    size_t len = n - at < 256 ? n - at : 256;
    base::fill_random(std::span<uint8_t>(bytes.data() + at, len));
  }
  std::string out;
  out.reserve(2 * n);
  for (uint8_t b : bytes) {
    out.push_back(HEX[b >> 4]);
    out.push_back(HEX[b & 15]);
  }
  return out;
}

namespace {

// The byte length of the first `limit` scalar values of valid UTF-8 text.
size_t prefix_of_scalars(std::string_view text, size_t limit) {
  size_t at = 0;
  for (size_t count = 0; at < text.size() && count < limit; ++count) {
    // Steps over a lead byte, then over its continuation bytes (10xxxxxx), so a cut never lands
    // inside a character. For "éa" with limit 1, `at` goes to 1, then 2, and 2 is returned.
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

}  // namespace

std::optional<std::string> client_name(const json::Value* client_info) {
  // The pointer may be null, so an absent member can be passed on as it is. An empty string still
  // counts as a name and comes back empty, not absent.
  if (client_info == nullptr || !client_info->is_object()) return std::nullopt;
  auto name = client_info->find("name");
  if (name == client_info->end() || !name->is_string()) return std::nullopt;
  const auto& text = name->get_ref<const std::string&>();
  return text.substr(0, prefix_of_scalars(text, 64));
}

std::string session_client(const std::optional<std::string>& client, std::string_view session) {
  std::string out = client ? *client : "mcp";
  out += '#';
  out += session;
  return out;
}

std::string busy_message(size_t n, std::string_view scope) {
  return "busy: " + std::to_string(n) + " calls are already running in this " + std::string(scope) +
         "; wait for one to finish and try again";
}

json::Value tool_result(const api::ToolOutput& output, std::string_view version) {
  json::Value content = json::Value::array();
  bool has_text = false;
  for (const api::Content& part : output.content) {
    has_text = has_text || std::holds_alternative<api::TextContent>(part);
    content.push_back(api::to_json(part));
  }
  // Done for every version: a session too old for structuredContent would otherwise receive
  // nothing of the structured value. An image beside a structured value does not count as text, so
  // the copy is still added.
  if (!has_text && output.structured) {
    json::Value text = json::Value::object();
    text["type"] = "text";
    text["text"] = json::write(*output.structured);
    content.push_back(std::move(text));
  }
  json::Value out = json::Value::object();
  out["content"] = std::move(content);
  out["isError"] = output.is_error;
  // Versions are year-month-day with fixed widths, so comparing them as text compares the dates:
  // "2025-03-26" sorts below the threshold, "2025-11-25" above it.
  if (version >= std::string_view("2025-06-18") && output.structured) {
    out["structuredContent"] = *output.structured;
  }
  return out;
}

api::ToolOutput error_output(const api::ToolError& error, std::string_view tool) {
  if (error.kind == api::ErrorKind::UnknownTool) {
    return api::ToolOutput::error("Unknown tool: " + std::string(tool));
  }
  return api::ToolOutput::error(std::string(api::name(error.kind)) + ": " + error.message);
}

std::string timeout_message(std::string_view tool, std::chrono::seconds limit) {
  return "timeout: no answer from the app for `" + std::string(tool) + "` within " +
         std::to_string(limit.count()) +
         " s; it may still complete in the app, so read the document before retrying";
}

// Sessions is only declared at this point. A shared_ptr can hold such an incomplete type because
// its deleter is bound where the object is created.
std::shared_ptr<Core::Sessions> make_sessions();

// `host` must not be null: server_info, tools_list and others dereference it without a check.
Core::Core(std::shared_ptr<api::ToolHost> host, std::string token, Limits limits)
    : token_(std::move(token)),
      limits_(limits),
      host_(std::move(host)),
      sessions_(make_sessions()) {}

json::Value Core::server_info() const {
  api::ServerInfo info = host_->server_info();
  json::Value out = json::Value::object();
  out["name"] = "Vyx Design";
  out["title"] = info.title;
  out["version"] = info.version;
  return out;
}

json::Value Core::capabilities() {
  json::Value tools = json::Value::object();
  tools["listChanged"] = false;
  json::Value out = json::Value::object();
  out["tools"] = std::move(tools);
  return out;
}

std::expected<Negotiated, RpcFailure> Core::negotiate(const json::Value& params) const {
  auto asked = params.find("protocolVersion");
  if (asked == params.end() || !asked->is_string()) {
    return std::unexpected(RpcFailure{rpc::INVALID_PARAMS, "`protocolVersion` must be a string"});
  }
  const auto& text = asked->get_ref<const std::string&>();
  // An unknown version is no failure; the client is offered the first session version instead and
  // can decide whether to go on. "2026-07-28" takes this path too, as it is not a session version.
  std::string version = rpc::is_session_version(text) ? text : std::string(rpc::SESSION_VERSIONS[0]);
  json::Value result = json::Value::object();
  result["protocolVersion"] = version;
  result["capabilities"] = capabilities();
  result["serverInfo"] = server_info();
  if (std::string instructions = host_->instructions(); !instructions.empty()) {
    result["instructions"] = std::move(instructions);
  }
  return Negotiated{std::move(version), std::move(result)};
}

json::Value Core::complete(json::Value result) const {
  result["resultType"] = "complete";
  json::Value meta = json::Value::object();
  meta["io.modelcontextprotocol/serverInfo"] = server_info();
  // Replaces a `_meta` already in the result as a whole, without merging, so anything a caller put
  // there is lost.
  result["_meta"] = std::move(meta);
  return result;
}

json::Value Core::discover() const {
  json::Value out = json::Value::object();
  out["supportedVersions"] = rpc::supported_versions_json();
  out["capabilities"] = capabilities();
  out["ttlMs"] = 300000;
  out["cacheScope"] = "private";
  if (std::string instructions = host_->instructions(); !instructions.empty()) {
    out["instructions"] = std::move(instructions);
  }
  return complete(std::move(out));
}

json::Value Core::tools_list(const Proto& proto) const {
  json::Value tools = json::Value::array();
  bool with_output = proto.version >= std::string_view("2025-06-18");
  for (const api::ToolSpec& spec : host_->tools()) {
    json::Value tool = api::to_json(spec);
    // Erases from the JSON made for this answer, so the host's spec keeps its schema for newer
    // clients.
    if (!with_output) tool.erase("outputSchema");
    tools.push_back(std::move(tool));
  }
  json::Value out = json::Value::object();
  out["tools"] = std::move(tools);
  // Sessions get the bare list; the caching members and the completion are for stateless answers
  // only.
  if (!proto.modern) return out;
  out["ttlMs"] = 300000;
  out["cacheScope"] = "private";
  return complete(std::move(out));
}

std::expected<api::ToolCall, RpcFailure> Core::prepare_call(const json::Value& params,
                                                           std::optional<std::string> client) const {
  auto name = params.find("name");
  if (name == params.end() || !name->is_string()) {
    return std::unexpected(RpcFailure{rpc::INVALID_PARAMS, "`name` must be a string"});
  }
  json::Value arguments = json::Value::object();
  // Missing and null arguments both become an empty object, so the host is handed an object
  // whichever way the client left them out.
  if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
    if (!a->is_object()) {
      return std::unexpected(RpcFailure{rpc::INVALID_PARAMS, "`arguments` must be an object"});
    }
    arguments = *a;
  }
  const auto& tool = name->get_ref<const std::string&>();
  bool known = false;
  // The match is exact, including case. If the host still reports UnknownTool when the call runs,
  // error_output turns that into a tool result, not an RpcFailure.
  for (const api::ToolSpec& spec : host_->tools()) known = known || spec.name == tool;
  if (!known) return std::unexpected(RpcFailure{rpc::INVALID_PARAMS, "Unknown tool: " + tool});
  return api::ToolCall{tool, std::move(arguments), std::move(client)};
}

json::Value Core::refused(std::string_view message, const Proto& proto) const {
  json::Value out = tool_result(api::ToolOutput::error(message), proto.version);
  return proto.modern ? complete(std::move(out)) : out;
}

}  // namespace pelm::mcp
