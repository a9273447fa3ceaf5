// Test helpers for the project files: a private temporary folder (0700, removed afterwards) and
// small builders for fixture trees.
//
//   TempDir tmp;
//   tmp.file("Pages/Home.vyx", "bp:v1\n");
//   tmp.link("Linked", "Pages");
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace pelm::editor::project::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pelm-editor-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  // A file with `text` at `rel`, its folders made as needed.
  std::filesystem::path file(const std::string& rel, const std::string& text = "") const {
    const auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::filesystem::path dir(const std::string& rel) const {
    const auto p = path_ / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  // A symbolic link at `rel` pointing at `target` (as written).
  std::filesystem::path link(const std::string& rel, const std::string& target) const {
    const auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::filesystem::create_symlink(target, p);
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace pelm::editor::project::testing
