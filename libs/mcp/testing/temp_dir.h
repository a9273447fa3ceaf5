// A private temporary folder (0700) for one test, removed with everything in it at the end.
//
//   TempDir dir;
//   auto sock = dir.path() / "pelm" / "mcp.sock";
#pragma once

#include <filesystem>

namespace pelm::mcp::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pelm::mcp::testing
