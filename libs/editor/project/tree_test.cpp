/*
 * Checks the natural text order, and checks folder listing, page overlay and canvas walk against
 * real temporary folders. The folder tests build their own files, folders and links in a TempDir
 * and mostly compare whole ordered lists, so a change in sorting, skipping or classifying shows up
 * at once. The overlay test takes its input from list_dir, which ties the two together. The text
 * order is tested by fixed pairs and by seeded random texts.
 */
#include "editor/project/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "editor/project/manifest.h"
#include "editor/project/test_support.h"

namespace pelm::editor::project {
namespace {

using testing::TempDir;

std::vector<std::string> names(const Listing& l) {
  std::vector<std::string> out;
  for (const auto& e : l.entries) out.push_back(e.name);
  return out;
}

// Reduces the ordering to -1, 0 or 1 so that the signs of two comparisons can be checked with
// plain integer assertions.
int cmp(std::string_view a, std::string_view b) {
  const auto o = natural(a, b);
  return o < 0 ? -1 : o > 0 ? 1 : 0;
}

TEST(Natural, Order) {
  // In each pair the first text must be smaller. "007" and "7" are equal as numbers, so their
  // bytes decide, while "007" is before "7a" because it ends first. In "a1b" and "a01c" the
  // numbers tie and the letters b and c decide.
  const std::pair<const char*, const char*> less[] = {
      {"Page 1", "page 2"},
      {"page 2", "Page 10"},
      {"a", "B"},
      {"B", "b"},
      {"007", "7"},
      {"007", "7a"},
      {"x9", "x10"},
      {"x", "x0"},
      {"a1b", "a01c"},
      {"", "a"},
      {"\xc3\x89", "\xc3\xa9"},  // É, é: equal folded, bytes decide
      {"e", "\xc3\xa9"},
      {"0", "00"},
      {"file", "file.txt"},
      {"1 x", "1x"},
  };
  // Both directions are checked, since an order that answers "less" either way round would pass
  // the first check alone.
  for (auto [a, b] : less) {
    EXPECT_LT(cmp(a, b), 0) << a << " < " << b;
    EXPECT_GT(cmp(b, a), 0) << b << " > " << a;
  }
  EXPECT_EQ(cmp("Same", "Same"), 0);
}

// A total order that agrees with equality: antisymmetric, transitive, zero only for equal texts.
TEST(Natural, IsATotalOrder) {
  // The fixed seed makes a failure repeatable. The pieces are chosen to collide: "0" with "00",
  // upper with lower case, "\xc3\x9f" with "ss", and a byte that is not valid UTF-8.
  std::mt19937_64 rng(99);
  const std::vector<std::string> bits = {
      "a",        "A",        "b",        "0",  "00",       "1", "9",        "10",   " ", "-",
      "\xc3\xa9", "\xc3\x89", "\xc3\x9f", "ss", "\xc4\xb0", "i", "\xcc\x87", "\xff", "z", "Z"};
  auto text = [&] {
    std::string s;
    for (int n = static_cast<int>(rng() % 5); n > 0; --n) s += bits[rng() % bits.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = text(), b = text(), c = text();
    const int ab = cmp(a, b), ba = cmp(b, a), bc = cmp(b, c), ac = cmp(a, c);
    // Zero is allowed only for identical texts, so "00" and "0", or "A" and "a", must still come
    // out as different.
    ASSERT_EQ(ab == 0, a == b) << a << "|" << b;
    ASSERT_EQ(ab<0, ba> 0) << a << "|" << b;
    if (ab < 0 && bc < 0) {
      ASSERT_LT(ac, 0) << a << "|" << b << "|" << c;
    }
    if (ab > 0 && bc > 0) {
      ASSERT_GT(ac, 0) << a << "|" << b << "|" << c;
    }
  }
  // Sorts many short texts, with repeats likely, and checks neighbours with "at most" because
  // equal texts may stand side by side.
  std::vector<std::string> all;
  for (int i = 0; i < 2000; ++i) all.push_back(text());
  std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return natural(x, y) < 0; });
  for (size_t i = 1; i < all.size(); ++i) ASSERT_LE(cmp(all[i - 1], all[i]), 0);
}

TEST(Tree, ListsSortedAndClassified) {
  TempDir t;
  t.file("Page 10.vyx");
  t.file("page 2.vyx");
  t.file("Page 1.vyx");
  t.file("Archive.2024.bl");
  t.file("photo.JPG");
  t.file("notes.txt");
  t.dir("Poster.vyx");
  t.dir("Zeta");
  t.dir("alpha");
  // The project file inside its ".vyx" folder is what makes "Nested" a NestedProject; it still
  // sorts among the folders.
  t.file("Nested/.vyx/project.json", "{\"pages\":[]}");
  t.file(".hidden");
  t.dir("node_modules");
  // Both links must be listed as Other, even the one whose name ends in ".vyx" and points to a
  // real canvas.
  t.link("LinkDir", "alpha");
  t.link("LinkFile.vyx", "Page 1.vyx");
  // This name is not valid UTF-8, so it must be missing from the list, like ".hidden" and
  // "node_modules".
  t.file("bad\xff.vyx");
  const auto l = list_dir(t.path(), "").value();
  // Three folders come first. "Poster.vyx" is a folder on disk but sorts last among the files,
  // because packages are not grouped with folders.
  EXPECT_EQ(names(l),
            (std::vector<std::string>{"alpha", "Nested", "Zeta", "Archive.2024.bl", "LinkDir",
                                      "LinkFile.vyx", "notes.txt", "Page 1.vyx", "page 2.vyx",
                                      "Page 10.vyx", "photo.JPG", "Poster.vyx"}));
  std::vector<EntryKind> kinds;
  for (const auto& e : l.entries) kinds.push_back(e.kind);
  using K = EntryKind;
  EXPECT_EQ(kinds,
            (std::vector<K>{K::Dir, K::NestedProject, K::Dir, K::LegacyCanvas, K::Other, K::Other,
                            K::Other, K::Canvas, K::Canvas, K::Canvas, K::Image, K::Package}));
  EXPECT_EQ(l.left_out, 0u);
  EXPECT_EQ(l.entries[0].path, "alpha");

  // The path of a nested entry must include the listed folder, not just the entry's own name.
  t.file("alpha/Sub/x.vyx");
  const auto sub = list_dir(t.path(), "alpha").value();
  ASSERT_EQ(sub.entries.size(), 1u);
  EXPECT_EQ(sub.entries[0].path, "alpha/Sub");
}

TEST(Tree, RefusedFolders) {
  TempDir t;
  // Nine nested folders: the path down to "i" has nine components and is refused, while the one
  // down to "h" has eight and is accepted.
  t.file("a/b/c/d/e/f/g/h/i/x.vyx");
  t.dir(".vyx");
  t.dir("real/inner");
  t.link("link", "real");
  struct Case {
    const char* rel;
    const char* message;
  };
  const Case cases[] = {
      {"..", "not a folder of the project"},
      {"a/../a", "not a folder of the project"},
      {"/etc", "not a folder of the project"},
      {".vyx", "not a folder of the project"},
      {"a/b/c/d/e/f/g/h/i", "not a folder of the project"},
      {"link", "a linked folder is not followed"},
      {"link/inner", "a linked folder is not followed"},
  };
  for (const Case& c : cases) {
    auto r = list_dir(t.path(), c.rel);
    ASSERT_FALSE(r.has_value()) << c.rel;
    EXPECT_EQ(r.error().message, c.message) << c.rel;
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
  }
  // A well-formed path to nothing gets past the path check, so the error is the system's and not
  // InvalidInput.
  EXPECT_EQ(list_dir(t.path(), "missing").error().kind, IoErrorKind::Os);
  EXPECT_TRUE(list_dir(t.path(), "a/b/c/d/e/f/g/h").has_value());
}

TEST(Tree, KeepsTheFirst2000) {
  TempDir t;
  // 2500 files and one folder make 2501 entries, so 501 are left out. The folder takes the first
  // place, which leaves 1999 for files: n0 to n1998.
  for (int i = 0; i < 2500; ++i) t.file("F/n" + std::to_string(i) + ".txt");
  t.dir("F/zz");
  const auto l = list_dir(t.path(), "F").value();
  ASSERT_EQ(l.entries.size(), 2000u);
  EXPECT_EQ(l.left_out, 501u);
  EXPECT_EQ(l.entries[0].name, "zz");  // folders first
  EXPECT_EQ(l.entries[1].name, "n0.txt");
  EXPECT_EQ(l.entries[1999].name, "n1998.txt");
}

TEST(Tree, OverlayLaysPagesOverTheListing) {
  TempDir t;
  t.file("Pages/Home.vyx");
  t.file("Pages/ABOUT.vyx");
  t.file("Pages/Old.bl");
  t.file("Pages/Loose.vyx");
  t.dir("Pages/Sub");
  const auto l = list_dir(t.path(), "Pages").value();
  // The spots cover an exact match, a match that differs in case, a page without a file and a page
  // of another folder.
  const std::vector<PageSpot> spots = {
      {"Pages/Home.vyx", PageId{1}, true, true, false},
      {"Pages/about.vyx", PageId{3}, true, false, true},  // differs only in case
      {"Pages/New.vyx", PageId{5}, false, false, true},   // not written yet
      {"Other/Far.vyx", PageId{7}, false, false, false},  // not in this folder
  };
  // The removed path differs from the file on disk in case, in both the folder and the extension,
  // and must still match.
  const std::vector<std::string> removed = {"pages/old.BL"};
  const Files f = overlay(l, "Pages", spots, removed);
  std::vector<std::string> order;
  for (const Row& r : f.rows) order.push_back(r.entry.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Sub", "ABOUT.vyx", "Home.vyx", "Loose.vyx", "New.vyx",
                                             "Old.bl"}));
  EXPECT_EQ(f.rows[1].page, PageId{3});
  EXPECT_TRUE(f.rows[1].unsaved);
  EXPECT_EQ(f.rows[2].page, PageId{1});
  EXPECT_TRUE(f.rows[2].shown);
  EXPECT_EQ(f.rows[3].page, std::nullopt);
  EXPECT_FALSE(f.rows[3].removed);
  // The added row takes its name from the page's path and is a Canvas with not_on_disk set, though
  // the listing had no such entry.
  EXPECT_EQ(
      f.rows[4],
      (Row{PageId{5}, {"Pages/New.vyx", "New.vyx", EntryKind::Canvas}, false, true, true, false}));
  EXPECT_TRUE(f.rows[5].removed);
  EXPECT_EQ(f.rows[5].page, std::nullopt);

  const Files top = overlay(list_dir(t.path(), "").value(), "", spots, removed);
  ASSERT_EQ(top.rows.size(), 1u);  // only the folder Pages: no page spot lives at the top
  EXPECT_EQ(top.rows[0].entry.name, "Pages");
}

