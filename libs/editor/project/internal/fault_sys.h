// A test seam over the real file system that records every call and can fail any single one:
// the k-th counted call (open, write, sync, close, rename, mkdir, unlink, chmod, list) answers
// with `code` instead. Syncs can be skipped to make tests that never cut the power fast.
//
//   internal::FaultSys fault;
//   fault.fail_at = 3; fault.code = ENOSPC;
//   internal::SysScope scope(fault);
//   write_bytes_atomic(path, "x");   // the third call fails
#pragma once

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "editor/project/internal/sys.h"

namespace pelm::editor::project::internal {

class FaultSys : public Sys {
 public:
  long fail_at = -1;  // the counted call that fails (1 is the first), -1 for none
  int code = EIO;
  bool skip_sync = false;
  long calls = 0;
  std::vector<std::string> log;  // "<op> <name>" per counted call, names of fds as opened

  int open(int dirfd, const char* name, int flags, mode_t mode) override {
    if (failing()) return record("open", name, -code);
    const int fd = Sys::open(dirfd, name, flags, mode);
    if (fd >= 0) names_[fd] = name;
    return record("open", name, fd);
  }
  long write(int fd, const void* data, size_t size) override {
    if (failing()) return record("write", fd_name(fd), -code);
    return record("write", fd_name(fd), static_cast<int>(Sys::write(fd, data, size)));
  }
  int sync(int fd) override {
    if (failing()) return record("sync", fd_name(fd), -code);
    return record("sync", fd_name(fd), skip_sync ? 0 : Sys::sync(fd));
  }
  int close(int fd) override {
    const bool fail = failing();
    const std::string name = fd_name(fd);
    names_.erase(fd);
    const int r = Sys::close(fd);  // the descriptor is gone even when close reports an error
    return record("close", name, fail ? -code : r);
  }
  int rename(int fd1, const char* from, int fd2, const char* to, unsigned flags) override {
    if (failing()) return record("rename", std::string(from) + " " + to, -code);
    return record("rename", std::string(from) + " " + to, Sys::rename(fd1, from, fd2, to, flags));
  }
  int mkdir(int dirfd, const char* name, mode_t mode) override {
    if (failing()) return record("mkdir", name, -code);
    return record("mkdir", name, Sys::mkdir(dirfd, name, mode));
  }
  int unlink(int dirfd, const char* name, int flags) override {
    if (failing()) return record("unlink", name, -code);
    return record("unlink", name, Sys::unlink(dirfd, name, flags));
  }
  int chmod(int fd, mode_t mode) override {
    if (failing()) return record("chmod", fd_name(fd), -code);
    return record("chmod", fd_name(fd), Sys::chmod(fd, mode));
  }
  std::expected<std::vector<DirName>, int> list(int dirfd) override {
    if (failing()) {
      record("list", fd_name(dirfd), -code);
      return std::unexpected(-code);
    }
    auto r = Sys::list(dirfd);
    record("list", fd_name(dirfd), r ? 0 : r.error());
    return r;
  }

 private:
  bool failing() { return ++calls == fail_at; }
  int record(const char* op, const std::string& name, int result) {
    log.push_back(std::string(op) + " " + name + (result < 0 ? " !" : ""));
    return result;
  }
  std::string fd_name(int fd) const {
    const auto it = names_.find(fd);
    return it == names_.end() ? "?" : it->second;
  }
  std::map<int, std::string> names_;
};

}  // namespace pelm::editor::project::internal
