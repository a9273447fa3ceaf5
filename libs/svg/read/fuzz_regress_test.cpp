// Inputs the fuzz target once broke the reader with; each must now read (or be refused) cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "svg/read/reader.h"
#include "svg/read/test_files.h"
#include "svg/read/test_layout.h"
#include "svg/tree/dump.h"

namespace pelm::svg {
namespace {

namespace fs = std::filesystem;

TEST(FuzzFindings, ReadCleanly) {
  const fs::path dir = fs::path(PELM_TESTDATA) / "testdata" / "fuzz";
  Options options;
  options.text_layout = std::make_shared<FixedAdvanceLayout>();
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    SCOPED_TRACE(e.path().filename().string());
    auto tree = read(read_file(e.path()), options);
    if (tree) {
      EXPECT_FALSE(dump(*tree).empty());
    }
    ++n;
  }
  EXPECT_GT(n, 0u);
}

}  // namespace
}  // namespace pelm::svg
