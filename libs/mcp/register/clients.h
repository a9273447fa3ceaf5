// Registering this application as an MCP server in the settings files of Claude Code, Cursor and
// Zed: the entry each client wants, whether it is there and current, adding and removing it
// (through the safe edits of safe_edit.h), and the `claude mcp add` command line a user can run.
//
//   Launch me = Launch::bridge("vyx", "/usr/bin/pelm");            // pelm mcp-bridge
//   fs::path file = config_path(ClientApp::Cursor, *home_dir());  // ~/.cursor/mcp.json
//   auto report = register_server(ClientApp::Cursor, file, me, *home_dir());
//   FileStatus now = file_status(ClientApp::Cursor, file, me).value();   // Current
//   std::string line = shell_line(claude_code_add_args(me, Scope::User));
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "mcp/register/safe_edit.h"

namespace pelm::mcp::reg {

enum class ClientApp { ClaudeCode, Cursor, Zed };

// "Claude Code", "Cursor", "Zed".
std::string client_label(ClientApp client);
// The server list's key: "mcpServers", or "context_servers" for Zed.
std::string servers_key(ClientApp client);

// A server started as a command (stdio).
struct Launch {
  std::string name;
  fs::path command;
  std::vector<std::string> args;  // may hold a path's raw bytes ("--socket" PATH)

  // `name`, the executable, and the single argument "mcp-bridge".
  static Launch bridge(std::string name, fs::path executable);
};

// A server reached over HTTP with a bearer token.
struct Endpoint {
  std::string name;
  std::string url;
  std::string token;
  std::string authorization() const { return "Bearer " + token; }
};

enum class FileStatus { Absent, Current, Differs };
enum class Scope { User, Local, Project };

std::optional<fs::path> home_dir();
fs::path config_path(ClientApp client, const fs::path& home);

// The entry written under the server list: "type" ("stdio", Claude Code only), "command",
// "args". Paths that are not UTF-8 cannot be written into a text file faithfully and are refused.
std::expected<json::Value, RegisterError> entry(ClientApp client, const Launch& launch);
// Whether an entry found counts as the wanted one (an added empty "env" aside).
bool same_entry(const json::Value& found, const json::Value& wanted);

std::expected<FileStatus, RegisterError> file_status(ClientApp client, const fs::path& path, const Launch& launch);
std::expected<WriteReport, RegisterError> register_server(ClientApp client, const fs::path& path,
                                                          const Launch& launch, const fs::path& home);
std::expected<WriteReport, RegisterError> unregister_server(ClientApp client, const fs::path& path,
                                                            const std::string& name, const fs::path& home);
std::expected<json::Value, jsonc::Error> parse_value(std::string_view text);

// The arguments of `claude mcp add` for a launch (to run without a shell).
std::vector<std::string> claude_code_add_args(const Launch& launch, Scope scope);
// For an endpoint: the bearer token goes in as an argument, for running `claude` directly.
std::vector<std::string> claude_code_add_args(const Endpoint& endpoint, Scope scope);
// The line shown to people for an endpoint: the shell reads the token from its file, so the
// token never stands in the text, the shell's history or the process list.
std::string claude_code_add_line(const Endpoint& endpoint, Scope scope, const fs::path& token_file);

// One shell command line: safe arguments as they are, others in single quotes.
std::string shell_line(const std::vector<std::string>& args);

}  // namespace pelm::mcp::reg
