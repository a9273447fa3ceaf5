// bl_roundtrip FILE...: checks that each Blueprint page prints back exactly as read, and that with
// every element marked changed it prints canonically and reads back to the same page. Prints
// "ok FILE" or the first difference (line and both texts); exits 1 when any file fails.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "doc/bl/roundtrip.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bl_roundtrip FILE...\n";
    return 2;
  }
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cout << "FAIL " << path << ": cannot read the file\n";
      ++failed;
      continue;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    if (auto fault = pelm::doc::bl::check_round_trip(buf.str())) {
      std::cout << "FAIL " << path << ": " << fault->to_string() << "\n";
      ++failed;
    } else {
      std::cout << "ok " << path << "\n";
    }
  }
  return failed == 0 ? 0 : 1;
}
