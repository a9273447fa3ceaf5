#include "mcp/testing/temp_dir.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace pelm::mcp::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelm-mcp-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders closed to their owner; open them so they can be removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

}  // namespace pelm::mcp::testing
