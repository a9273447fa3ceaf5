// Page names as users type them, through the page-file choosers and a staged save, to the next
// open: every page a save writes must be found again, or it is lost with the save reported done.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "editor/project/manifest.h"
#include "editor/project/pages.h"
#include "editor/project/paths.h"
#include "editor/project/staged.h"
#include "editor/project/test_support.h"
#include "editor/project/tree.h"

namespace pelm::editor::project {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Names that lead with dots and blanks in every order, slashes, reserved and folder names, and
// text beyond ASCII (ill-formed bytes included).
std::string random_name(std::mt19937_64& rng) {
  static const char* const parts[] = {
      ".",      " ",      ". ",     " .",   "..",  "/",        "\\",    ":",     "\t",
      "\xc2\xa0", "\xe3\x80\x80", "Home", "x",   "Styles", "Assets", ".vyx",  "node_modules",
      "CON",    "\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "\xd8\xb9", "\xf0\x9f\x98\x80", "\xff",
      "\x01",   "\xc2\x85", "-",     "(",   "\""};
  std::uniform_int_distribution<size_t> count(0, 6);
  std::uniform_int_distribution<size_t> pick(0, std::size(parts) - 1);
  std::string out;
  for (size_t n = count(rng); n > 0; --n) out += parts[pick(rng)];
  return out;
}

SavePage new_page(const std::string& name, const std::string& file) {
  return {PageId::of_file(file), name, file, "bp:v1\n---\nframe \"" + file + "\"\n", true};
}

void expect_found_again(const fs::path& root, const SaveJob& job) {
  const auto m = read_manifest(root / ".vyx/project.json");
  ASSERT_TRUE(m.has_value()) << m.error().text();
  ASSERT_EQ(m->pages.size(), job.pages.size());
  const CanvasWalk walk = canvases(root);
  for (size_t i = 0; i < job.pages.size(); ++i) {
    EXPECT_EQ(m->pages[i].id, job.pages[i].id) << job.pages[i].name;
    EXPECT_EQ(m->pages[i].file, job.pages[i].file) << job.pages[i].name;
    EXPECT_NE(std::find(walk.files.begin(), walk.files.end(), job.pages[i].file),
              walk.files.end())
        << job.pages[i].file;
  }
}

TEST(SaveNames, EveryPageASaveWritesIsFoundAgain) {
  std::mt19937_64 rng(57);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    TempDir t;
    SaveJob job{.root = t.path(), .pages = {}, .current = {}, .design_systems = {}, .known = {},
                .trash = {}, .copy_assets = {}};
    std::unordered_set<std::string> taken;
    const TakenTest file_taken = [&](std::string_view f) { return taken.contains(fold(f)); };
    std::vector<std::string> names = {". .x", " . . Home", ". \xc2\xa0.", "Page"};
    if (trial > 0) {
      names.clear();
      for (int i = 0; i < 6; ++i) names.push_back(random_name(rng));
    }
    for (const std::string& name : names) {
      const std::string file = file_for(name, file_taken);
      taken.insert(fold(file));
      job.pages.push_back(new_page(name, file));
    }
    job.current = job.pages.front().id;
    auto r = save_staged(job);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    expect_found_again(t.path(), job);
  }
}

// A page file the next open would drop is refused before anything is written.
TEST(SaveNames, RefusesAFileTheManifestWouldDrop) {
  for (const std::string file : {".x.vyx", "Pages/.hidden/P.vyx", "a/b/c/d/e/f/g/h/i.vyx"}) {
    SCOPED_TRACE(file);
    TempDir t;
    SaveJob job{.root = t.path(), .pages = {new_page("P", "P.vyx"), new_page("Q", file)},
                .current = {}, .design_systems = {}, .known = {}, .trash = {}, .copy_assets = {}};
    auto r = save_staged(job);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), (t.path() / file).string() + ": a page file cannot be kept in the project");
    EXPECT_TRUE(fs::is_empty(t.path()));
  }
}

}  // namespace
}  // namespace pelm::editor::project
