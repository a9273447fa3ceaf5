#include "base/thread_name.h"

#include <pthread.h>

namespace pelm::base {

void set_thread_name(std::string_view name) {
  constexpr size_t LINUX_MAX = 15;
  size_t n = name.size() < LINUX_MAX ? name.size() : LINUX_MAX;
  // Do not cut inside a multi-byte character: back up over continuation bytes.
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  std::string cut(name.substr(0, n));
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::string thread_name() {
  char buf[32] = {};
  if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

}  // namespace pelm::base
