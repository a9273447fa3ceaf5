/*
 * Tests the follow-up rules first on plain strings and then the counting of other pages on real
 * files. The pick tests go from single changes to lists, where order and skipped entries matter.
 * The page test mixes readable and unreadable sources in one list, so it also shows that a bad
 * page does not end the count. It then overwrites a file to prove that the second count uses the
 * kept parse.
 */
#include "editor/session/follow.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "doc/bl/parse.h"

namespace pelm::editor::session {
namespace {

using MC = DsFollow::ModeChanged;
using P = std::optional<Pick>;

TEST(DsFollow, PickRows) {
  struct Row {
    DsFollow follow;
    const char* axis;
    const char* mode;
    // std::nullopt here means that the pick is dropped.
    P expected;
  };
  const Row rows[] = {
      // Renames and deletes of tokens, and mode changes of another axis, keep the pick.
      {{DsFollow::Renamed{"a", "b", false}}, "theme", "dark", Pick{"theme", "dark"}},
      {{DsFollow::Deleted{"a", true}}, "theme", "dark", Pick{"theme", "dark"}},
      {{MC{"size", std::nullopt, std::nullopt}}, "theme", "dark", Pick{"theme", "dark"}},
      {{MC{"size", "dark", "night"}}, "theme", "dark", Pick{"theme", "dark"}},
      // The axis renamed keeps the mode; the axis removed drops every pick of it.
      {{MC{"theme", std::nullopt, "look"}}, "theme", "dark", Pick{"look", "dark"}},
      {{MC{"theme", std::nullopt, std::nullopt}}, "theme", "dark", std::nullopt},
      {{MC{"theme", std::nullopt, std::nullopt}}, "theme", "light", std::nullopt},
      // A renamed or removed mode changes only picks of that mode.
      {{MC{"theme", "dark", "night"}}, "theme", "dark", Pick{"theme", "night"}},
      {{MC{"theme", "dark", "night"}}, "theme", "light", Pick{"theme", "light"}},
      {{MC{"theme", "dark", std::nullopt}}, "theme", "dark", std::nullopt},
      {{MC{"theme", "dark", std::nullopt}}, "theme", "light", Pick{"theme", "light"}},
  };
  for (const Row& r : rows) EXPECT_EQ(r.follow.pick(r.axis, r.mode), r.expected) << r.axis << "." << r.mode;
}

TEST(DsFollow, FollowingAListChainsModeChangesAndSkipsTheRest) {
  // "dark" becomes "night", the token rename of "night" is ignored because it is no mode change,
  // and the removal then drops the pick. "light" matches neither change.
  const std::vector<DsFollow> list{{MC{"theme", "dark", "night"}},
                                   {DsFollow::Renamed{"night", "x", false}},
                                   {MC{"theme", "night", std::nullopt}}};
  EXPECT_EQ(follow_pick(list, "theme", "dark"), std::nullopt);
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(follow_pick(list, "theme", "light"), (Pick{"theme", "light"}));
  // The second change names the axis "look", which exists only after the first. In the reverse
  // order the result would be ("look", "dark").
  const std::vector<DsFollow> moved{{MC{"theme", std::nullopt, "look"}}, {MC{"look", "dark", "dim"}}};
  EXPECT_EQ(follow_pick(moved, "theme", "dark"), (Pick{"look", "dim"}));
}

TEST(DsFollow, GroupMatchAndRename) {
  EXPECT_TRUE(follow_matches("color.brand.500", "color.brand", true));
  EXPECT_TRUE(follow_matches("color.brand", "color.brand", true));
  EXPECT_FALSE(follow_matches("color.brandish", "color.brand", true));
  EXPECT_FALSE(follow_matches("color.brand.500", "color.brand", false));
  EXPECT_EQ(renamed_name("color.brand.500", "color.brand", "color.primary"), "color.primary.500");
  // Nothing is left after the prefix, so the new name is `to` alone.
  EXPECT_EQ(renamed_name("color.brand", "color.brand", "color.primary"), "color.primary");
}

// A page with one binding, written as text.
constexpr const char* PAGE = "bp:v1\n---\n00000000000000a1 r s(10,10) o($half)\n";

// Reports the number of top-level elements as both layers and bindings, so a readable PAGE adds 1
// to each sum.
std::pair<uint64_t, uint64_t> one_per_page(const doc::Document& d) {
  return {d.roots.size(), d.roots.size()};
}

TEST(OtherPages, UnreadablePagesArePassedOverAndCounted) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "other_pages";
  // Clears what an earlier run left behind; an existing link would make create_symlink throw.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  { std::ofstream(dir / "page.vyx") << PAGE; }
  std::filesystem::create_symlink(dir / "page.vyx", dir / "link.vyx");
  std::filesystem::create_directory(dir / "folder.vyx");
  OtherPages pages;
  pages.pages.push_back(PageSource{PageSource::File{dir / "page.vyx"}, {}});
  pages.pages.push_back(PageSource{PageSource::File{dir / "link.vyx"}, {}});     // a link
  pages.pages.push_back(PageSource{PageSource::File{dir / "folder.vyx"}, {}});   // not a file
  pages.pages.push_back(PageSource{PageSource::File{dir / "missing.vyx"}, {}});
  pages.pages.push_back(PageSource{PageSource::Text{"not a page"}, {}});
  // The byte 0xff cannot occur in UTF-8. Text sources do not go through read_page and its UTF-8
  // check, so here the parser has to refuse it.
  pages.pages.push_back(PageSource{PageSource::Text{std::string("bp:v1\n---\n\xff\n")}, {}});
  pages.pages.push_back(PageSource{PageSource::Text{PAGE}, {}});
  const OtherPages::Uses u = pages.uses(one_per_page);
  // The two counted pages are the regular file and the last text.
  EXPECT_EQ(u.layers, 2u);
  EXPECT_EQ(u.bindings, 2u);
  EXPECT_EQ(u.pages, 2u);
  // The link, the folder, the missing file and the two bad texts.
  EXPECT_EQ(u.skipped, 5u);
  // The parsed copy stays with the entry: the file's later change is not read again.
  ASSERT_TRUE(pages.pages[0].parsed);
  { std::ofstream(dir / "page.vyx") << "garbage"; }
  // The link still leads to the overwritten file and is skipped as before, so the sum stays at 2.
  EXPECT_EQ(pages.uses(one_per_page).layers, 2u);
}

}  // namespace
}  // namespace pelm::editor::session
