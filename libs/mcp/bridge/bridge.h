// The executable's "mcp-bridge" mode, for MCP clients that can only start a command and talk to
// it over standard input and output: it connects to the application's MCP socket and copies
// standard input to the socket (line by line until connected, then as bytes arrive) and the
// socket to standard output. While the application cannot be reached it answers each request
// itself with -32000 and a sentence telling the user to open the application, and warns once
// on standard error. `preflight` checks that an executable is a build with this mode before it
// is registered in another client's configuration.
//
//   int status = pelm::mcp::bridge::main({"--socket", "/run/user/1000/pelm/mcp.sock"});
//   std::_Exit(status);    // the caller ends the process at once: a thread may still block on input
//
//   auto ok = pelm::mcp::bridge::preflight("/usr/bin/pelm", std::chrono::seconds(5));
//   if (!ok) show(ok.error());      // "/usr/bin/pelm is not executable"
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace pelm::mcp::bridge {

inline constexpr std::string_view USAGE = "usage: mcp-bridge [--socket PATH] [--check]";

// "vyx mcp-bridge ok 0.1.0": what "--check" prints.
std::string check_line();

struct Args {
  std::optional<std::filesystem::path> socket;
  bool check = false;
  bool help = false;
};

// Reads the arguments after "mcp-bridge"; the error sentence on a bad one.
std::expected<Args, std::string> parse_args(std::span<const std::string> args);

// Runs the bridge mode; the exit status (0, 1 or 2).
int main(std::span<const std::string> args);

// Why the application cannot be reached.
struct Unavailable {
  enum class Kind { NotRunning, Unusable } kind = Kind::NotRunning;
  std::string text;  // Unusable only

  // "Vyx Design is not running — open the app and try again", or
  // "Vyx Design's MCP socket <path> cannot be used: <text>".
  std::string message(const std::filesystem::path& socket) const;
};

// A connected socket descriptor, after checking the file and the serving process's user.
std::expected<int, Unavailable> connect(const std::filesystem::path& socket);

// What the bridge answers for a line while the application is away: nothing for blank lines,
// notifications and responses; -32700 for text that is not JSON; a malformed message's error;
// -32000 with the sentence for a request; an array of those for a batch.
std::optional<json::Value> unavailable_answer(std::string_view line, std::string_view sentence);

// Starts the executable with "mcp-bridge --check" and looks for the check line, within
// `limit`; the one-sentence reason when it is not a usable build.
std::expected<void, std::string> preflight(const std::filesystem::path& program,
                                           std::chrono::milliseconds limit);

}  // namespace pelm::mcp::bridge
