#include "doc/ds/inherit.h"

#include <gtest/gtest.h>

#include "doc/ds/catalog_test_support.h"
#include "doc/ds/test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::catalog_of;
using testing::shown;
using testing::Strings;
using testing::system_of;
using testing::texts;

// Each row as "<line> <case>[ <name>]", e.g. "3 token color.bg" or "0 modes".
Strings outline(const DesignSystem& ds) {
  // Indexed by the position of the entry's case in its variant, so the words must stand in the
  // order of the variant's cases, and a new case needs its word at the same place.
  static constexpr const char* CASES[] = {"file",     "version", "modes", "scale", "token",
                                          "moded",    "type",    "hide",  "pin",   "root",
                                          "inherits", "active",  "unset"};
  Strings out;
  for (const Row& r : ds.rows) {
    std::string s = std::to_string(r.line) + " " + CASES[r.entry.v.index()];
    if (const std::string* n = r.entry.name()) s += " " + *n;
    if (auto* t = r.entry.get_if<Entry::Type>()) s += " " + t->name;
    out.push_back(s);
  }
  return out;
}

// The child's text is the first argument, although its token rows end up behind the parent's.
DesignSystem layered(std::string_view child, std::string_view parent) {
  return system_of(child).inherit(system_of(parent));
}

TEST(DsInherit, OptingOut) {
  DesignSystem child = system_of("inherits: default\ninherits: none\na: #000000\nb: rgb(1)\n");
  DesignSystem parent = system_of("p: #FFFFFF\n");
  EXPECT_EQ(child.inherit(parent), child);
  DesignSystem back = system_of("inherits: none\ninherits: default\na: #000000\n");
  EXPECT_EQ(outline(back.inherit(parent)),
            (Strings{"1 inherits", "2 inherits", "1 token p", "3 token a"}));
}

TEST(DsInherit, ChildRowsFollowTheParentsLastRowOfTheirName) {
  DesignSystem out =
      layered("ds: v1\nnew.b: 1\nb: #000002\nnew.a: 2\nnew.b: 3\nroot: true\n",
              "ds: v1\nfile(\"base.ds\")\na: #000001\nb: #000001\nc: #000001\nb: #000003\n"
              "root: false\ninherits: none\n");
  EXPECT_EQ(outline(out),
            (Strings{"0 file", "0 version", "6 root", "3 token a", "4 token b", "5 token c",
                     "6 token b", "3 token b", "2 token new.b", "5 token new.b", "4 token new.a"}));
  // Three rows define b, in the order #000001, #000003, #000002, and the last one wins.
  EXPECT_EQ(shown(out.catalog(), "b"), "#000002");
  EXPECT_EQ(out.names(), (std::vector<std::string>{"a", "b", "c", "new.b", "new.a"}));
}

TEST(DsInherit, ModesActiveHideAndPin) {
  DesignSystem out = layered(
      "modes { mood: [loud], theme: [dim] }\nactive { modes: { density: compact } }\n"
      "pin: x\nunset { hide }\n",
      "modes { theme: [light, dark], mood: [calm] }\nactive { brand: acme, modes: { theme: dark } "
      "}\n"
      "hide: a\nhide: b\npin: y\n");
  EXPECT_EQ(outline(out), (Strings{"0 modes", "0 active", "0 pin", "4 unset"}));
  // The axes keep the parent's order, theme before mood, but the child's list replaces the
  // parent's values instead of adding to them: light and dark give way to dim.
  EXPECT_EQ(out.modes(), (std::vector<ModeAxis>{{"theme", {"dim"}}, {"mood", {"loud"}}}));
  // Active is merged key by key: brand and theme come from the parent, density from the child.
  EXPECT_EQ(out.active(), (Active{"acme", {{"theme", "dark"}, {"density", "compact"}}}));
  EXPECT_TRUE(out.is_pinned("x"));
  EXPECT_FALSE(out.is_pinned("y"));
  EXPECT_FALSE(out.is_hidden("b"));

  // An unset path works on the parent's rows alone, so the child's own hide survives the unset
  // beside it.
  DesignSystem own_hide = layered("hide: c\nunset { hide }\n", "hide: a\nhide: b\n");
  EXPECT_TRUE(own_hide.is_hidden("c"));
  DesignSystem parents = layered("a: 1\n", "hide: a\nhide: b\npin: p\n");
  EXPECT_TRUE(parents.is_hidden("b"));
  // The later hide: b replaces hide: a, so a is visible again.
  EXPECT_FALSE(parents.is_hidden("a"));
  EXPECT_TRUE(parents.is_pinned("p"));
  EXPECT_EQ(outline(layered("unset { active }\n", "active { brand: x }\n")), (Strings{"1 unset"}));
}

TEST(DsInherit, UnsetTokensAndFields) {
  // color.old has a moded row and a plain row, and one path removes both. shadow.card holds a
  // list, not a record, so x inside drop() is no field the path can reach.
  DesignSystem out = layered(
      "unset { color.old, typography.body.fontSize, typography.body.nested.inner, "
      "shadow.card.x }\n",
      "color.old { $type: color, $default: #000000 }\ncolor.old: #111111\ncolor.keep: #222222\n"
      "typography.body: { fontSize: 16, nested: { inner: 1, other: 2 }, lineHeight: 1.5 }\n"
      "shadow.card: [drop(x: 1)]\n");
  EXPECT_EQ(outline(out), (Strings{"3 token color.keep", "4 token typography.body",
                                   "5 token shadow.card", "1 unset"}));
  EXPECT_EQ(texts(out.warnings),
            Strings{"line 1: unset { shadow.card.x }: matches nothing the parent defines"});
  auto* body = out.get("typography.body")->get_if<Entry::Token>();
  Value want = Value::Record{{{"nested", Value::Record{{{"other", Value::Number{2}}}}},
                              {"lineHeight", Value::Number{1.5}}}};
  EXPECT_EQ(body->value, want);
}

