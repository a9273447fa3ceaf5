// An owned file descriptor: closed when dropped, movable, never copied.
//
//   pelm::platform::Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return fail(errno);
//   ::read(fd.get(), buf, n);
#pragma once

#include <utility>

namespace pelm::platform {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

}  // namespace pelm::platform
