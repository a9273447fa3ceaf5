/*
 * Keeps the MCP endpoints' folder, socket, token and endpoint record private to the effective
 * user. Both the token and the endpoint record are stored through `write_private`, which builds
 * the folders, fills a temporary sibling and renames it over the target, so a reader finds either
 * the old file or the new one. Loading a token tries the existing file first and falls back to
 * writing a fresh one. Checks and writes report an `IoError`, while the parsers and the endpoint
 * reader answer with an empty optional. No state is held between calls except what is on disk.
 */
#include "mcp/install/support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/support_dir.h"
#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "mcp/core/core.h"
#include "mcp/internal/text.h"

namespace pelm::mcp::install {

namespace {

// The default argument is evaluated at each call, so a bare `os_error()` must directly follow the
// failing call. Where clean-up comes between, save `errno` first and pass it in.
std::unexpected<IoError> os_error(int err = errno) { return std::unexpected(IoError::system(err)); }

// Gives the digits without a leading zero: 0750 becomes "750".
std::string octal(unsigned mode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%o", mode);
  return buf;
}

// Creates the folder and every missing ancestor with mode 0700; an existing folder is no error.
Done make_dirs_private(const fs::path& dir) {
  // Grows one part at a time: for /a/b it tries /a, then /a/b.
  fs::path built;
  for (const fs::path& part : dir) {
    built /= part;
    // The root needs no creating, and a trailing slash yields an empty last part.
    if (part == "/" || part.empty()) continue;
    // EEXIST is also what a plain file at that name gives, so the `stat` after the loop has to
    // confirm that the end result is a folder.
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return os_error();
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return os_error();
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  return {};
}

// Syncs a folder so that a rename in it is on disk.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failure is ignored here because the rename has already taken effect.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A single `write` may take only part of the bytes: if 4 of 10 are taken, the loop goes on with
// the other 6. An interrupted call is repeated.
Done write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error();
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Opens a fresh temporary sibling exclusively, retrying on a clash of names.
std::expected<std::pair<int, fs::path>, IoError> open_temporary(const fs::path& parent,
                                                                const fs::path& target) {
  std::string name = target.filename().string();
  if (name.empty() || !internal::valid_utf8(name)) name = "file";
  for (int attempt = 0; attempt < 16; ++attempt) {
    // The temporary file sits beside its target because a rename cannot cross file systems.
    // Threads share the process id, so the random part is what tells their files apart.
    fs::path tmp = parent / ("." + name + "." + std::to_string(::getpid()) + "-" + random_hex(4) + ".tmp");
    // With O_EXCL an existing file or link at this name makes the open fail instead of being
    // reused.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return std::pair{fd, tmp};
    // Only a name clash can be cured by another name; other errors end the attempt at once.
    if (errno != EEXIST) return os_error();
  }
  return os_error(EEXIST);
}

}  // namespace

std::string display(const fs::path& path) { return internal::lossy_utf8(path.native()); }

std::optional<fs::path> default_support_dir() { return base::default_support_dir(); }

std::optional<fs::path> default_socket_path() {
  auto dir = default_support_dir();
  if (!dir) return std::nullopt;
  return *dir / "mcp.sock";
}

Done check_private_dir(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return os_error();
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(IoError::made(std::errc::not_a_directory, display(dir) + " is not a directory"));
  }
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(IoError::made(std::errc::permission_denied, display(dir) + " belongs to another user"));
  }
  // 077 covers all group and other bits, so a single one is enough to refuse: 0750 & 077 is 050.
  if ((st.st_mode & 077) != 0) {
    return std::unexpected(IoError::made(std::errc::permission_denied,
                                         display(dir) + " is open to other users (mode " +
                                             octal(st.st_mode & 0777) + ")"));
  }
  return {};
}

Done prepare_private_dir(const fs::path& dir) {
  if (auto made = make_dirs_private(dir); !made) {
    // This one error is let through so that the check at the end can word it as a sentence naming
    // the folder.
    if (!made.error().is(std::errc::not_a_directory)) return made;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return os_error();
  // Only a folder of this user is changed. Another user's is left as it is for the final check to
  // refuse.
  if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    if (::chmod(dir.c_str(), 0700) != 0) return os_error();
  }
  return check_private_dir(dir);
}

Done check_socket(const fs::path& path) {
  struct stat st {};
  // `lstat` looks at the link itself, so a link to a good socket is refused as not a socket.
  if (::lstat(path.c_str(), &st) != 0) return os_error();
  fs::path parent = path.parent_path();
  // A bare file name has an empty parent and means the current folder. The folder's error comes
  // before any about the socket.
  if (auto ok = check_private_dir(parent.empty() ? fs::path(".") : parent); !ok) return ok;
  if (S_ISSOCK(st.st_mode)) {
    if (st.st_uid == ::geteuid()) return {};
    return std::unexpected(IoError::made(std::errc::permission_denied, display(path) + " belongs to another user"));
  }
  return std::unexpected(IoError::made(std::errc::not_a_socket, display(path) + " is not a socket"));
}

