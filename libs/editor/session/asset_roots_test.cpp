/*
 * Resolves references against real files in a temporary design folder and staging folder, adding
 * files step by step because what exists on disk decides which path comes back. References that
 * match no file are expected joined to the design folder, or unchanged when they are absolute,
 * carry a scheme or have no folder to join.
 */
#include <gtest/gtest.h>

#include "editor/project/test_support.h"
#include "editor/session/held.h"

namespace pelm::editor::session {
namespace {

using project::testing::TempDir;
namespace fs = std::filesystem;

struct Folders {
  TempDir tmp;
  AssetRoots roots;
  Folders() {
    roots.folder = tmp.dir("design");
    roots.staging = tmp.dir("staging");
  }
};

TEST(AssetRoots, PlainReferencesTryTheFolderThenTheStaging) {
  Folders f;
  // Nowhere: the folder's missing file.
  EXPECT_EQ(f.roots.resolve("Assets/a.png"), *f.roots.folder / "Assets/a.png");
  f.tmp.file("staging/Assets/a.png", "s");
  EXPECT_EQ(f.roots.resolve("Assets/a.png"), *f.roots.staging / "Assets/a.png");
  f.tmp.file("design/Assets/a.png", "d");
  EXPECT_EQ(f.roots.resolve("Assets/a.png"), *f.roots.folder / "Assets/a.png");
  // Doubled slashes and inner "." parts still name plain files.
  f.tmp.file("staging/x/y.png", "s");
  // Path equality does not normalise, so the expected path keeps the same inner "." as the
  // reference.
  EXPECT_EQ(f.roots.resolve("x//./y.png"), *f.roots.staging / "x//./y.png");
}

TEST(AssetRoots, AliasesWinWhenTheirCopyExists) {
  Folders f;
  // The ".." bars this key from the staging lookup by its own name, so only the alias can lead
  // there.
  f.roots.aliases["../shared/logo.png"] = "Assets/0123.png";
  // The copy is missing: the reference resolves as itself, joined to the folder.
  EXPECT_EQ(f.roots.resolve("../shared/logo.png"), *f.roots.folder / "../shared/logo.png");
  f.tmp.file("staging/Assets/0123.png", "x");
  EXPECT_EQ(f.roots.resolve("../shared/logo.png"), *f.roots.staging / "Assets/0123.png");
}

TEST(AssetRoots, OtherReferences) {
  Folders f;
  const fs::path folder = *f.roots.folder;
  // None of these exist on disk; "~" stays a literal folder name.
  const std::pair<std::string, fs::path> cases[] = {
      {"/abs/a.png", "/abs/a.png"},
      {"https://example.com/a.png", "https://example.com/a.png"},
      {"../up/a.png", folder / "../up/a.png"},
      {"~/a.png", folder / "~/a.png"},
      {"./a.png", folder / "./a.png"},
      {"a//b.png", folder / "a//b.png"},
      {"", folder / ""},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(f.roots.resolve(ref), want) << ref;

  AssetRoots none;  // a design without a folder on disk
  // With neither root set, even a plain reference comes back relative.
  EXPECT_EQ(none.resolve("Assets/a.png"), fs::path("Assets/a.png"));
  EXPECT_EQ(none.resolve("../a.png"), fs::path("../a.png"));
}

}  // namespace
}  // namespace pelm::editor::session
