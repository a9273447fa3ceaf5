/*
 * Builds sets of design systems from name and text pairs and checks which sheet a scope resolves
 * in, what a named sheet inherits, and what survives from one set to the next.
 * `DesignSystems::with_files` answers a new set or an error and leaves the set it is called on as
 * it was, so earlier sets stay valid for comparison. Sharing is judged by comparing sheet
 * addresses between two live sets, while inheritance is judged by the colours that tokens resolve
 * to.
 */
#include "editor/props/design_systems.h"

#include <gtest/gtest.h>

#include "editor/session/design_systems.h"

namespace pelm::editor::props {
namespace {

using doc::ds::DsScope;
using doc::ds::TokenValue;
using session::DesignSystems;

// A pair without a text removes that file, and files of `from` that are not listed carry over. A
// refusal is recorded as a failure and gives an empty set, so the caller never dereferences an
// error.
DesignSystems installed(const std::vector<std::pair<std::string, std::optional<std::string>>>& files,
                        const DesignSystems& from = {}) {
  auto next = from.with_files(files);
  EXPECT_TRUE(next) << next.error();
  return next ? std::move(*next) : DesignSystems{};
}

DsScope brand(std::optional<std::string> b) { return DsScope{std::move(b), {}}; }

// The colour a token resolves to, as "#RRGGBB", or "none".
std::string color(const DesignSystems& ds, std::string_view name, const DsScope& scope) {
  auto v = resolve(ds.sheets, name, scope);
  return v ? v->text() : "none";
}

TEST(DesignSystemSheets, NamedSheetsInheritFromTheDefaultAndScopesPickByBrand) {
  // The files are passed out of order, and two names differ only in letter case, so both the
  // sorting and the exact matching show.
  const DesignSystems ds = installed({{"b", "color.a: #000033\n"},
                                      {"default", "color.a: #000011\ncolor.b: #000022\n"},
                                      {"B", "color.b: #0000BB\n"}});
  // Byte order: "B" < "b" < "default".
  ASSERT_EQ(ds.files.size(), 3u);
  EXPECT_EQ(ds.files[0].first, "B");
  EXPECT_EQ(ds.files[1].first, "b");
  EXPECT_EQ(ds.files[2].first, "default");
  EXPECT_EQ(brands(ds.sheets), (std::vector<std::string>{"B", "b"}));
  ASSERT_NE(ds.sheets.default_sheet, nullptr);

  // The `$color.b` case expects the same row as `color.b`: a leading dollar sign does not change
  // the token.
  struct Case {
    std::optional<std::string> brand;
    std::string_view token;
    std::string want;
  } cases[] = {
      {std::nullopt, "color.a", "#000011"},
      {std::nullopt, "$color.b", "#000022"},
      {"b", "color.a", "#000033"},  // its own row wins
      {"b", "color.b", "#000022"},  // inherited from the default
      {"B", "color.b", "#0000BB"},  // letter case tells files apart
      {"B", "color.a", "#000011"},
      {"nobody", "color.a", "#000011"},  // an unknown brand falls back to the default
      {" b", "color.a", "#000011"},      // brands are matched as written
      {std::nullopt, "color.none", "none"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(color(ds, c.token, brand(c.brand)), c.want) << c.brand.value_or("-") << " " << c.token;
  EXPECT_EQ(brand_of(ds.sheets, brand("b")), "b");
  // Resolving under "nobody" falls back to the default sheet, yet no brand is reported for it.
  EXPECT_EQ(brand_of(ds.sheets, brand("nobody")), std::nullopt);
  // `named[1]` is "b", after "B". Comparing addresses shows that the catalog is the sheet's own
  // and not a copy.
  EXPECT_EQ(catalog(ds.sheets, brand("b")), &ds.sheets.named[1].second->catalog);
}

TEST(DesignSystemSheets, WithoutADefaultNamedSheetsStandAloneAndNoBrandFindsNothing) {
  const DesignSystems ds = installed({{"acme", "color.a: #000033\n"}});
  EXPECT_EQ(ds.sheets.default_sheet, nullptr);
  // A lone named sheet is no substitute for the default: without a brand nothing is found.
  EXPECT_EQ(catalog(ds.sheets, brand(std::nullopt)), nullptr);
  EXPECT_EQ(color(ds, "color.a", brand(std::nullopt)), "none");
  EXPECT_EQ(color(ds, "color.a", brand("acme")), "#000033");
  EXPECT_TRUE(axes(ds.sheets, brand(std::nullopt)).empty());
  EXPECT_EQ(color(DesignSystems{}, "color.a", brand("acme")), "none");
}

TEST(DesignSystemSheets, InstallingAgainSharesWhatDidNotChange) {
  const DesignSystems one = installed(
      {{"default", "color.a: #000011\n"}, {"a", "color.x: #000001\n"}, {"b", "color.y: #000002\n"}});
  // The index follows the sorted names, so 0 is "a" and 1 is "b".
  const auto sheet = [](const DesignSystems& ds, size_t i) { return ds.sheets.named[i].second.get(); };

  // A named file changes: the default and the other named sheet stay the same objects.
  const DesignSystems two = installed({{"a", "color.x: #000003\n"}}, one);
  EXPECT_GT(two.generation, one.generation);
  EXPECT_EQ(two.sheets.default_sheet, one.sheets.default_sheet);
  EXPECT_NE(sheet(two, 0), sheet(one, 0));
  EXPECT_EQ(sheet(two, 1), sheet(one, 1));
  EXPECT_EQ(two.sheets.file("b"), one.sheets.file("b"));
  EXPECT_EQ(color(two, "color.x", brand("a")), "#000003");

  // The default changes: every sheet is made again and sees the new default.
  const DesignSystems three = installed({{"default", "color.a: #000044\n"}}, two);
  EXPECT_NE(three.sheets.default_sheet, two.sheets.default_sheet);
  EXPECT_NE(sheet(three, 0), sheet(two, 0));
  EXPECT_NE(sheet(three, 1), sheet(two, 1));
  // The file "b" has no row for `color.a`, so this value can only come from the new default.
  EXPECT_EQ(color(three, "color.a", brand("b")), "#000044");

  // Removing a file drops its sheet; a refused text leaves the value as it was.
  const DesignSystems four = installed({{"a", std::nullopt}}, three);
  EXPECT_EQ(brands(four.sheets), std::vector<std::string>{"b"});
  EXPECT_EQ(color(four, "color.x", brand("a")), "none");
  EXPECT_FALSE(four.with_files({{"b", "color.y: #00\n("}}));
  EXPECT_EQ(color(four, "color.y", brand("b")), "#000002");
}

TEST(DesignSystemSheets, ReferenceCyclesResolveToNothing) {
  // `color.a` and `color.b` refer to each other and `color.c` to itself; `color.d` shows that a
  // cycle does not spoil the other rows.
  const DesignSystems ds =
      installed({{"default", "color.a: color.b\ncolor.b: color.a\ncolor.c: color.c\ncolor.d: #000001\n"}});
  EXPECT_EQ(color(ds, "color.a", brand(std::nullopt)), "none");
  EXPECT_EQ(color(ds, "color.c", brand(std::nullopt)), "none");
  EXPECT_EQ(color(ds, "color.d", brand(std::nullopt)), "#000001");
}

}  // namespace
}  // namespace pelm::editor::props
