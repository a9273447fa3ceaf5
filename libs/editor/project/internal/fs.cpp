/*
 * Reads whole regular files and lists or classifies directory entries through direct POSIX calls.
 * Descriptors and directory streams sit in small owners that close them on every return path.
 * Failures come from errno, except that the two type queries answer with nothing instead.
 */
#include "editor/project/internal/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace pelm::editor::project::internal {
namespace {

// Reads errno, so it must run straight after the failed call. In the returns here it is evaluated
// before any destructor can close a descriptor and change errno.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

FileType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::File;
  if (S_ISDIR(mode)) return FileType::Dir;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct Dir {
  DIR* d = nullptr;
  ~Dir() {
    if (d) ::closedir(d);
  }
};

}  // namespace

std::expected<std::string, IoError> read_regular(const std::filesystem::path& path,
                                                 uint64_t limit) {
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (f.fd < 0) return std::unexpected(IoError::os(last_error(), path));
  // Examining the open descriptor, not the path, ensures the file checked is the file read even if
  // the name is replaced meanwhile.
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return std::unexpected(IoError::os(last_error(), path));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(IoError::invalid_input("not a regular file", path));
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit)
    return std::unexpected(IoError::invalid_data("the file is too large", path));
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // Read what the size promised; a file that grew meanwhile is read up to the limit.
  for (;;) {
    // Only a read of 0 bytes proves the end, so a full buffer grows by up to 64 KiB. With a high
    // limit, a 10-byte file fills 10, grows to 65546, reads 0 and is cut back to 10.
    if (got == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min<uint64_t>(limit, out.size() + 65536));
    }
    const ssize_t n = ::read(f.fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(last_error(), path));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

std::expected<std::vector<DirName>, std::error_code> list_names(const std::filesystem::path& dir) {
  Fd fd{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (fd.fd < 0) return std::unexpected(last_error());
  Dir d{::fdopendir(fd.fd)};
  if (!d.d) return std::unexpected(last_error());
  const int dfd = fd.fd;
  // closedir closes this descriptor too; keeping it here would close it twice.
  fd.fd = -1;  // owned by the DIR stream now
  std::vector<DirName> out;
  for (;;) {
    // readdir gives null both at the end and on failure. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* e = ::readdir(d.d);
    if (!e) {
      if (errno != 0) return std::unexpected(last_error());
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    FileType type;
    switch (e->d_type) {
      case DT_REG:
        type = FileType::File;
        break;
      case DT_DIR:
        type = FileType::Dir;
        break;
      case DT_LNK:
        type = FileType::Symlink;
        break;
      case DT_UNKNOWN: {
        struct stat st {};
        // The file system gave no type, so ask for it by name. An entry that has vanished by now
        // is skipped.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = type_of_mode(st.st_mode);
        break;
      }
      default:
        type = FileType::Other;
    }
    out.push_back({std::string(name), type});
  }
  return out;
}

std::optional<FileType> type_no_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return type_of_mode(st.st_mode);
}

std::optional<FileType> type_follow(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return type_of_mode(st.st_mode);
}

}  // namespace pelm::editor::project::internal
