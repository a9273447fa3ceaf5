#include "base/log.h"

#include <unistd.h>

namespace pelm::base {
namespace {

void write_stderr(std::string line) {
  line.push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;  // nothing sensible to do when standard error is gone
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string log_text(std::string_view message) {
  std::string s(LOG_PREFIX);
  s += message;
  return s;
}

std::string warning_text(std::string_view message) {
  std::string s(WARNING_PREFIX);
  s += message;
  return s;
}

void log_line(std::string_view message) { write_stderr(log_text(message)); }
void log_warning(std::string_view message) { write_stderr(warning_text(message)); }

}  // namespace pelm::base
