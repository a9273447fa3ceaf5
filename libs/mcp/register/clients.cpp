/*
 * Builds the server entry a client expects, finds, adds or removes it in the client's settings
 * file, and composes the matching claude command lines. The two writing functions do not touch the
 * file themselves: each hands edit_file_or_delete one callback that edits the text and another
 * that makes the same change on the parsed value, and the two must agree. file_status only reads,
 * comparing the entry found with the one that register_server would write. Command lines are kept
 * as argument lists, and shell_line quotes them for display.
 */
#include "mcp/register/clients.h"

#include <cstdlib>

#include "json/equal.h"
#include "mcp/install/support.h"
#include "mcp/internal/text.h"

namespace pelm::mcp::reg {

namespace {

// The lossy form serves the message only; the entry itself is never written with replaced bytes.
RegisterError unwritable(const std::string& raw, ClientApp client) {
  return RegisterError{RegisterError::Kind::Unwritable, {}, {}, {},
                       "the path " + internal::lossy_utf8(raw) + " is not valid UTF-8, so it cannot be written into " +
                           client_label(client) + "'s settings"};
}

// A successful set always has a text to give, so it is wrapped in an optional. An empty optional
// is what remove uses for nothing found.
EditResult from_set(std::expected<std::string, jsonc::Error> r, bool existed) {
  EditResult out{{}, existed};
  if (r) out.text = std::optional(std::move(*r));
  else out.text = std::unexpected(r.error());
  return out;
}

}  // namespace

std::string client_label(ClientApp client) {
  switch (client) {
    case ClientApp::ClaudeCode: return "Claude Code";
    case ClientApp::Cursor: return "Cursor";
    case ClientApp::Zed: return "Zed";
  }
  return {};
}

std::string servers_key(ClientApp client) { return client == ClientApp::Zed ? "context_servers" : "mcpServers"; }

Launch Launch::bridge(std::string name, fs::path executable) {
  return Launch{std::move(name), std::move(executable), {"mcp-bridge"}};
}

std::optional<fs::path> home_dir() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset: joined to an empty path, .claude.json would be relative to the
  // current directory.
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return fs::path(home);
}

fs::path config_path(ClientApp client, const fs::path& home) {
  switch (client) {
    case ClientApp::ClaudeCode: return home / ".claude.json";
    case ClientApp::Cursor: return home / ".cursor" / "mcp.json";
    case ClientApp::Zed: return home / ".config" / "zed" / "settings.json";
  }
  return home;
}

// Every string is checked before it goes in, arguments included, since they may carry a path's raw
// bytes. The first invalid one ends the call with an error naming it.
std::expected<json::Value, RegisterError> entry(ClientApp client, const Launch& launch) {
  if (!internal::valid_utf8(launch.command.native())) return std::unexpected(unwritable(launch.command.native(), client));
  json::Value args = json::Value::array();
  for (const std::string& a : launch.args) {
    if (!internal::valid_utf8(a)) return std::unexpected(unwritable(a, client));
    args.push_back(a);
  }
  json::Value out = json::Value::object();
  if (client == ClientApp::ClaudeCode) out["type"] = "stdio";
  out["command"] = launch.command.native();
  out["args"] = std::move(args);
  return out;
}

// Only an empty "env" object is forgiven, and only if the wanted entry has none. One with
// variables in it makes the entries differ, as does any other extra or missing member.
bool same_entry(const json::Value& found, const json::Value& wanted) {
  if (found.is_object() && !wanted.contains("env")) {
    auto env = found.find("env");
    if (env != found.end() && env->is_object() && env->empty()) {
      // Works on a copy, since found belongs to the caller.
      json::Value without = found;
      without.erase("env");
      return json::equal(without, wanted);
    }
  }
  return json::equal(found, wanted);
}

std::expected<json::Value, jsonc::Error> parse_value(std::string_view text) {
  auto v = jsonc::get(text, {});
  if (!v) return std::unexpected(v.error());
  // An empty or comment-only text holds no value and counts as {}, in line with jsonc::set, which
  // starts a new object in such a text.
  return *v ? std::move(**v) : json::Value::object();
}

std::expected<FileStatus, RegisterError> file_status(ClientApp client, const fs::path& path, const Launch& launch) {
  // Comes before any file access, so a launch that cannot be written is an error even if the file
  // does not exist.
  auto wanted = entry(client, launch);
  if (!wanted) return std::unexpected(wanted.error());
  // Reading goes through the resolved path, while errors name the path the caller gave.
  auto real = resolve_links(path);
  if (!real) return std::unexpected(RegisterError{RegisterError::Kind::Io, path, real.error(), {}, {}});
  auto bytes = read_client_file(*real);
  if (!bytes) return std::unexpected(RegisterError{RegisterError::Kind::Io, path, bytes.error(), {}, {}});
  // No bytes means there is no file, which differs from a failed read.
  if (!*bytes) return FileStatus::Absent;
  if (!internal::valid_utf8(**bytes)) {
    return std::unexpected(RegisterError{RegisterError::Kind::Io, path,
                                         IoError::made(std::errc::illegal_byte_sequence, "not UTF-8"), {}, {}});
  }
  auto found = jsonc::get(**bytes, {servers_key(client), launch.name});
  if (!found) return std::unexpected(RegisterError{RegisterError::Kind::Parse, path, {}, found.error(), {}});
  // Also reached when the server list is something other than an object, such as a string. That
  // reads as Absent here, although register_server refuses to edit such a file.
  if (!*found) return FileStatus::Absent;
  return same_entry(**found, *wanted) ? FileStatus::Current : FileStatus::Differs;
}

