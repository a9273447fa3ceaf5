// The seam through which the project's writing code reaches the file system. Every call that can
// change or list a folder goes through `Sys`, so a test can record the calls or fail any single
// one. The calls answer like the system calls they stand for, except that a failure is returned
// as a negative errno instead of -1.
//
//   int fd = internal::sys().open(dirfd, "a.vyx", O_RDONLY | O_CLOEXEC, 0);
//   if (fd < 0) return std::error_code(-fd, std::generic_category());
//
//   RecordingSys rec;            // a test's own seam
//   internal::SysScope scope(rec);  // used by this thread until the scope ends
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

#include "editor/project/internal/fs.h"

namespace pelm::editor::project::internal {

class Sys {
 public:
  virtual ~Sys() = default;
  // The calls a test may fail.
  virtual int open(int dirfd, const char* name, int flags, mode_t mode);
  virtual long write(int fd, const void* data, size_t size);
  virtual int sync(int fd);
  virtual int close(int fd);
  virtual int rename(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
  virtual int mkdir(int dirfd, const char* name, mode_t mode);
  virtual int unlink(int dirfd, const char* name, int flags);
  virtual int chmod(int fd, mode_t mode);
  // The names in the folder open as `dirfd` (the descriptor stays open), links not followed.
  virtual std::expected<std::vector<DirName>, int> list(int dirfd);
  // Calls that only look or lock; tests see them but have no reason to fail them.
  virtual int stat_at(int dirfd, const char* name, struct stat* st, int flags);
  virtual long read_link(const char* path, char* buf, size_t size);
  virtual int lock(int fd, int op);
};

// The seam in use on this thread: a test's own while a `SysScope` lives, else the real one.
Sys& sys();

class SysScope {
 public:
  explicit SysScope(Sys& s);
  ~SysScope();
  SysScope(const SysScope&) = delete;
  SysScope& operator=(const SysScope&) = delete;

 private:
  Sys* prev_;
};

inline std::error_code err(int negative_errno) {
  return {-negative_errno, std::generic_category()};
}

// A descriptor closed through the seam when it goes out of scope (its close error is dropped;
// callers that must see it call `close_checked`).
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) sys().close(fd_);
    fd_ = -1;
  }
  // Closes and gives the close's own answer (0 or a negative errno).
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? sys().close(fd) : 0;
  }

 private:
  int fd_ = -1;
};

// Opens a folder below `dirfd` without following a link; -ELOOP or -ENOTDIR for a link.
int open_dir_at(int dirfd, const char* name);

// Writes all of `data`, retrying short writes; 0 or a negative errno.
int write_all(int fd, const char* data, size_t size);

// Syncs a folder; "not supported" (EINVAL) counts as success. 0 or a negative errno.
int sync_folder(int dirfd);

// Removes `name` below `dirfd` and, for a folder, everything in it, never following a link (a
// link is removed as one entry). Uses a work list, not recursion. 0 or the first negative errno.
int remove_tree_at(int dirfd, const std::string& name);

// Reads a regular file below `dirfd` without following a final link and without blocking, at
// most `limit` bytes.
std::expected<std::string, IoError> read_regular_at(int dirfd, const std::string& name,
                                                    uint64_t limit);

}  // namespace pelm::editor::project::internal
