// A socket server over the fake host in a process of its own, for tests that drive it from
// outside (the client-library test, the bridge tests):
//
//   mcp_test_server SUPPORT_DIR [CALL_TIMEOUT_SECONDS]
//
// prints "ready <socket path>" once serving and stops when its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "mcp/socket/server.h"
#include "mcp/testing/fake_host.h"

int main(int argc, char** argv) {
  using namespace pelm::mcp;
  if (argc < 2) {
    std::fprintf(stderr, "usage: mcp_test_server SUPPORT_DIR [CALL_TIMEOUT_SECONDS]\n");
    return 2;
  }
  socket::SocketConfig config{.support_dir = std::filesystem::path(argv[1])};
  if (argc > 2) config.limits.call_timeout = std::chrono::seconds(std::atoi(argv[2]));
  auto host = std::make_shared<testing::FakeHost>();
  auto server = socket::SocketServer::start(config, host);
  if (!server) {
    std::fprintf(stderr, "mcp_test_server: %s\n", server.error().text().c_str());
    return 1;
  }
  std::printf("ready %s\n", server->path().c_str());
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  server->stop_now();
  return 0;
}