std::expected<WriteReport, RegisterError> register_server(ClientApp client, const fs::path& path,
                                                          const Launch& launch, const fs::path& home) {
  auto wanted = entry(client, launch);
  if (!wanted) return std::unexpected(wanted.error());
  std::string key = servers_key(client);
  // Captures by reference; key, wanted and launch outlive the call to edit_file_or_delete below.
  Edit edit = [&](std::string_view text) {
    // Looked up before the set, since afterwards the entry would be found in any case.
    auto had = jsonc::get(text, {key, launch.name});
    if (!had) return EditResult{std::unexpected(had.error()), false};
    return from_set(jsonc::set(text, {key}, launch.name, *wanted), had->has_value());
  };
  // Repeats the edit on the parsed value. It gives nothing where the root or the server list is
  // not an object, the same cases in which jsonc::set fails.
  Expectation expect = [&](const json::Value& before) -> std::optional<json::Value> {
    json::Value v = before;
    if (!v.is_object()) return std::nullopt;
    // jsonc::set creates a missing server list, so the expected value needs one too.
    if (!v.contains(key)) v[key] = json::Value::object();
    if (!v[key].is_object()) return std::nullopt;
    // The entry is replaced whole, not merged: members a user added to the old one are dropped.
    v[key][launch.name] = *wanted;
    return v;
  };
  return edit_file_or_delete(path, edit, expect, EditOptions{.home = home});
}

std::expected<WriteReport, RegisterError> unregister_server(ClientApp client, const fs::path& path,
                                                            const std::string& name, const fs::path& home) {
  std::string key = servers_key(client);
  Edit edit = [&](std::string_view text) {
    auto r = jsonc::remove(text, {key}, name);
    // A missing entry is no error: remove then succeeds without a text, and the entry is reported
    // as not having existed.
    if (!r) return EditResult{std::unexpected(r.error()), false};
    bool removed = r->has_value();
    return EditResult{std::move(*r), removed};
  };
  Expectation expect = [&](const json::Value& before) -> std::optional<json::Value> {
    json::Value v = before;
    // With no such entry, or a list that is not an object, the value stays as it was, just as the
    // text does.
    if (v.is_object() && v.contains(key) && v[key].is_object()) v[key].erase(name);
    return v;
  };
  // What a file made by register_server holds once the entry is gone again.
  std::optional<std::string> deletion;
  // The contents do not matter, because the entry is removed again two lines below; "/" is merely
  // a path that passes the UTF-8 check.
  json::Value placeholder = entry(client, Launch::bridge(name, "/")).value_or(json::Value::object());
  // Replays register and unregister on an empty text instead of spelling out the result, so it
  // follows the editor's layout. For mcpServers it gives {\n  "mcpServers": {\n  }\n}\n. If either
  // step fails, no deletion text is passed.
  if (auto made = jsonc::set("", {key}, name, placeholder)) {
    if (auto emptied = jsonc::remove(*made, {key}, name); emptied && *emptied) deletion = **emptied;
  }
  return edit_file_or_delete(path, edit, expect, EditOptions{.home = home, .deletion_text = deletion});
}

namespace {

std::string scope_text(Scope scope) {
  switch (scope) {
    case Scope::User: return "user";
    case Scope::Local: return "local";
    case Scope::Project: return "project";
  }
  return "user";
}

// A list of permitted characters, so that anything unlisted, such as a space, $, * or a non-ASCII
// byte, leads to quotes. The empty string needs them too, or the argument would vanish from the
// line.
bool is_safe(const std::string& a) {
  if (a.empty()) return false;
  for (char c : a) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("-./:=@_").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

std::string quote(const std::string& a) {
  if (is_safe(a)) return a;
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
  // escaped one and reopens: it's becomes 'it'\''s'.
  for (char c : a) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::vector<std::string> claude_code_add_args(const Launch& launch, Scope scope) {
  // The -- ends claude's own options, so that launch arguments such as --socket go to the server's
  // command.
  std::vector<std::string> out = {"claude", "mcp", "add", "--scope", scope_text(scope), launch.name, "--",
                                  internal::lossy_utf8(launch.command.native())};
  for (const auto& a : launch.args) out.push_back(a);
  return out;
}

std::vector<std::string> claude_code_add_args(const Endpoint& endpoint, Scope scope) {
  // The header is one argument although it contains a space. Do not pass this list to shell_line
  // for display, as the token would be printed; claude_code_add_line exists for that.
  return {"claude", "mcp", "add", "--transport", "http", "--scope", scope_text(scope), endpoint.name,
          endpoint.url, "--header", "Authorization: " + endpoint.authorization()};
}

std::string claude_code_add_line(const Endpoint& endpoint, Scope scope, const fs::path& token_file) {
  std::vector<std::string> args = {"claude", "mcp", "add", "--transport", "http", "--scope", scope_text(scope),
                                   endpoint.name, endpoint.url, "--header"};
  // Double quotes, so that the shell runs the substitution: the token is read from its file.
  std::string file = quote(internal::lossy_utf8(token_file.native()));
  // Appended by hand because quote would use single quotes and the shell would not run the
  // substitution. Quoting starts afresh inside $(...), so a path in single quotes works there even
  // within the double quotes.
  return shell_line(args) + " \"Authorization: Bearer $(cat " + file + ")\"";
}

std::string shell_line(const std::vector<std::string>& args) {
  std::string out;
  // quote never returns an empty string, so out is empty only before the first argument and no
  // separator is lost.
  for (const auto& a : args) out += (out.empty() ? "" : " ") + quote(a);
  return out;
}

}  // namespace pelm::mcp::reg
