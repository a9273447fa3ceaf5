// Test helpers for socket files: bind a listening socket at a path (optionally handing the file
// to another user), as stale or live sockets that a server finds in its place.
//
//   int fd = bind_socket(dir / "mcp.sock", /*listen=*/true);   // a live socket; close(fd) later
#pragma once

#include <filesystem>

namespace pelm::mcp::testing {

// A socket bound at the path; listening when `listen` is true. -1 on failure.
int bind_socket(const std::filesystem::path& path, bool listen);

// A socket file with nobody listening (its socket closed right after binding).
bool make_stale_socket(const std::filesystem::path& path);

// Whether this process may give files and processes to another user (it runs as root).
bool can_act_as_another_user();

inline constexpr unsigned NOBODY = 65534;

}  // namespace pelm::mcp::testing