Done write_private(const fs::path& path, std::string_view bytes) {
  fs::path parent = path.parent_path();
  // "file" has no parent and "dir/" has no file name; both are refused before anything is created.
  if (parent.empty() || !path.has_filename()) {
    return std::unexpected(IoError::made(std::errc::invalid_argument, "no parent directory"));
  }
  if (auto made = make_dirs_private(parent); !made) return made;
  auto opened = open_temporary(parent, path);
  if (!opened) return std::unexpected(opened.error());
  auto [fd, tmp] = *opened;
  // Clean-up for failures while the descriptor is still open. The error is built before the call,
  // so closing and unlinking cannot overwrite its `errno`.
  auto fail = [&, fd = fd, tmp = tmp](IoError e) -> Done {
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(std::move(e));
  };
  if (auto w = write_all(fd, bytes); !w) return fail(w.error());
  // The umask may have narrowed the mode given to `open`, so it is set exactly here. Syncing
  // before the rename keeps a crash from leaving the target's name on unwritten data.
  if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) return fail(IoError::system(errno));
  // The descriptor must not be closed a second time after a failed `close`, so this path does not
  // use `fail`.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return os_error(err);
  }
  // Replaces the name itself, so a link standing at the target is replaced and not followed.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return os_error(err);
  }
  sync_dir(parent);
  return {};
}

std::optional<std::string> parse_token(std::string_view text) {
  // Checked first because the trimming works on Unicode white space, not just ASCII blanks.
  if (!internal::valid_utf8(text)) return std::nullopt;
  std::string_view t = internal::trim_unicode_space(text);
  if (t.size() != 64) return std::nullopt;
  for (char c : t) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
  }
  return std::string(t);
}

std::expected<std::string, IoError> rotate_token(const fs::path& dir) {
  std::string token = random_hex(32);
  if (auto w = write_private(dir / "mcp-token", token + "\n"); !w) return std::unexpected(w.error());
  return token;
}

namespace {

// The token of an existing token file that is a regular file of this user; none otherwise.
// Opened without following links, so a link planted at the name is never read or changed.
std::expected<std::optional<std::string>, IoError> existing_token(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // Examines the open descriptor, so the file that is checked is the same one that is read.
  bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                st.st_size <= 4096;
  if (usable) {
    char buf[4097];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() <= 4096) text.append(buf, static_cast<size_t>(n));
  }
  std::optional<std::string> token = usable ? parse_token(text) : std::nullopt;
  // Only a file with a usable token is closed to others; any other is about to be replaced.
  // Failing to close it is an error, not a reason for a new token.
  if (token && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
    int err = errno;
    ::close(fd);
    return os_error(err);
  }
  ::close(fd);
  return token;
}

}  // namespace

std::expected<std::string, IoError> load_or_create_token(const fs::path& dir) {
  auto found = existing_token(dir / "mcp-token");
  if (!found) return std::unexpected(found.error());
  // The outer layer is the error and the inner one the absence of a token, hence the double
  // dereference.
  if (*found) return std::move(**found);
  return rotate_token(dir);
}

std::string endpoint_text(const EndpointInfo& info) {
  std::string out = "{\n  \"url\": ";
  json::write_string_into(out, info.url);
  out += ",\n  \"port\": " + std::to_string(info.port) + ",\n  \"token\": ";
  json::write_string_into(out, info.token);
  out += ",\n  \"pid\": " + std::to_string(info.pid) + "\n}\n";
  return out;
}

std::optional<EndpointInfo> parse_endpoint(std::string_view text) {
  auto v = json::read(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto url = json::get_string(*v, "url");
  auto port = json::get_u64(*v, "port");
  auto token = json::get_string(*v, "token");
  auto pid = json::get_u64(*v, "pid");
  // Ranges are checked before the casts below: port 70000 would otherwise be cut to 4464.
  if (!url || !port || !token || !pid || *port > 0xFFFF || *pid > 0xFFFFFFFFu) return std::nullopt;
  return EndpointInfo{std::string(*url), static_cast<uint16_t>(*port), std::string(*token),
                      static_cast<uint32_t>(*pid)};
}

std::expected<fs::path, IoError> write_endpoint(const fs::path& dir, const EndpointInfo& info) {
  fs::path file = dir / "mcp-endpoint.json";
  if (auto w = write_private(file, endpoint_text(info)); !w) return std::unexpected(w.error());
  return file;
}

std::optional<EndpointInfo> read_endpoint_file(const fs::path& dir) {
  fs::path file = dir / "mcp-endpoint.json";
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  // Reading ends once 64 KiB are collected, so an oversized file is not loaded whole.
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 16)) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return parse_endpoint(text);
}

}  // namespace pelm::mcp::install
