// The application's entry point. The window and canvas are not built yet: the program says so
// and exits successfully, so that `make run` works on a fresh machine. With "mcp-bridge" as its
// first argument it runs the stdio bridge MCP clients start, and exits with the bridge's status.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/log.h"
#include "mcp/bridge/bridge.h"

int main(int argc, char** argv) {
  // "pelm mcp-bridge ...": the stdio bridge MCP clients start; no window, no application.
  if (argc >= 2 && std::string(argv[1]) == "mcp-bridge") {
    std::vector<std::string> args(argv + 2, argv + argc);
    int status = pelm::mcp::bridge::main(args);
    std::fflush(nullptr);
    std::_Exit(status);  // at once: a bridge thread may still be blocked on input
  }
  pelm::base::log_line("Vyx Design 0.1.0 has no window yet; `make test` runs the libraries' tests.");
  return 0;
}
