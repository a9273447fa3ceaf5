/*
 * Checks the rules for setting modes, entering a binding and hashing a scope. Inputs are compared
 * with the exact pair lists expected, so order counts as well as content.
 */
#include "doc/ds/scope.h"

#include <gtest/gtest.h>

namespace pelm::doc::ds {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(DsScope, ModesKeepOnePairPerAxisInFirstOrder) {
  Modes m = Modes::from_pairs(Pairs{{"theme", "dark"}, {"density", "compact"}, {"theme", "light"}});
  EXPECT_EQ(m.pairs, (Pairs{{"theme", "light"}, {"density", "compact"}}));
  EXPECT_EQ(m.get("theme"), "light");
  EXPECT_EQ(m.get("accessibility"), std::nullopt);
  const Modes base = m;
  Modes more = base.with("mood", "calm");
  EXPECT_EQ(base, m);  // the const overload copies
  EXPECT_EQ(more.pairs.back(), (std::pair<std::string, std::string>{"mood", "calm"}));
  EXPECT_NE(more, m);
}

TEST(DsScope, EnterAppliesTheBinding) {
  DsScope parent{.brand = "base",
                 .modes = Modes::from_pairs(Pairs{{"density", "compact"}, {"theme", "light"}})};
  // A tab, a no-break space and an ideographic space trim to nothing, so the parent's brand stays.
  DsScope kept = parent.enter(DsBinding{" \t\u00A0\u3000", {}});
  EXPECT_EQ(kept, parent);
  // The em space takes three bytes in UTF-8, so this trims a multi-byte character as well as ASCII
  // ones. The axis " x" and its empty value must come through untrimmed.
  DsScope child = parent.enter(DsBinding{"\u2003 acme \n", Pairs{{"theme", "dark"}, {" x", ""}}});
  EXPECT_EQ(child.brand, "acme");
  EXPECT_EQ(child.modes.pairs, (Pairs{{"density", "compact"}, {"theme", "dark"}, {" x", ""}}));
  EXPECT_EQ(parent.brand, "base");  // unchanged
  EXPECT_EQ(DsScope{}.enter(DsBinding{"  ", {}}).brand, std::nullopt);
  // Inner white space stays.
  EXPECT_EQ(DsScope{}.enter(DsBinding{" a b ", {}}).brand, "a b");
}

TEST(DsScope, HashFollowsEquality) {
  std::hash<DsScope> h;
  DsScope a{.brand = "x", .modes = Modes{}.with("theme", "dark")};
  DsScope b = a;
  EXPECT_EQ(h(a), h(b));
  // With the brand gone, the presence flag at the head of the hash changes too.
  b.brand.reset();
  EXPECT_NE(a, b);
  EXPECT_NE(h(a), h(b));
  // Field boundaries count: ("ab", "c") is not ("a", "bc").
  EXPECT_NE(h(DsScope{{}, Modes{}.with("ab", "c")}), h(DsScope{{}, Modes{}.with("a", "bc")}));
}

}  // namespace
}  // namespace pelm::doc::ds
