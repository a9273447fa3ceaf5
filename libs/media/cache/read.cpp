/*
 * Opens the path once and answers each later question from that descriptor: fstat gives the type
 * and size, /proc/self/fd the real path, and read the bytes. Fd closes the descriptor on every
 * return, so each check can simply leave early. The folder check runs before the type and size
 * checks, so a device outside the folder is reported as Outside, not NotRegular.
 */
#include "media/cache/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/cache/resolve.h"

namespace pelm::media {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::unexpected<ReadError> failed(ReadFailure f, std::string text = {}) {
  return std::unexpected(ReadError{f, std::move(text)});
}

// Must directly follow the failing call, before another one can overwrite errno.
std::unexpected<ReadError> system_failure() {
  return failed(ReadFailure::System, std::strerror(errno));
}

// The path the kernel holds for an open descriptor (every link already followed).
std::optional<std::filesystem::path> real_path(int fd) {
  std::error_code ec;
  std::filesystem::path p =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  // Without a real path the location cannot be shown, so the caller answers Outside.
  if (ec) return std::nullopt;
  return p;
}

}  // namespace

std::expected<Bytes, ReadError> read_image_file(const std::string& path,
                                                const std::filesystem::path* inside_folder) {
  Fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return system_failure();
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return system_failure();
  if (inside_folder) {
    std::optional<std::filesystem::path> real = real_path(file.fd);
    if (!real || !lies_inside(*real, *inside_folder)) return failed(ReadFailure::Outside);
  }
  if (!S_ISREG(st.st_mode)) return failed(ReadFailure::NotRegular);
  if (st.st_size < 0 || uint64_t(st.st_size) > MAX_IMAGE_FILE_BYTES) {
    return failed(ReadFailure::TooLarge);
  }
  Bytes bytes;
  try {
    bytes.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    return failed(ReadFailure::System, std::strerror(ENOMEM));
  }
  // The size is that of the open file; a file cut short meanwhile gives fewer bytes.
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    // A signal came before any byte was read; `got` is unchanged, so the same range is requested
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_failure();
    if (n == 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace pelm::media
