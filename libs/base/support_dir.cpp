#include "base/support_dir.h"

#include <cstdlib>

namespace pelm::base {

std::optional<std::filesystem::path> support_dir_from(const char* xdg_data_home, const char* home) {
  // Variables are taken as raw bytes: a path needs no particular encoding.
  if (xdg_data_home != nullptr && xdg_data_home[0] == '/') {
    return std::filesystem::path(xdg_data_home) / "pelm";
  }
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home) / ".local" / "share" / "pelm";
}

std::optional<std::filesystem::path> default_support_dir() {
  return support_dir_from(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

}  // namespace pelm::base
