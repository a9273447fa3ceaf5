/*
 * Creates Unix socket files for tests, either live with a listener or stale with none.
 */
#include "mcp/testing/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace pelm::mcp::testing {

int bind_socket(const std::filesystem::path& path, bool listen) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // One byte must remain for the terminating zero.
  if (path.native().size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      (listen && ::listen(fd, 8) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Closing a bound socket does not unlink its file, so the path stays behind and connections to it
// are refused.
bool make_stale_socket(const std::filesystem::path& path) {
  int fd = bind_socket(path, false);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool can_act_as_another_user() { return ::geteuid() == 0; }

}  // namespace pelm::mcp::testing
