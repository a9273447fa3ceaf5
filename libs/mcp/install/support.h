// The file-system side of the MCP endpoints: the support folder and the socket path in it,
// making a folder private to this user and checking that it is, vetting a socket file before a
// client connects, owner-only files written whole through a private temporary sibling, the HTTP
// endpoint's bearer token ("mcp-token") and its endpoint file ("mcp-endpoint.json").
// Synchronous work on the caller's thread; every failure is an `IoError`; nothing is logged.
//
//   auto dir = default_support_dir();                     // $XDG_DATA_HOME/pelm or ~/.local/share/pelm
//   if (auto ok = prepare_private_dir(*dir); !ok) fail(ok.error().text());
//   auto token = load_or_create_token(*dir);              // 64 hex digits, kept across restarts
//   write_endpoint(*dir, {"http://127.0.0.1:4242/mcp", 4242, *token, getpid()});
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/install/io_error.h"

namespace pelm::mcp::install {

namespace fs = std::filesystem;

using Done = std::expected<void, IoError>;

// The support folder (base's rule); neither created nor examined.
std::optional<fs::path> default_support_dir();
// "mcp.sock" in the support folder.
std::optional<fs::path> default_socket_path();

// Creates the folder and missing parents owner-only (0700), closes an existing folder of this
// user to others, then checks it as `check_private_dir` does.
Done prepare_private_dir(const fs::path& dir);
// A directory (links followed) owned by the effective user with no group or other bits;
// else "<dir> is not a directory", "<dir> belongs to another user" or
// "<dir> is open to other users (mode <octal>)".
Done check_private_dir(const fs::path& dir);
// A socket of the effective user (not followed through links) in a private folder; else the
// folder's error, "<path> belongs to another user" or "<path> is not a socket".
Done check_socket(const fs::path& path);

// Replaces the file with `bytes`, mode 0600, through an exclusive temporary sibling
// ".<name>.<pid>-<8 hex>.tmp", synced, renamed over the target, and the folder synced. Missing
// folders on the way are created owner-only. A failure leaves the old file as it was.
Done write_private(const fs::path& path, std::string_view bytes);

// Whether text (trimmed of white space) is a token: exactly 64 ASCII hex digits, either case.
std::optional<std::string> parse_token(std::string_view text);
// A fresh 64-digit token stored in "mcp-token" in `dir`.
std::expected<std::string, IoError> rotate_token(const fs::path& dir);
// The token of "mcp-token" when it is a regular file of this user holding a token (closed to
// others if it was open); else a fresh token written in its place.
std::expected<std::string, IoError> load_or_create_token(const fs::path& dir);

// Where the running HTTP endpoint listens; fields in the order of the file's keys.
struct EndpointInfo {
  std::string url;
  uint16_t port = 0;
  std::string token;
  uint32_t pid = 0;
  bool operator==(const EndpointInfo&) const = default;
};

// The endpoint file's text: pretty JSON, two-blank indent, a final line feed.
std::string endpoint_text(const EndpointInfo& info);
std::optional<EndpointInfo> parse_endpoint(std::string_view text);
// Writes "mcp-endpoint.json" in `dir`; its path.
std::expected<fs::path, IoError> write_endpoint(const fs::path& dir, const EndpointInfo& info);
// The record of "mcp-endpoint.json" in `dir`; none when missing, unreadable or invalid.
std::optional<EndpointInfo> read_endpoint_file(const fs::path& dir);

// A path as shown to people: invalid UTF-8 replaced.
std::string display(const fs::path& path);

}  // namespace pelm::mcp::install
