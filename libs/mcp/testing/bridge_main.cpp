// Stands in for the application's executable in bridge mode: "mcp-bridge" and its arguments go
// to the bridge; anything else exits with status 64.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mcp/bridge/bridge.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) != "mcp-bridge") return 64;
  std::vector<std::string> args(argv + 2, argv + argc);
  int status = pelm::mcp::bridge::main(args);
  std::fflush(nullptr);
  std::_Exit(status);
}
