// The file-system side of the path rules, on fixture trees in a private temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "editor/project/manifest.h"
#include "editor/project/paths.h"
#include "editor/project/test_support.h"

namespace pelm::editor::project {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// Sets HOME for the life of the object.
class HomeAt {
 public:
  // The old value is copied before setenv, which may invalidate the pointer getenv returned. The
  // environment belongs to the whole process, so nested objects must end in reverse order.
  explicit HomeAt(const fs::path& home) {
    if (const char* h = std::getenv("HOME")) saved_ = h;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~HomeAt() {
    // An unset HOME is told apart from an empty one, so the destructor puts back exactly what was
    // there.
    if (saved_) {
      ::setenv("HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// Page ids run 3, 5, 7 and so on, so they are distinct within one manifest. An empty list still
// gives a valid manifest with an empty "pages" array.
std::string manifest_with(const std::vector<std::string>& files) {
  Manifest m;
  uint64_t n = 1;
  for (const auto& f : files) m.pages.push_back({stem(f), f, PageId{n += 2}});
  return Manifest::to_json(m);
}

TEST(Classify, ProjectKinds) {
  TempDir t;
  t.dir("Work.vyx");
  t.file("Plain/.vyx/project.json", manifest_with({}));
  t.file("Legacy/a.bl");
  t.file("Legacy/b.design");
  t.file("Mixed/a.bl");
  // One .vyx file among the legacy canvases is enough to make classify answer false.
  t.file("Mixed/c.vyx");
  t.dir("Empty");
  t.file("Sorvan/.sorvan/settings.json", "{}");
  // Shows that ".sorvan" is looked at before the file names: this folder is legacy although its
  // one canvas is a .vyx file.
  t.file("Sorvan/c.vyx");
  t.dir("Both/.sorvan");
  t.dir("Both/.vyx");

  EXPECT_TRUE(is_project_folder(t / "Work.vyx"));
  EXPECT_TRUE(is_project_folder(t / "Plain"));
  EXPECT_TRUE(is_project_folder(t / "Sorvan"));
  // Legacy canvases alone do not make a project folder, yet classify answers true for the same
  // folder below; the two questions are separate.
  EXPECT_FALSE(is_project_folder(t / "Legacy"));
  EXPECT_FALSE(is_project_folder(t / "Empty"));

  EXPECT_TRUE(classify(t / "Legacy"));
  EXPECT_FALSE(classify(t / "Mixed"));
  EXPECT_FALSE(classify(t / "Empty"));
  EXPECT_TRUE(classify(t / "Sorvan"));
  EXPECT_FALSE(classify(t / "Both"));
  EXPECT_FALSE(classify(t / "Work.vyx"));

  EXPECT_EQ(opens(t / "Work.vyx"), OpenAs::AsProject);
  // Plain holds project metadata, but opens goes by the extension and classify, so it answers
  // AsFolder.
  EXPECT_EQ(opens(t / "Plain"), OpenAs::AsFolder);
  EXPECT_EQ(opens(t / "Legacy"), OpenAs::AsProject);
  EXPECT_EQ(opens(t / "Empty"), OpenAs::AsFolder);
  EXPECT_EQ(opens(t / "Legacy/a.bl"), OpenAs::AsProject);
  EXPECT_EQ(opens(t / "Mixed/c.vyx"), OpenAs::AsDocument);
  EXPECT_EQ(opens(t / "missing.txt"), OpenAs::AsProject);
}

// Pins both sides of the limit: seven numbered folders put the package at the eighth ancestor,
// eight put it just out of reach.
TEST(Classify, OpensLooksAtEightAncestors) {
  TempDir t;
  const std::string deep8 = "P.vyx/1/2/3/4/5/6/7/x.vyx";    // P.vyx is the 8th ancestor
  const std::string deep9 = "Q.vyx/1/2/3/4/5/6/7/8/x.vyx";  // Q.vyx is the 9th
  t.file(deep8);
  t.file(deep9);
  EXPECT_EQ(opens(t / deep8), OpenAs::AsProject);
  EXPECT_EQ(opens(t / deep9), OpenAs::AsDocument);
}

TEST(Classify, CanvasFiles) {
  TempDir t;
  t.file("F/b.vyx");
  t.file("F/a.bl");
  t.file("F/B.vyx");
  t.file("F/x.design");
  // From here on each entry breaks one rule of canvas_files: a hidden name, another extension, a
  // folder with the right extension, and a link to a real canvas.
  t.file("F/.hidden.vyx");
  t.file("F/notes.txt");
  t.dir("F/dir.vyx");
  t.link("F/link.vyx", "b.vyx");
  EXPECT_EQ(canvas_files(t / "F"),
            (std::vector<std::string>{"B.vyx", "a.bl", "b.vyx", "x.design"}));
  EXPECT_TRUE(canvas_files(t / "missing").empty());
  EXPECT_TRUE(is_canvas_file(t / "F/b.vyx"));
  EXPECT_FALSE(is_canvas_file(t / "F/link.vyx"));
  EXPECT_FALSE(is_canvas_file(t / "F/.hidden.vyx"));
  EXPECT_FALSE(is_canvas_file(t / "F/dir.vyx"));
  EXPECT_FALSE(is_canvas_file(t / "F/notes.txt"));
}

TEST(Classify, SorvanLastCanvas) {
  TempDir t;
  t.file("A/.sorvan/settings.json", R"({"lastOpenCanvasId":"Home.bl","x":1})");
  t.file("B/.sorvan/settings.json", R"({"lastOpenCanvasId":7})");
  t.file("C/.sorvan/settings.json", "{");
  t.dir("D/.sorvan");
  // Asserted rather than expected, because without the FIFO the case would pass as a plain missing
  // file and prove nothing.
  ASSERT_EQ(::mkfifo((t / "D/.sorvan/settings.json").c_str(), 0600), 0);
  EXPECT_EQ(sorvan_last_canvas(t / "A"), "Home.bl");
  EXPECT_EQ(sorvan_last_canvas(t / "B"), std::nullopt);
  EXPECT_EQ(sorvan_last_canvas(t / "C"), std::nullopt);
  EXPECT_EQ(sorvan_last_canvas(t / "D"), std::nullopt);  // a FIFO must not hang
  // E is not created at all, which covers the missing folder.
  EXPECT_EQ(sorvan_last_canvas(t / "E"), std::nullopt);
}

// The guard fixture: links to folders and files, a nested project, a package, hidden folders.
class Guards : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("A/page.vyx");
    t.file("A/B/deep.vyx");
    t.link("L", "A");
    // Link targets are relative to the link's own folder, so A/LB leads to A/B.
    t.link("A/LB", "B");
    t.link("F", "A/page.vyx");
    t.file("N/.vyx/project.json", manifest_with({}));
    t.file("N/inner.vyx");
    t.file("Pk.vyx/inner.vyx");
    t.file(".hidden/x.vyx");
    t.file("node_modules/x.vyx");
  }
  TempDir t;
};

// "L/x/y" is true although x does not exist, because the walk stops at the link first.
// "Missing/L/x" is false because the walk ends at the folder it cannot examine. "F" and "L" are
// last components and so not looked at.
TEST_F(Guards, LinkedFolder) {
  const std::pair<const char*, bool> cases[] = {
      {"L/page.vyx", true},    {"A/page.vyx", false}, {"A/LB/deep.vyx", true},
      {"A/B/deep.vyx", false}, {"F", false},          {"L", false},
      {"Missing/L/x", false},  {"/x", false},         {"L/x/y", true},
  };
  for (auto [rel, want] : cases) EXPECT_EQ(linked_folder(t.path(), rel), want) << rel;
}

// N counts through its manifest and Pk.vyx through its name. "N" alone is false, since the last
// component is not tested.
TEST_F(Guards, CrossesProject) {
  const std::pair<const char*, bool> cases[] = {
      {"N/inner.vyx", true}, {"Pk.vyx/inner.vyx", true}, {"A/B/deep.vyx", false},
      {"N", false},          {"Missing/N/x", false},
  };
  for (auto [rel, want] : cases) EXPECT_EQ(crosses_project(t.path(), rel), want) << rel;
}

TEST_F(Guards, SameFileAndRelPath) {
  EXPECT_TRUE(same_file(t / "F", t / "A/page.vyx"));
  EXPECT_TRUE(same_file(t / "L/page.vyx", t / "A/page.vyx"));
  EXPECT_FALSE(same_file(t / "A/page.vyx", t / "A/B/deep.vyx"));
  // Equal paths are not enough: stat must succeed for both.
  EXPECT_FALSE(same_file(t / "missing", t / "missing"));

  EXPECT_EQ(rel_path(t.path(), t / "A/B/deep.vyx"), "A/B/deep.vyx");
  // The appended empty part gives the base a trailing separator, and the other path holds a "."
  // part; both must vanish before the comparison.
  EXPECT_EQ(rel_path(t.path() / "", t / "./A/page.vyx"), "A/page.vyx");
  EXPECT_EQ(rel_path(t.path(), t.path()), std::nullopt);
  EXPECT_EQ(rel_path(t / "A", t / "N/inner.vyx"), std::nullopt);
  // These paths need not exist, since rel_path does not read the disk.
  EXPECT_EQ(rel_path("/a", "/a/b\xff/c"), std::nullopt);
}

TEST(Locate, FoldersFilesAndLinks) {
  TempDir t;
  const fs::path p = t.dir("Proj");
  // The first page lies outside Pages and must be passed over. The second is spelled "pages" while
  // the folder on disk is "Pages", so it is found only by a comparison that ignores case.
  t.file("Proj/.vyx/project.json",
         manifest_with({"Other/x.vyx", "pages/Home.bl", "Pages/Second.vyx"}));
  t.file("Proj/Pages/Home.bl");
  t.dir("Proj/Empty");
  t.file("Proj/Other/x.vyx");
  t.link("Elsewhere.vyx", "Proj/Other/x.vyx");
  t.file("Loose/Poster.vyx");
  t.file("Loose/notes.txt");
  // HOME is set to the fixture's root so that the search for an enclosing project cannot climb
  // above it.
  const HomeAt home(t.path());

  // A sub-folder answers the project and its first page in manifest order, ignoring case.
  EXPECT_EQ(locate(p / "Pages"), Located(ProjectAt{p, "pages/Home.bl", false}));
  // Proj encloses this folder but lists no page in it, so the folder is answered as its own root.
  EXPECT_EQ(locate(p / "Empty"), Located(ProjectAt{p / "Empty", std::nullopt, false}));
  EXPECT_EQ(locate(p), Located(ProjectAt{p, std::nullopt, false}));
  EXPECT_EQ(locate(p / "Other/x.vyx"), Located(ProjectAt{p, "Other/x.vyx", false}));
  // A link to a canvas answers the project of the link's target.
  EXPECT_EQ(locate(t / "Elsewhere.vyx"), Located(ProjectAt{p, "Other/x.vyx", false}));
  // A loose design file: its folder, with the file as the page.
  EXPECT_EQ(locate(t / "Loose/Poster.vyx"), Located(ProjectAt{t / "Loose", "Poster.vyx", false}));
  // The extension is refused before any search for a project starts.
  EXPECT_EQ(locate(t / "Loose/notes.txt"), Located(NoProject{t / "Loose/notes.txt"}));
}

TEST(Locate, LegacyProjectSubFolder) {
  TempDir t;
  t.dir("Old/.sorvan");
  t.file("Old/Sub/b.design");
  t.file("Old/Sub/a.bl");
  const HomeAt home(t.path());
  EXPECT_EQ(locate(t / "Old/Sub"), Located(ProjectAt{t / "Old", "Sub/a.bl", true}));
}

TEST(Locate, EnclosingProjectStopsAtHomeAndAfterEightAncestors) {
  TempDir t;
  t.file("P/.vyx/project.json", manifest_with({}));
  t.file("P/home/a/page.vyx");
  t.file("P/1/2/3/4/5/6/7/x.vyx");
  t.file("P/1/2/3/4/5/6/7/8/y.vyx");
  t.file("P/.hidden/z.vyx");
  t.link("P/L", "1");
  {
    // The search tries P/home/a and P/home, then stops because P lies above HOME. The block ends
    // this object before the next HomeAt is made; with the wider HOME the same file is found in P.
    const HomeAt home(t / "P/home");
    EXPECT_EQ(enclosing_project(t / "P/home/a/page.vyx", false), std::nullopt);
  }
  const HomeAt home(t.path());
  EXPECT_EQ(enclosing_project(t / "P/home/a/page.vyx", false),
            (Enclosing{t / "P", "home/a/page.vyx"}));
  EXPECT_EQ(enclosing_project(t / "P/1/2/3/4/5/6/7/x.vyx", false),
            (Enclosing{t / "P", "1/2/3/4/5/6/7/x.vyx"}));
  // Here P is the ninth ancestor, one more than the search tries.
  EXPECT_EQ(enclosing_project(t / "P/1/2/3/4/5/6/7/8/y.vyx", false), std::nullopt);
  EXPECT_EQ(enclosing_project(t / "P/1/2", true), (Enclosing{t / "P", "1/2"}));
  // P is near enough, but safe_rel_path refuses the path through the hidden folder, which ends the
  // search.
  EXPECT_EQ(enclosing_project(t / "P/.hidden/z.vyx", false), std::nullopt);
  // Never through a linked folder, the folder itself included.
  EXPECT_EQ(enclosing_project(t / "P/L/2", true), std::nullopt);
  // Depends on the dummy component enclosing_project adds for folders; without it L would be the
  // last component and go unexamined.
  EXPECT_EQ(enclosing_project(t / "P/L", true), std::nullopt);
}

}  // namespace
}  // namespace pelm::editor::project
