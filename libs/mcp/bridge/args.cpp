/*
 * Turns the mode's arguments into an Args value in one left-to-right pass, where a repeated option
 * overwrites the earlier one and the first bad argument ends the pass with an error sentence.
 */
#include "mcp/bridge/bridge.h"

#include "mcp/internal/text.h"

namespace pelm::mcp::bridge {

std::string check_line() { return "vyx mcp-bridge ok 0.1.0"; }

std::expected<Args, std::string> parse_args(std::span<const std::string> args) {
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--socket") {
      if (i + 1 >= args.size()) return std::unexpected("--socket takes a path");
      out.socket = std::filesystem::path(args[++i]);  // a path is taken unchanged
    } else if (arg.starts_with("--socket=")) {
      // Drops the 9 characters of "--socket=", so "--socket=/a" gives "/a".
      out.socket = std::filesystem::path(arg.substr(9));
    } else if (arg == "--check") {
      out.check = true;
    } else if (arg == "-h" || arg == "--help") {
      out.help = true;
      return out;  // later arguments are not looked at
    } else {
      return std::unexpected("unexpected argument '" + internal::lossy_utf8(arg) + "'");
    }
  }
  return out;
}

}  // namespace pelm::mcp::bridge
