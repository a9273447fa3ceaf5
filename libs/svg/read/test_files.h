// Reading fixture files in the tests.
//
//   std::string text = pelm::svg::read_file(dir / "case.svg");
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pelm::svg {

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace pelm::svg
