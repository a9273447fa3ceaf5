// The transport-independent MCP server: one `Core` per running endpoint, owning the tool host
// every tool is listed and called through and the endpoint's limits. This file holds what every
// transport shares: the server's identity and capabilities, version negotiation, discovery and
// completion of stateless results, tool listing, call preparation and the tool-result shape.
// Running a call on an endpoint's event loop is `run_call` (core/run_call.h).
//
//   auto core = std::make_shared<Core>(host, random_hex(32), Limits{});
//   auto negotiated = core->negotiate(params);      // {version, initialize result} or an error
//   json::Value list = core->tools_list(Proto::legacy(conn_name, "2025-11-25"));
//   auto call = core->prepare_call(params, session_client(client, conn_name));
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/api/tool_host.h"
#include "http/head.h"
#include "json/value.h"
#include "mcp/core/response.h"

namespace pelm::mcp {

// Limits of one endpoint, copied into its Core. Every count acts as at least one.
struct Limits {
  size_t max_message_bytes = 8388608;  // longest socket line or HTTP body
  size_t max_connections = 32;
  size_t max_calls = 16;  // calls in flight per HTTP session or socket connection
  size_t max_sessions = 64;
  size_t max_batch = 32;
  std::chrono::seconds call_timeout{300};
  std::chrono::nanoseconds header_timeout{std::chrono::seconds(10)};
  std::chrono::nanoseconds body_timeout{std::chrono::seconds(30)};
  std::chrono::seconds session_ttl{86400};
  std::chrono::nanoseconds keep_alive{std::chrono::seconds(15)};
};

// At least one, as every count limit is used.
inline size_t at_least_one(size_t n) { return n < 1 ? 1 : n; }

// The protocol context of a listing or a call: a session (its id and negotiated version) or a
// stateless request of "2026-07-28".
struct Proto {
  bool modern = false;
  std::string session;  // Legacy only
  std::string version;  // the session's version, or "2026-07-28"

  static Proto legacy(std::string session, std::string version);
  static Proto stateless();
};

// A JSON-RPC error to answer with the request's id.
struct RpcFailure {
  int64_t code = 0;
  std::string message;
  bool operator==(const RpcFailure&) const = default;
};

struct Negotiated {
  std::string version;  // one of the session versions
  json::Value result;   // the initialize result
};

// `n` bytes of the system's entropy as 2n lower-case hex digits.
std::string random_hex(size_t n);

// The `name` of a client-information value when it is a string, cut to 64 characters (Unicode
// scalar values); absent otherwise.
std::optional<std::string> client_name(const json::Value* client_info);

// "<client or mcp>#<session>": the label a host tells its callers apart by.
std::string session_client(const std::optional<std::string>& client, std::string_view session);

// "busy: <n> calls are already running in this <scope>; wait for one to finish and try again".
std::string busy_message(size_t n, std::string_view scope);

// The tool result of an output: `content` (a text holding the structured value's JSON is added
// when no text part exists), `isError`, then `structuredContent` for versions from "2025-06-18".
json::Value tool_result(const agent::api::ToolOutput& output, std::string_view version);

// The output a host error becomes: "Unknown tool: <name>", else "<kind>: <message>".
agent::api::ToolOutput error_output(const agent::api::ToolError& error, std::string_view tool);

// The text a call that outlived `call_timeout` answers.
std::string timeout_message(std::string_view tool, std::chrono::seconds limit);

class Task;

// One HTTP MCP session; its id is the key of the core's sessions map.
struct Session {
  std::optional<std::string> client;  // clientInfo.name, at most 64 characters
  std::string version;                // the negotiated session version
  std::chrono::steady_clock::time_point last_used;
  std::map<std::string, std::shared_ptr<Task>> calls;  // request key -> the call's task
};

// The session a request belongs to, as the lookup found it.
struct SessionRef {
  std::string id;
  std::string version;
};

// The monotonic clock the core reads; tests hand in their own.
using MonoClock = std::function<std::chrono::steady_clock::time_point()>;

class Core {
 public:
  Core(std::shared_ptr<agent::api::ToolHost> host, std::string token, Limits limits);

  const std::string& token() const { return token_; }
  const Limits& limits() const { return limits_; }
  agent::api::ToolHost& host() const { return *host_; }

  // {"name":"Vyx Design","title":<host's title>,"version":<host's version>}.
  json::Value server_info() const;
  // {"tools":{"listChanged":false}}.
  static json::Value capabilities();

  // "initialize": the chosen session version and the result, or -32602 when
  // `protocolVersion` is no string. Unknown versions choose "2025-11-25".
  std::expected<Negotiated, RpcFailure> negotiate(const json::Value& params) const;
  // The result of "server/discover", completed.
  json::Value discover() const;
  // Sets `resultType` "complete" and `_meta` with the server identity (replacing in place).
  json::Value complete(json::Value result) const;

  // The result of "tools/list" for the context; no `outputSchema` below "2025-06-18".
  json::Value tools_list(const Proto& proto) const;
  // Checks name and arguments and that the tool exists; failures are -32602.
  std::expected<agent::api::ToolCall, RpcFailure> prepare_call(
      const json::Value& params, std::optional<std::string> client) const;
  // The tool result of a refusal with `message`, completed for a stateless context.
  json::Value refused(std::string_view message, const Proto& proto) const;

  // ---- HTTP sessions (core/sessions.cpp) ----
  // The HTTP "initialize": negotiates, sweeps expired sessions, evicts the least recently used
  // beyond `max_sessions` (aborting its calls) and answers 200 with "mcp-session-id".
  Response initialize(const json::Value& id, const json::Value& params);
  // The session named by "mcp-session-id", refreshed; else the 400 or 404 answer.
  std::expected<SessionRef, Response> legacy_session(const http::Headers& headers);
  // "notifications/cancelled" aborts the named call; other notifications change nothing.
  void legacy_notification(const std::string& session, std::string_view method,
                           const json::Value& params);
  // An HTTP DELETE: ends the named session (aborting its calls) and answers 204.
  Response delete_session(const http::Headers& headers);

  // Session calls (core/session_calls.h): checks that the session exists and the key is not
  // in flight (sweeping finished calls); `busy` when max_calls are running.
  struct Admitted {
    bool busy = false;
    std::optional<std::string> client;
  };
  std::expected<Admitted, RpcFailure> admit_call(const std::string& session, const std::string& key);
  // Records a spawned call under its key, replacing a stale entry without aborting it.
  void record_call(const std::string& session, const std::string& key, std::shared_ptr<Task> task);
  // Removes the entry for `key` only while it still belongs to `task`.
  void forget_call(const std::string& session, const std::string& key, const Task* task);

  void set_clock(MonoClock clock);
  // A copy of a session without its calls, for inspection.
  std::optional<Session> find_session(const std::string& id) const;
  size_t session_count() const;

  struct Sessions;

 private:
  std::string token_;
  Limits limits_;
  std::shared_ptr<agent::api::ToolHost> host_;
  std::shared_ptr<Sessions> sessions_;
};

}  // namespace pelm::mcp