TEST(Tree, Labels) {
  using K = EntryKind;
  EXPECT_EQ((tree::Entry{"Home.vyx", "Home.vyx", K::Canvas}.label()), "Home");
  EXPECT_EQ((tree::Entry{"Archive.2024.bl", "Archive.2024.bl", K::LegacyCanvas}.label()),
            "Archive.2024");
  EXPECT_EQ((tree::Entry{"Notes.d", "Notes.d", K::Dir}.label()), "Notes.d");
  EXPECT_EQ((tree::Entry{"P.vyx", "P.vyx", K::Package}.label()), "P");
  EXPECT_EQ((tree::Entry{"a.png", "a.png", K::Image}.label()), "a.png");
}

TEST(Tree, CanvasesWalksBreadthFirstAndStaysInside) {
  TempDir t;
  t.file("Top.vyx");
  t.file("A/one.bl");
  t.file("A/B/two.vyx");
  t.file("Nested/.vyx/project.json", "{\"pages\":[]}");
  t.file("Nested/no.vyx");
  t.file("Pk.vyx/no.vyx");
  t.file(".hidden/no.vyx");
  t.file("node_modules/no.vyx");
  t.link("Link", "A");
  // The seventh folder is the deepest one entered. The eighth is passed over, and that alone must
  // leave the walk complete.
  t.file("1/2/3/4/5/6/7/deep.vyx");
  t.file("1/2/3/4/5/6/7/8/too_deep.vyx");
  const CanvasWalk w = canvases(t.path());
  EXPECT_TRUE(w.complete);
  EXPECT_EQ(w.files, (std::vector<std::string>{"Top.vyx", "A/one.bl", "A/B/two.vyx",
                                               "1/2/3/4/5/6/7/deep.vyx"}));
}

TEST(Tree, CanvasesStopsAfter256Folders) {
  TempDir t;
  // With the root there are 301 folders to list, over the limit of 256. "x.vyx" is still found
  // because the root is listed first.
  for (int i = 0; i < 300; ++i) t.dir("d" + std::to_string(i));
  t.file("x.vyx");
  const CanvasWalk w = canvases(t.path());
  EXPECT_FALSE(w.complete);
  EXPECT_EQ(w.files, (std::vector<std::string>{"x.vyx"}));
  TempDir small;
  for (int i = 0; i < 255; ++i) small.dir("d" + std::to_string(i));
  EXPECT_TRUE(canvases(small.path()).complete);  // 256 folders listed, the root included
}

}  // namespace
}  // namespace pelm::editor::project
