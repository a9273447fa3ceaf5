// The MCP socket endpoint: a Unix-domain stream socket "mcp.sock" in a private support folder,
// one JSON-RPC message per line, served to processes of one user only. Each server runs its own
// thread "mcp-socket" with a single-threaded event loop carrying the accept loop and every
// connection, call and writer. A stale socket file of this user is replaced; a live one, or
// anything that is not this user's socket, is left alone and the start fails. Stopping removes
// the socket file only while it is still the one this server made.
//
//   auto server = SocketServer::start(SocketConfig{.support_dir = dir}, host);
//   if (!server) show(server.error().text());   // "…: another Vyx Design is already serving MCP here"
//   ...
//   server->stop_now();                          // also done by the destructor
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "agent/api/tool_host.h"
#include "mcp/core/core.h"
#include "mcp/install/io_error.h"
#include "mcp/register/clients.h"

namespace pelm::mcp::socket {

struct SocketConfig {
  std::optional<std::filesystem::path> support_dir;  // absent: no socket can be made
  Limits limits;

  // The application's support folder and the default limits.
  static SocketConfig defaults();
};

class SocketServer {
 public:
  // Serves peers of the process's effective user.
  static std::expected<SocketServer, IoError> start(SocketConfig config,
                                                    std::shared_ptr<agent::api::ToolHost> host);
  // Serves peers of `peer_uid` only (others are closed without a word).
  static std::expected<SocketServer, IoError> start_as(SocketConfig config,
                                                       std::shared_ptr<agent::api::ToolHost> host,
                                                       uid_t peer_uid);

  SocketServer(SocketServer&&) noexcept;
  SocketServer& operator=(SocketServer&&) noexcept;
  ~SocketServer();

  const std::filesystem::path& path() const { return path_; }

  // The command that starts the bridge towards this server: "mcp-bridge", and "--socket" with
  // this server's path unless it is the default socket.
  reg::Launch launch(std::string name, std::filesystem::path executable) const;

  // Stops serving (connections get about 2.2 s to finish), joins the thread and removes the
  // socket file if it is still ours. A second call does nothing.
  void stop_now();
  // The same, releasing the handle.
  static void shutdown(SocketServer server);

  struct Shared;

 private:
  SocketServer() = default;

  std::filesystem::path path_;
  uint32_t dev_ = 0;
  uint64_t ino_ = 0;
  std::shared_ptr<Shared> shared_;
  std::jthread thread_;
};

// Removes the file at `path` only when, not followed through a link, it is a socket with that
// device and inode number; every error is ignored.
void remove_ours(const std::filesystem::path& path, uint32_t dev, uint64_t ino);

}  // namespace pelm::mcp::socket
