// The row's key words: order, insertion, long words, copies, moves and equality.
#include "doc/model/key_list.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelm::doc {
namespace {

std::vector<std::string> words_of(const KeyList& k) { return std::vector<std::string>(k.begin(), k.end()); }

TEST(KeyList, KeepsWordsInOrderThroughInsertsAndGrowth) {
  KeyList keys;
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(keys.begin(), keys.end());
  const std::string long_word(300, 'w');  // takes the eight-byte length
  std::vector<std::string> want;
  for (int i = 0; i < 40; ++i) {  // many growths of the block
    const std::string w = i == 17 ? long_word : "k" + std::to_string(i);
    keys.push_back(w);
    want.push_back(w);
  }
  keys.insert(keys.begin(), "");
  want.insert(want.begin(), "");
  auto at = std::ranges::find(keys, "k3");
  ASSERT_NE(at, keys.end());
  EXPECT_EQ(*keys.insert(at, "?italic"), "?italic");
  want.insert(std::ranges::find(want, "k3"), "?italic");
  keys.insert(keys.end(), "last");
  want.push_back("last");
  EXPECT_EQ(words_of(keys), want);
  EXPECT_EQ(keys, want);
  EXPECT_EQ(keys.size(), want.size());
  const auto long_at = static_cast<size_t>(std::ranges::find(want, long_word) - want.begin());
  EXPECT_EQ(keys[long_at], long_word);
  EXPECT_EQ(keys[long_at + 1], want[long_at + 1]) << "a word after a long one";
  EXPECT_EQ(keys.front(), "");
}

TEST(KeyList, CopiesMovesAndComparesByWords) {
  const KeyList keys{"f", "s", "#"};
  KeyList copy = keys;
  EXPECT_EQ(copy, keys);
  copy.push_back("x");
  EXPECT_NE(copy, keys) << "copies are deep";
  EXPECT_EQ(words_of(keys), (std::vector<std::string>{"f", "s", "#"}));
  copy = keys;
  copy = *&copy;
  EXPECT_EQ(copy, keys);
  KeyList moved = std::move(copy);
  EXPECT_EQ(moved, keys);
  EXPECT_TRUE(copy.empty()) << "a moved-from list is empty";

  // Same words split differently are different lists; reserved room does not count.
  EXPECT_NE(KeyList({"ab", "c"}), KeyList({"a", "bc"}));
  EXPECT_NE(KeyList({""}), KeyList());
  KeyList reserved;
  reserved.reserve(8);
  EXPECT_EQ(reserved, KeyList());
  reserved.push_back("f");
  EXPECT_EQ(reserved, KeyList({"f"}));
  reserved.clear();
  EXPECT_EQ(reserved, KeyList());
  EXPECT_EQ(KeyList(std::vector<std::string>{"a", "b"}), KeyList({"a", "b"}));
}

TEST(KeyList, DescribesAsAListOfStrings) {
  std::string out;
  describe(out, KeyList{"f", "q\""});
  EXPECT_EQ(out, "[\"f\", \"q\\\"\"]");
  out.clear();
  describe(out, KeyList{});
  EXPECT_EQ(out, "[]");
}

}  // namespace
}  // namespace pelm::doc
