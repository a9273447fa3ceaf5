/*
 * Talks to a Unix stream socket with blocking sends and time-limited reads. Both read_line() and
 * at_end() pull bytes through fill() into buffered_, and ended_ records that no more will come.
 * Bytes left after a line stay buffered for the next call.
 */
#include "mcp/testing/raw_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelm::mcp::testing {

std::expected<RawClient, std::string> RawClient::connect(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed address must keep one byte for the terminator: where sun_path has 108 bytes, 107 is
  // the longest path.
  if (path.native().size() >= sizeof addr.sun_path) return std::unexpected("path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.native().size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // Copied before close(), which may change errno.
    std::string why = std::strerror(errno);
    ::close(fd);
    return std::unexpected(why);
  }
  return RawClient(fd);
}

RawClient::RawClient(RawClient&& other) noexcept
    : fd_(other.fd_), buffered_(std::move(other.buffered_)), ended_(other.ended_) {
  // Keeps the moved-from client's destructor from closing the descriptor.
  other.fd_ = -1;
}

RawClient::~RawClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // A socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
    // return an error here instead of raising SIGPIPE.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void RawClient::close_writing() { ::shutdown(fd_, SHUT_WR); }

bool RawClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (ended_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int rc = ::poll(&p, 1, static_cast<int>(left.count()));
  if (rc <= 0) return false;
  char buf[65536];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffered_.append(buf, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> RawClient::read_line(std::chrono::milliseconds limit) {
  // One deadline covers every fill(), so a slow trickle of bytes cannot stretch the limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The buffer is searched before the socket is read. With "a\nb\nc" received and the stream
    // ended, two calls give "a" and "b", the third gives none, and at_end() stays false because
    // "c" remains.
    if (size_t nl = buffered_.find('\n'); nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

bool RawClient::at_end(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (buffered_.empty() && fill(deadline)) {
  }
  return ended_ && buffered_.empty();
}

}  // namespace pelm::mcp::testing
