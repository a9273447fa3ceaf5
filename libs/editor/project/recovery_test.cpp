/*
 * Checks the recovery decision against real folder trees in temporary directories. The project
 * cases share one table: each gets a fresh tree from base, changes it through its setup function,
 * and compares the answer of recovery_in with the expected one. The design-file tests call
 * doc_autosave_dir and recovery_in_dir directly, with no manifest or folders to compare against.
 */
#include "editor/project/recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "editor/project/test_support.h"

namespace pelm::editor::project {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Ids are derived from the file names, so two lists built from the same names in the same order
// hold equal entries.
Manifest pages_of(std::initializer_list<std::string> files) {
  Manifest m;
  for (const auto& f : files)
    m.pages.push_back({fs::path(f).stem().string(), f, PageId::of_file(f)});
  return m;
}

// A project folder with two pages and a design system, and an empty autosave folder.
void base(const TempDir& t) {
  t.file("p/A.vyx", "a");
  t.file("p/B.vyx", "b");
  t.file("p/Styles/Brand.ds", "brand");
  t.file("p/.vyx/project.json", Manifest::to_json(pages_of({"A.vyx", "B.vyx"})));
  t.dir("p/.vyx/autosave");
}

TEST(Recovery, ProjectFolderCases) {
  // One setup function captures this by reference, so it has to outlive the loop over the cases.
  const std::string snap_same = Manifest::to_json(pages_of({"A.vyx", "B.vyx"}));
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> setup;
    bool offered;
  } cases[] = {
      {"empty autosave", [](const TempDir&) {}, false},
      {"no autosave folder", [](const TempDir& t) { fs::remove(t / "p/.vyx/autosave"); }, false},
      {"a page autosave",
       [](const TempDir& t) { t.file("p/.vyx/autosave/0123456789abcdef.bl", "x"); }, true},
      {"only a hidden page file and an unchanged page list",
       [&](const TempDir& t) {
         t.file("p/.vyx/autosave/.0123456789abcdef.bl", "x");
         t.file("p/.vyx/autosave/project.json", snap_same);
       },
       false},
      {"pages in another order",
       [](const TempDir& t) {
         // Both ids are in the current manifest, so neither entry is dropped and the order alone
         // makes the lists differ.
         t.file("p/.vyx/autosave/project.json", Manifest::to_json(pages_of({"B.vyx", "A.vyx"})));
       },
       true},
      {"an added entry that only records a canvas on disk",
       [](const TempDir& t) {
         // With C.vyx on disk the third entry is dropped, which leaves A and B, equal to the
         // current list.
         t.file("p/C.vyx", "c");
         t.file("p/.vyx/autosave/project.json",
                Manifest::to_json(pages_of({"A.vyx", "B.vyx", "C.vyx"})));
       },
       false},
      {"an added entry whose canvas is missing",
       [](const TempDir& t) {
         // Without the file the entry stays, so three pages stand against two.
         t.file("p/.vyx/autosave/project.json",
                Manifest::to_json(pages_of({"A.vyx", "B.vyx", "C.vyx"})));
       },
       true},
      {"an unreadable page list",
       [](const TempDir& t) { t.file("p/.vyx/autosave/project.json", "{"); }, false},
      {"an equal design system",
       [](const TempDir& t) { t.file("p/.vyx/autosave/Styles/Brand.ds", "brand"); }, false},
      {"a design system one byte off",
       [](const TempDir& t) { t.file("p/.vyx/autosave/Styles/Brand.ds", "brand!"); }, true},
      {"a design system missing on disk",
       [](const TempDir& t) { t.file("p/.vyx/autosave/Styles/New.ds", "n"); }, true},
      {"a FIFO and a link in Styles are not read",
       [](const TempDir& t) {
         // The folder has to exist before mkfifo can create an entry in it.
         t.dir("p/.vyx/autosave/Styles");
         ::mkfifo((t / "p/.vyx/autosave/Styles/Fifo.ds").c_str(), 0600);
         // The target lies outside the project, four levels above the link's folder. Were the link
         // followed, its text would have no counterpart in the project and recovery would be
         // offered.
         t.file("secret.ds", "s");
         t.link("p/.vyx/autosave/Styles/Leak.ds", "../../../../secret.ds");
       },
       false},
      {"a snapshot manifest that is a FIFO",
       [](const TempDir& t) { ::mkfifo((t / "p/.vyx/autosave/project.json").c_str(), 0600); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    base(t);
    c.setup(t);
    const auto r = recovery_in(t / "p");
    EXPECT_EQ(r.has_value(), c.offered);
    // EXPECT_EQ does not stop the test, so an empty result must not be dereferenced here.
    if (r) {
      EXPECT_EQ(*r, t / "p/.vyx/autosave");
    }
  }
}

TEST(Recovery, DesignFileWithoutItsOwnText) {
  TempDir t;
  const auto dir = doc_autosave_dir(t / "Poster.vyx");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, t / ".vyx/autosave/Poster.vyx");
  // A single entry with no current manifest stays below the threshold of two pages.
  t.file(".vyx/autosave/Poster.vyx/project.json", Manifest::to_json(pages_of({"Poster.vyx"})));
  EXPECT_FALSE(recovery_in_dir(*dir, std::nullopt, std::nullopt, std::nullopt));
  t.file(".vyx/autosave/Poster.vyx/project.json",
         Manifest::to_json(pages_of({"Poster.vyx", "Two"})));
  // No page root was given, so the entry "Two" cannot be dropped and the count reaches two.
  EXPECT_TRUE(recovery_in_dir(*dir, std::nullopt, std::nullopt, std::nullopt));
}

TEST(Recovery, DocAutosaveDir) {
  EXPECT_FALSE(doc_autosave_dir("Poster.vyx"));
  EXPECT_FALSE(doc_autosave_dir("/x/"));
  EXPECT_EQ(doc_autosave_dir("/x/a.vyx"), fs::path("/x/.vyx/autosave/a.vyx"));
}

}  // namespace
}  // namespace pelm::editor::project
