/*
 * Implements the file-system seam and the helpers built on it. Each `Sys` method wraps a system
 * call and turns a failure into a negative errno. The helpers fetch the thread's current `Sys`
 * through `sys()` for each call, so an active `SysScope` redirects them, including the closes done
 * by `Fd`. The reads and the fstat in `read_regular_at` go straight to the system.
 */
#include "editor/project/internal/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace pelm::editor::project::internal {
namespace {

// Must run before any other call can overwrite errno.
int neg_errno() {
  return -errno;
}

int ret(int r) {
  return r < 0 ? neg_errno() : r;
}

FileType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::File;
  if (S_ISDIR(mode)) return FileType::Dir;
  if (S_ISLNK(mode)) return FileType::Symlink;
  return FileType::Other;
}

Sys& real_sys() {
  static Sys s;
  return s;
}

// Null selects the real system. Being per thread, an override on one thread leaves the others
// alone.
thread_local Sys* current = nullptr;

// Deepest folder tree `remove_tree_at` descends into; each level holds one open descriptor.
constexpr size_t MAX_REMOVE_DEPTH = 256;

}  // namespace

// Retries when a signal interrupts the open, so this implementation does not return -EINTR.
int Sys::open(int dirfd, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::openat(dirfd, name, flags, mode);
    if (fd >= 0 || errno != EINTR) return ret(fd);
  }
}

// One attempt only: short counts and -EINTR go back to the caller, and `write_all` deals with
// both.
long Sys::write(int fd, const void* data, size_t size) {
  const ssize_t n = ::write(fd, data, size);
  return n < 0 ? neg_errno() : n;
}

int Sys::sync(int fd) {
  return ret(::fsync(fd));
}

// Not retried on EINTR, since Linux has already released the descriptor and its number may by then
// belong to another thread's file.
int Sys::close(int fd) {
  return ret(::close(fd));
}

int Sys::rename(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  return ret(::renameat2(from_dir, from, to_dir, to, flags));
}

int Sys::mkdir(int dirfd, const char* name, mode_t mode) {
  return ret(::mkdirat(dirfd, name, mode));
}

int Sys::unlink(int dirfd, const char* name, int flags) {
  return ret(::unlinkat(dirfd, name, flags));
}

int Sys::chmod(int fd, mode_t mode) {
  return ret(::fchmod(fd, mode));
}

std::expected<std::vector<DirName>, int> Sys::list(int dirfd) {
  // A private descriptor for the stream, so the caller's stays open and keeps its position.
  const int own = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return std::unexpected(neg_errno());
  DIR* d = ::fdopendir(own);
  if (!d) {
    // Saved first, because close may change errno.
    const int e = neg_errno();
    ::close(own);
    return std::unexpected(e);
  }
  std::vector<DirName> out;
  for (;;) {
    // A null from readdir means failure only if errno was set, so it has to start at zero.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) {
        const int code = neg_errno();
        ::closedir(d);
        return std::unexpected(code);
      }
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    FileType type = FileType::Other;
    if (e->d_type == DT_REG) {
      type = FileType::File;
    } else if (e->d_type == DT_DIR) {
      type = FileType::Dir;
    } else if (e->d_type == DT_LNK) {
      type = FileType::Symlink;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(own, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = type_of_mode(st.st_mode);
    }
    out.push_back({std::string(name), type});
  }
  ::closedir(d);
  return out;
}

int Sys::stat_at(int dirfd, const char* name, struct stat* st, int flags) {
  return ret(::fstatat(dirfd, name, st, flags));
}

long Sys::read_link(const char* path, char* buf, size_t size) {
  const ssize_t n = ::readlink(path, buf, size);
  return n < 0 ? neg_errno() : n;
}

// Waits again after a signal. Other failures, such as -EWOULDBLOCK under LOCK_NB, are returned at
// once.
int Sys::lock(int fd, int op) {
  for (;;) {
    const int r = ::flock(fd, op);
    if (r == 0 || errno != EINTR) return ret(r);
  }
}

