// Texts that share pool blocks: they read back exactly, copies share the block yet stay
// independent values, and a block outlives the pool and every text but the last.
#include "doc/model/text_pool.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc/model/element.h"

namespace pelm::doc {
namespace {

TEST(TextPool, TextsReadBackExactlyAcrossBlocksAndOutliveThePool) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < 5000; ++i) texts.push_back(std::string(i % 97, static_cast<char>('a' + i % 26)));
  // Lengths around the sharing limit and a block's size: the longest shared text and any longer
  // one must read back whole whichever block they land in.
  for (size_t n : {TextPool::MOST_SHARED - 1, TextPool::MOST_SHARED, TextPool::MOST_SHARED + 1,
                   size_t{1} << 20, size_t{0}})
    texts.push_back(std::string(n, 'x'));

  std::vector<OptText> kept;
  {
    TextPool pool;
    for (const std::string& t : texts) kept.push_back(pool.add(t));
  }
  ASSERT_EQ(kept.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(kept[i]) << i;
    EXPECT_EQ(*kept[i], texts[i]) << i;
    EXPECT_EQ(kept[i].pooled(), texts[i].size() <= TextPool::MOST_SHARED) << i;
  }
  // Releasing in an order unlike the order of making frees each block once its last text goes
  // (the sanitizer build reports a block read after it is freed, or never freed).
  for (size_t i = 0; i < kept.size(); i += 2) kept[i].reset();
  for (size_t i = 1; i < kept.size(); i += 2) EXPECT_EQ(*kept[i], texts[i]) << i;
  kept.clear();
}

TEST(TextPool, CopiesShareTheBlockButAreIndependentValues) {
  auto pool = std::make_unique<TextPool>();
  OptText row = pool->add("0000000000000001 r \"a\"");
  OptText other = pool->add("0000000000000002 c");
  pool.reset();

  OptText copy = row;
  EXPECT_TRUE(copy.pooled());
  EXPECT_EQ(copy.block(), row.block()) << "a copy of a pooled text shares its characters";
  EXPECT_EQ(copy, row);
  copy = other;  // taking another text drops the first reference only
  EXPECT_EQ(*copy, "0000000000000002 c");
  EXPECT_EQ(*row, "0000000000000001 r \"a\"");
  copy = "0000000000000001 r \"a\"";  // an own block, equal by value
  EXPECT_FALSE(copy.pooled());
  EXPECT_EQ(copy, row);
  copy = row;
  copy = copy;
  EXPECT_EQ(copy, row);
  row.reset();
  other = std::nullopt;
  EXPECT_EQ(*copy, "0000000000000001 r \"a\"") << "the last text keeps the block";
}

// Equality is by the characters whatever the blocks: the same text from two pools, from a pool
// and its own block, and texts that differ only in length or presence.
TEST(TextPool, EqualityIsByValue) {
  TextPool a;
  TextPool b;
  struct Case {
    OptText x;
    OptText y;
    bool equal;
  };
  const Case cases[] = {
      {a.add("1 r"), b.add("1 r"), true},
      {a.add("1 r"), OptText("1 r"), true},
      {a.add(""), OptText(std::string_view{}), true},
      {a.add("1 r"), b.add("1 c"), false},
      {a.add("1 r"), a.add("1 r "), false},
      {a.add(""), OptText(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.x == c.y, c.equal) << debug_text(c.x) << " vs " << debug_text(c.y);
    EXPECT_EQ(c.y == c.x, c.equal);
  }
}

// Elements whose row texts share blocks, as read from a page: a deep copy of the tree equals
// the original, an edit of the copy leaves the original's text alone, and each tree stays
// readable when the other is released first.
TEST(TextPool, ElementCopiesStayIndependent) {
  auto original = std::make_unique<Element>(Id{1}, ElementKind::Frame{});
  {
    TextPool pool;
    original->source = pool.add("0000000000000001 f");
    original->edited = false;
    for (uint64_t i = 2; i < 200; ++i) {
      Element child(Id{i}, ElementKind::Rect{});
      child.source = pool.add(std::to_string(i) + " r");
      child.edited = false;
      original->children.push_back(std::move(child));
    }
  }
  Element copy = *original;
  EXPECT_EQ(copy, *original);
  copy.children[5].edit([](Element& e) { e.name = "changed"; });
  EXPECT_FALSE(copy.children[5].source);
  EXPECT_EQ(*original->children[5].source, "7 r");
  EXPECT_NE(copy, *original);

  Element second = *original;
  original.reset();
  EXPECT_EQ(*second.source, "0000000000000001 f");
  EXPECT_EQ(*second.children[197].source, "199 r");
  EXPECT_EQ(*copy.children[6].source, "8 r");
}

}  // namespace
}  // namespace pelm::doc
