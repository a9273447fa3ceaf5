/*
 * Checks the display form of each kind of value, printing at great depth, field lookup and
 * equality. Values are built by hand, including shapes that resolution does not produce, such as
 * calls and very deep lists.
 */
#include "doc/ds/token_value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelm::doc::ds {
namespace {

using TV = TokenValue;

TEST(DsTokenValue, DisplayForms) {
  EXPECT_EQ(TV(TV::Color{{0x33, 0x66, 0xFF, 255}}).text(), "#3366FF");
  EXPECT_EQ(TV(TV::Color{{0, 0, 0, 0x33}}).text(), "#00000033");
  EXPECT_EQ(TV(TV::Number{2}).text(), "2");
  EXPECT_EQ(TV(TV::Number{0.1}).text(), "0.1");
  // Small numbers must print in full, with no exponent.
  EXPECT_EQ(TV(TV::Number{0.0000001}).text(), "0.0000001");
  EXPECT_EQ(TV(TV::Text{"Inter Display"}).text(), "Inter Display");
  EXPECT_EQ(TV(TV::Bool{false}).text(), "false");
  EXPECT_EQ(TV(TV::Record{}).text(), "{  }");
  EXPECT_EQ(TV(TV::List{}).text(), "[  ]");
  // Kept in a variable because the list check below nests the same record.
  TV rec = TV::Record{{{"fontSize", TV::Number{16}}, {"fontFamily", TV::Text{"Inter"}}}};
  EXPECT_EQ(rec.text(), "{ fontSize: 16, fontFamily: Inter }");
  EXPECT_EQ(TV(TV::List{{rec, TV::Bool{true}}}).text(),
            "[ { fontSize: 16, fontFamily: Inter }, true ]");
  EXPECT_EQ(TV(TV::Call{"drop", {{"x", TV::Number{1}}, {std::nullopt, TV::List{}}}}).text(),
            "drop(x: 1, [  ])");
  EXPECT_EQ(TV(TV::Call{"f", {}}).text(), "f()");
}

// At 100000 levels a printer that called itself once per level would risk running out of stack.
TEST(DsTokenValue, DeepValuesPrint) {
  TV v = TV::Number{1};
  for (int i = 0; i < 100000; ++i) {
    TV::List outer;
    outer.items.push_back(std::move(v));  // moved, not copied: a braced list would copy
    v = TV(std::move(outer));
  }
  std::string s = v.text();
  // Each level adds "[ " and " ]", four characters, and the innermost number adds the single "1".
  EXPECT_EQ(s.size(), 100000u * 4 + 1);
  EXPECT_EQ(s.substr(0, 4), "[ [ ");
  // Take it apart level by level: the default destructor would recurse as deep.
  while (auto* l = v.get_if<TV::List>()) {
    // Moved into a local first: the item lives inside `v`, and assigning to `v` replaces the list
    // that holds it.
    TV inner = std::move(l->items.front());
    v = std::move(inner);
  }
}

TEST(DsTokenValue, FieldsAndEquality) {
  // Two fields share a name on purpose, to show that lookup returns the first.
  TV rec = TV::Record{{{"a", TV::Number{1}}, {"a", TV::Number{2}}}};
  ASSERT_TRUE(rec.field("a"));
  EXPECT_EQ(*rec.field("a"), TV(TV::Number{1}));
  EXPECT_EQ(rec.field("b"), nullptr);
  EXPECT_EQ(TV(TV::Number{1}).field("a"), nullptr);
  EXPECT_NE(TV(TV::Number{NAN}), TV(TV::Number{NAN}));
  EXPECT_NE(TV(TV::Number{1}), TV(TV::Text{"1"}));
  EXPECT_EQ(TV(TV::Call{"f", {{std::nullopt, TV::Bool{true}}}}),
            TV(TV::Call{"f", {{std::nullopt, TV::Bool{true}}}}));
  // An argument's name counts in equality: the same value with and without a name differs.
  EXPECT_NE(TV(TV::Call{"f", {{"n", TV::Bool{true}}}}),
            TV(TV::Call{"f", {{std::nullopt, TV::Bool{true}}}}));
}

}  // namespace
}  // namespace pelm::doc::ds
