/*
 * Checks how design-system text becomes the inspector's sorted token lists. `set_of` parses sheet
 * texts into a set, `list` or `panel` reads that set in a scope, and `names` flattens the groups
 * back into full names so that a whole order can be compared at once. The last cases build a very
 * deep list on a small stack and ask `ListCache` for shared lists across two generations.
 */
#include "editor/props/token_list.h"

#include <gtest/gtest.h>

#include "base/stack_thread.h"

namespace pelm::editor::props {
namespace {

using doc::ds::DsScope;
using doc::ds::TokenType;
using Strings = std::vector<std::string>;

session::DesignSystems set_of(std::vector<std::pair<std::string, std::optional<std::string>>> files) {
  auto ds = session::DesignSystems{}.with_files(files);
  EXPECT_TRUE(ds) << ds.error();
  // A failed parse is already recorded above; the empty set lets the test run on without reading a
  // value that is not there.
  return ds ? std::move(*ds) : session::DesignSystems{};
}

Strings names(const TokenList& l) {
  Strings out;
  for (const TokenEntry* e : l.root.all()) out.push_back(e->name);
  return out;
}

TEST(StopRank, OrdersNamedStopsThenNumbersThenTheRest) {
  const Strings ordered = {"hint", "intense", "xs", "sm", "md", "lg", "xl", "2xl", "20xl", "none", "loose",
                           "-1",   "0",       "0.5", "2",  "10", "1e2", "21xl", "Bold", "NaN", "custom", "inf"};
  // Only neighbours are compared, and equality passes: "Bold" and "custom" share class 2, and a
  // rank carries no text to tell them apart.
  for (size_t i = 0; i + 1 < ordered.size(); ++i)
    EXPECT_LE(compare(stop_rank(ordered[i]), stop_rank(ordered[i + 1])), 0) << ordered[i] << " " << ordered[i + 1];
  EXPECT_EQ(stop_rank("1e2").value, 100);
  EXPECT_EQ(stop_rank("1e2").cls, 1);
  EXPECT_EQ(stop_rank("Bold").cls, 2);
  EXPECT_EQ(stop_rank("inf").cls, 2);
  // "xs" to "xl" take places 0 to 4 and "2xl" takes 5, so "20xl" is at 20 + 3 = 23.
  EXPECT_EQ(stop_rank("20xl").index, 23u);
  // A plain `<` on doubles would call these two equal.
  EXPECT_LT(compare(stop_rank("-0"), stop_rank("0")), 0);
}

TEST(TokenList, GroupsByDotsInADesignersOrder) {
  const auto ds = set_of({{"default",
                           "spacing.sm: 8\nspacing.2xl: 40\nspacing.md: 12\nspacing.10: 3\nspacing.2: 2\nspacing.xs: 4\n"
                           "spacing.custom: 7\ngap: 1\n"
                           "color.brand.primary: #ff0000\ncolor.text: #000000\ncolor.debug: #00ff00\n"
                           "color.word: \"red\"\nhide: color.debug\n"}});
  // Only spacing tokens count as spacing: a bare "gap" is a colour by its name.
  const TokenList spacing = list(ds, {}, TokenType::Spacing);
  // The segment decides, not the value or the file order: sizes come first, then 2 before 10 as
  // numbers (byte order would swap them), then "custom".
  EXPECT_EQ(names(spacing), (Strings{"spacing.xs", "spacing.sm", "spacing.md", "spacing.2xl", "spacing.2", "spacing.10",
                                     "spacing.custom"}));
  ASSERT_EQ(spacing.root.groups.size(), 1u);
  EXPECT_EQ(spacing.root.groups[0].name, "spacing");

  const TokenList colors = list(ds, {}, TokenType::Color);
  // The two are `color.brand.primary` and `color.text`. `gap` is a colour by name too, but its
  // value 1 is not one.
  EXPECT_EQ(colors.count, 2u);  // hidden, and a text under a colour name, are left out
  const TokenGroup& color = colors.root.groups.at(0);
  EXPECT_EQ(color.path, std::string_view("color"));
  const TokenGroup& brand = color.groups.at(0);
  EXPECT_EQ(brand.name, "brand");
  // `name` is the last segment alone, while `path` runs from the root.
  EXPECT_EQ(brand.path, std::string_view("color.brand"));
  EXPECT_EQ(brand.entries.at(0).short_name, "primary");

  // The panel shows every token, hidden ones included, unresolved ones without a value.
  const auto rows = panel(ds, {});
  const auto debug = std::ranges::find(rows, std::string("color.debug"), &PanelToken::name);
  ASSERT_NE(debug, rows.end());
  EXPECT_TRUE(debug->hidden);
  const auto word = std::ranges::find(rows, std::string("color.word"), &PanelToken::name);
  ASSERT_NE(word, rows.end());
  EXPECT_FALSE(word->value);
}

// "brand" shows its own `b` and the `a` it inherits, an unknown name falls back to the default,
// and with neither there is no catalog to list from.
TEST(TokenList, TheScopesDesignSystemElseTheDefaultElseNothing) {
  const auto ds = set_of({{"default", "a: #000000\n"}, {"brand", "b: #ffffff\n"}});
  EXPECT_EQ(names(list(ds, DsScope{"brand", {}}, TokenType::Color)), (Strings{"a", "b"}));
  EXPECT_EQ(names(list(ds, DsScope{"missing", {}}, TokenType::Color)), Strings{"a"});
  const auto alone = set_of({{"brand", "b: #ffffff\n"}});
  EXPECT_EQ(list(alone, {}, TokenType::Color).count, 0u);
  EXPECT_TRUE(panel(alone, {}).empty());
}

TEST(TokenList, ADeepNameListsSortsCopiesAndDropsOnASmallStack) {
  // 100000 segments make as many nested levels. On a 256 KiB stack that leaves under three bytes a
  // level, so listing, sorting, copying, assigning or destroying by recursion would overflow it.
  // The locals die inside the lambda, which puts their destructors under the same limit.
  std::string name = "x";
  for (int i = 1; i < 100000; ++i) name += ".x";
  const auto ds = set_of({{"default", name + ": #ff0000\nshort: #00ff00\n"}});
  bool done = false;
  ASSERT_TRUE(base::run_with_stack(256 << 10, [&] {
    TokenList l = list(ds, {}, TokenType::Color);
    TokenGroup copy = l.root;
    copy.sort();
    TokenGroup assigned;
    assigned = copy;
    done = l.count == 2 && assigned.all().size() == 2 && assigned.all()[1]->name == name;
  }));
  EXPECT_TRUE(done);
}

TEST(ListCache, KeepsAGenerationsAsksAndDropsOldOnesWhenFull) {
  // Declares the axis `m` with the values v0 to v69, enough for 65 different scopes.
  const auto ds = set_of({{"default", "modes { m: [" + [] {
                             std::string s;
                             for (int i = 0; i < 70; ++i) s += (i ? ", v" : "v") + std::to_string(i);
                             return s;
                           }() + "] }\na: #000000\n"}});
  session::ListCache cache;
  const auto scope = [](int i) { return DsScope{{}, doc::ds::Modes{}.with("m", "v" + std::to_string(i))}; };
  for (int i = 0; i < 65; ++i) cache.get(ds, scope(i), TokenType::Color);
  // Entries of the current generation stay, however many scopes have been asked for.
  EXPECT_EQ(cache.size(), 65u);
  const auto first = cache.get(ds, scope(0), TokenType::Color);
  EXPECT_EQ(cache.get(ds, scope(0), TokenType::Color), first);  // the same shared list
  EXPECT_EQ(cache.size(), 65u);
  const auto next = *ds.with_files({{"default", "a: #111111\n"}});
  const auto fresh = cache.get(next, scope(0), TokenType::Color);
  // `first` still holds the old list, so its address cannot be reused and differing pointers do
  // mean a new list.
  EXPECT_NE(fresh, first);
  EXPECT_EQ(cache.size(), 1u);
}

}  // namespace
}  // namespace pelm::editor::props