TEST(DsInherit, UnsetModeBranches) {
  const char* parent =
      "modes { mood: [calm, loud] }\n"
      "color.a {\n  $default: #000001\n  dark: #000002\n  theme.dark, mood.loud: #000003\n}\n"
      "color.b {\n  theme.dark: #000004\n}\n"
      "color.c {\n  loud: #000005\n  accessibility.high-contrast: #000006\n}\n";
  // Gives an empty list for an absent token as well as for one without modes, so a removed token
  // is checked with get instead.
  auto branches = [](const DesignSystem& ds, const char* name) {
    Strings out;
    if (auto* m = ds.get(name) ? ds.get(name)->get_if<Entry::Moded>() : nullptr)
      for (const auto& [key, value] : m->branches) out.push_back(key.text());
    return out;
  };
  DesignSystem one = layered("unset { color.a.dark, color.c.$default }\n", parent);
  // Only the branch whose sole condition is dark goes; the combination stays. Its key reads mood
  // first although the text has theme first.
  EXPECT_EQ(branches(one, "color.a"), (Strings{"$default", "mood.loud, theme.dark"}));
  EXPECT_EQ(texts(one.warnings),
            Strings{"line 1: unset { color.c.$default }: matches nothing the parent defines"});
  DesignSystem last = layered("unset { color.b.theme.dark, color.a.$default }\n", parent);
  // theme.dark was the only branch of color.b, so the whole token goes with it.
  EXPECT_EQ(last.get("color.b"), nullptr);
  EXPECT_EQ(branches(last, "color.a"), (Strings{"dark", "mood.loud, theme.dark"}));

  DesignSystem all = layered("unset { *.dark }\n", parent);
  EXPECT_EQ(branches(all, "color.a"), (Strings{"$default", "mood.loud, theme.dark"}));
  EXPECT_EQ(all.get("color.b"), nullptr);
  // The grammar has no "|"; such paths come from rows built in code.
  DesignSystem combo =
      DesignSystem{{{Entry::Unset{{"*.loud|dark"}}, 1}}, {}}.inherit(system_of(parent));
  // The path lists loud before dark and the branch has them the other way round, yet they match;
  // the plain dark branch stays.
  EXPECT_EQ(branches(combo, "color.a"), (Strings{"$default", "dark"}));

  DesignSystem value = layered("unset { theme.dark, mood.loud }\n", parent);
  // Unlike *.dark, a path of axis and value also takes combinations, which leaves color.a only its
  // default.
  EXPECT_EQ(branches(value, "color.a"), (Strings{"$default"}));
  EXPECT_EQ(value.get("color.b"), nullptr);
  EXPECT_EQ(branches(value, "color.c"), (Strings{"accessibility.high-contrast"}));
  // accessibility is undeclared, so accessibility.high-contrast is a token path (and no token is
  // named accessibility): nothing matches.
  DesignSystem undeclared = layered("unset { accessibility.high-contrast }\n", parent);
  EXPECT_EQ(branches(undeclared, "color.c"), (Strings{"loud", "accessibility.high-contrast"}));
  EXPECT_EQ(texts(undeclared.warnings),
            Strings{"line 1: unset { accessibility.high-contrast }: matches nothing the parent "
                    "defines"});
}

TEST(DsInherit, WarningsComeInOrder) {
  DesignSystem out = layered("c: rgb(1)\n\nunset { x, y }\nunset { z }\n", "p: rgb(2)\n");
  EXPECT_EQ(texts(out.warnings),
            (Strings{"line 1: rgb() takes (r, g, b)", "line 1: rgb() takes (r, g, b)",
                     "line 3: unset { x }: matches nothing the parent defines",
                     "line 3: unset { y }: matches nothing the parent defines",
                     "line 4: unset { z }: matches nothing the parent defines"}));
}

TEST(DsInherit, RemoveField) {
  Value v = Value::Record{{{"a.b", Value::Number{1}},
                           {"a", Value::Record{{{"b", Value::Number{2}}}}},
                           {"a", Value::Record{{{"c", Value::Number{3}}}}}}};
  EXPECT_TRUE(merge::remove_field(v, "a.c"));  // the second "a" holds c
  EXPECT_TRUE(merge::remove_field(v, "a.b"));  // the whole key first
  EXPECT_TRUE(merge::remove_field(v, "a.b"));
  EXPECT_FALSE(merge::remove_field(v, "a.b"));
  // Removing the last field leaves an empty record behind; the emptied "a" fields are not removed
  // themselves.
  EXPECT_EQ(v, Value(Value::Record{{{"a", Value::Record{}}, {"a", Value::Record{}}}}));
  Value n = Value::Number{1};
  EXPECT_FALSE(merge::remove_field(n, "a"));
}

}  // namespace
}  // namespace pelm::doc::ds