Sys& sys() {
  return current ? *current : real_sys();
}

// Keeping the previous pointer lets scopes nest. They must end in reverse order on the thread that
// made them, and `s` must outlive the scope because only its address is kept.
SysScope::SysScope(Sys& s) : prev_(current) {
  current = &s;
}

SysScope::~SysScope() {
  current = prev_;
}

int open_dir_at(int dirfd, const char* name) {
  return sys().open(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    // Capping a request at 1 GiB keeps the count within the range of an int.
    const long n = sys().write(fd, data, std::min<size_t>(size, size_t{1} << 30));
    if (n == -EINTR) continue;
    if (n < 0) return static_cast<int>(n);
    // A write that makes no progress becomes an error; otherwise the loop could run forever.
    if (n == 0) return -EIO;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int sync_folder(int dirfd) {
  const int r = sys().sync(dirfd);
  return r == -EINVAL ? 0 : r;
}

int remove_tree_at(int dirfd, const std::string& name) {
  struct stat st {};
  const int s = sys().stat_at(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
  // A missing entry counts as already removed.
  if (s == -ENOENT) return 0;
  if (s < 0) return s;
  if (!S_ISDIR(st.st_mode)) return sys().unlink(dirfd, name.c_str(), 0);

  struct Frame {
    Fd fd;
    std::string name;  // its name in the folder of the frame below
  };
  // Holds the path from the top folder down to the one being emptied. Each pass lists the last
  // folder afresh, unlinks its non-folders and enters its first subfolder. For a holding f and b,
  // the passes unlink f and open b, remove the empty b, then list a again and remove it.
  std::vector<Frame> stack;
  const int top = open_dir_at(dirfd, name.c_str());
  if (top < 0) return top;
  stack.push_back({Fd(top), name});
  while (!stack.empty()) {
    const int fd = stack.back().fd.get();
    auto names = sys().list(fd);
    if (!names) return names.error();
    const DirName* sub = nullptr;
    for (const auto& n : *names) {
      if (n.type == FileType::Dir) {
        // Points into `names`, which lives until the end of this pass; the new frame copies the
        // name.
        if (!sub) sub = &n;
        continue;
      }
      const int r = sys().unlink(fd, n.name.c_str(), 0);
      // An entry removed by someone else in the meantime is no failure.
      if (r < 0 && r != -ENOENT) return r;
    }
    if (sub) {
      if (stack.size() >= MAX_REMOVE_DEPTH) return -ELOOP;
      const int child = open_dir_at(fd, sub->name.c_str());
      if (child < 0) return child;
      stack.push_back({Fd(child), sub->name});
      continue;
    }
    // The name is taken before the pop, which destroys the frame and closes its folder. The parent
    // is then the new last frame, or `dirfd` for the top folder.
    const std::string done = std::move(stack.back().name);
    stack.pop_back();
    const int parent = stack.empty() ? dirfd : stack.back().fd.get();
    const int r = sys().unlink(parent, done.c_str(), AT_REMOVEDIR);
    if (r < 0 && r != -ENOENT) return r;
  }
  return 0;
}

std::expected<std::string, IoError> read_regular_at(int dirfd, const std::string& name,
                                                    uint64_t limit) {
  const int raw =
      sys().open(dirfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0);
  // O_NOFOLLOW makes a final link fail with ELOOP, which is reported like any other non-regular
  // file.
  if (raw == -ELOOP) return std::unexpected(IoError::invalid_input("not a regular file", name));
  if (raw < 0) return std::unexpected(IoError::os(err(raw), name));
  Fd f(raw);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return std::unexpected(IoError::os(err(neg_errno()), name));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(IoError::invalid_input("not a regular file", name));
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > limit)
    return std::unexpected(IoError::invalid_data("the file is too large", name));
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  // Reads at most the size fstat gave, so bytes appended later are left out; a file that shrank
  // ends the loop early.
  while (got < out.size()) {
    const ssize_t n = ::read(f.get(), out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::os(err(neg_errno()), name));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace pelm::editor::project::internal
