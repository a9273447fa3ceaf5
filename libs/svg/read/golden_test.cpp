// Golden dumps of the resolved tree for the structural cases (ids, opacity, blending, isolation,
// clip path and mask references, use, switch, text structure): each testdata/golden/<name>.svg
// is read and dumped, and the dump must equal <name>.txt beside it. Run with
// PELM_UPDATE_GOLDEN=1 to rewrite the expected dumps after a deliberate change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

TEST(Golden, EveryDumpMatches) {
  const fs::path dir = fs::path(PELM_TESTDATA) / "testdata" / "golden";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".svg") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  const bool update = std::getenv("PELM_UPDATE_GOLDEN") != nullptr;
  Options options;
  options.text_layout = std::make_shared<FixedAdvanceLayout>();
  for (const auto& f : files) {
    SCOPED_TRACE(f.filename().string());
    auto tree = read(read_file(f), options);
    const std::string got = tree ? dump(*tree) : "error: " + tree.error().message + "\n";
    fs::path expected = f;
    expected.replace_extension(".txt");
    if (update) {
      std::ofstream(expected, std::ios::binary) << got;
      continue;
    }
    EXPECT_EQ(got, read_file(expected));
  }
}

}  // namespace
}  // namespace pelm::svg
