// The text rules of project paths: safe relative paths and names, stems, file bases and folding.
#include "editor/project/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace pelm::editor::project {
namespace {

// The first two cases sit on either side of the limit of eight parts. The case with a NUL passes
// its length, since a plain literal would end at that byte.
TEST(Paths, SafeRelPath) {
  const std::pair<std::string, bool> cases[] = {
      {"a/b/c/d/e/f/g/h.bl", true},
      {"a/b/c/d/e/f/g/h/i.bl", false},
      {"Home.vyx", true},
      {"Pages/Home.vyx", true},
      {"", false},
      {"/etc/passwd", false},
      {"a//b", false},
      {"a/", false},
      {"./a", false},
      {"a/./b", false},
      {"../a", false},
      {"a/../b", false},
      {".vyx/project.json", false},
      {"a/.hidden/b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"..", false},
      {"name with spaces.vyx", true},
      {"\xc3\xa9t\xc3\xa9/x", true},
  };
  for (const auto& [rel, want] : cases) EXPECT_EQ(safe_rel_path(rel), want) << rel;
}

// Whatever `safe_rel_path` accepts stays below the root, lexically and component by component.
TEST(Paths, NothingAcceptedLeavesTheRoot) {
  // A fixed seed gives the same paths in every run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  // Forbidden pieces are mixed with harmless ones. "x/" and "/" let long paths form, so the limit
  // on parts is reached as well.
  const std::vector<std::string> bits = {"..",       ".",  "/",     "\\", std::string(1, '\0'),
                                         ".git",     "a",  "b.vyx", "~",  " ",
                                         "\xc3\xa9", "//", "...",   "x/"};
  const std::filesystem::path root = "/root/project";
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string rel;
    for (int n = 1 + static_cast<int>(rng() % 14); n > 0; --n) rel += bits[rng() % bits.size()];
    if (!safe_rel_path(rel)) continue;
    ++accepted;
    // lexically_normal resolves "." and ".." in the text alone, so the made-up root need not
    // exist. The slash added to the prefix keeps the root itself, or a sibling such as
    // "/root/project2", from passing.
    const std::string joined = (root / rel).lexically_normal().string();
    ASSERT_TRUE(joined.starts_with(root.string() + "/")) << rel;
    ASSERT_FALSE(std::filesystem::path(rel).is_absolute()) << rel;
    int parts = 0;
    for (const auto& part : std::filesystem::path(rel)) {
      ++parts;
      ASSERT_TRUE(part != ".." && part != "." && !part.empty() && part.string()[0] != '.') << rel;
    }
    ASSERT_LE(parts, 8) << rel;
    ASSERT_EQ(rel.find('\0'), std::string::npos);
    ASSERT_EQ(rel.find('\\'), std::string::npos);
  }
  // Without this the test would also pass if every path were refused and the checks above never
  // ran.
  EXPECT_GT(accepted, 500);
}

TEST(Paths, SafeFileNameAndParent) {
  EXPECT_TRUE(safe_file_name("Home.vyx"));
  for (const std::string& bad :
       std::vector<std::string>{"", ".x", "a/b", "a\\b", std::string("a\0", 2)})
    EXPECT_FALSE(safe_file_name(bad));
  EXPECT_EQ(parent_of("Pages/Sub/Home.vyx"), "Pages/Sub");
  EXPECT_EQ(parent_of("Home.vyx"), "");
}

TEST(Paths, Stem) {
  // Just the last extension goes, so "Archive.2024.bl" keeps its year. "x/.." has no file name and
  // comes back whole.
  const std::pair<const char*, const char*> cases[] = {
      {"Pages/Home.bl", "Home"},
      {"Archive.2024.bl", "Archive.2024"},
      {".hidden", ".hidden"},
      {"a/.x.vyx", ".x"},
      {"noext", "noext"},
      {"dir/", "dir"},
      {"", ""},
      {"x/..", "x/.."},
      {"bad\xff.vyx", "bad\xef\xbf\xbd"},
  };
  for (auto [path, want] : cases) EXPECT_EQ(stem(path), want) << path;
}

TEST(Paths, FileBase) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x7f"
  // followed directly by "d" would be read as one longer escape.
  const std::pair<std::string, std::string> cases[] = {
      {" ../Home: v2 ", "-Home- v2"},
      {"...", "Page"},
      {"   ", "Page"},
      {"", "Page"},
      {". . x", "x"},
      {". .x", "x"},
      {" . \xc2\xa0. . .Home", "Home"},
      {". . .", "Page"},
      {"a\\b\tc\x7f"
       "d\xc2\x85"
       "e",
       "a-b-c-d-e"},
      {std::string("a\0b", 3), "a-b"},
      {"\xc2\xa0 Home \xe3\x80\x80", "Home"},
      {"Caf\xc3\xa9", "Caf\xc3\xa9"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(file_base(name), want) << name;
  std::string e300;
  for (int i = 0; i < 300; ++i) e300 += "\xc3\xa9";
  // Each character has two bytes, so 200 bytes hold exactly 100 of them and the cut need not move.
  // With "x" in front, byte 200 is the second half of a character, which gives 199.
  EXPECT_EQ(file_base(e300), e300.substr(0, 200));
  // A cut that would split a character steps back to its start.
  EXPECT_EQ(file_base("x" + e300).size(), 199u);
  // The cut comes after trimming and no second trim follows, so the first of the two spaces stays
  // as the last byte.
  EXPECT_EQ(file_base(std::string(199, 'a') + "  " + std::string(10, 'b')),
            std::string(199, 'a') + " ");
}

TEST(Paths, FoldJoinsCompositionAndCase) {
  EXPECT_EQ(fold("\xc3\x85"), fold("A\xcc\x8a"));  // Å, composed and decomposed
  EXPECT_EQ(fold("\xc3\x85"), fold("a\xcc\x8a"));
  EXPECT_EQ(fold("ABC"), "abc");
  // Lower-casing leaves the sharp s alone, where full case folding would turn it into "ss".
  EXPECT_EQ(fold("Stra\xc3\x9f"
                 "E"),
            "stra\xc3\x9f"
            "e");
  EXPECT_EQ(fold("\xce\xa3\xce\xa3"), "\xcf\x83\xcf\x83");  // no final-sigma context
  EXPECT_EQ(fold("\xc4\xb0"), "i\xcc\x87");                 // İ lowers to i + dot above
  EXPECT_EQ(fold("x\xff"), "x\xef\xbf\xbd");
}

TEST(Paths, LegacyAndVyxExtensions) {
  EXPECT_TRUE(is_legacy_canvas("a.BL"));
  EXPECT_TRUE(is_legacy_canvas("dir/a.Design"));
  EXPECT_FALSE(is_legacy_canvas("a.vyx"));
  // A leading dot starts a hidden name, not an extension, so ".bl" and ".vyx" have none.
  EXPECT_FALSE(is_legacy_canvas(".bl"));
  EXPECT_TRUE(has_vyx_extension("Work.VYX"));
  EXPECT_FALSE(has_vyx_extension(".vyx"));
}

}  // namespace
}  // namespace pelm::editor::project
