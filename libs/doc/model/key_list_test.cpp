// The row's key words: order, insertion, long words, copies, moves and equality.
#include "doc/model/key_list.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "doc/model/text_pool.h"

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

// A list moved into a pool reads and compares as before; copies share its words, and an edit of
// any of them (each kind of edit) takes a block of its own and leaves the others alone, also
// once the pool and the first list are gone.
TEST(KeyList, PooledListsShareWordsUntilEdited) {
  const std::string long_word(300, 'w');
  const std::vector<std::string> want{"f", "s", long_word, "#"};
  auto pool = std::make_unique<TextPool>();
  auto shared = std::make_unique<KeyList>(want);
  shared->share_in(*pool);
  KeyList empty_reserved;
  empty_reserved.reserve(4);
  empty_reserved.share_in(*pool);
  pool.reset();
  ASSERT_TRUE(shared->pooled());
  EXPECT_EQ(words_of(*shared), want);
  EXPECT_EQ(*shared, KeyList(want));
  EXPECT_EQ((*shared)[2], long_word);
  EXPECT_EQ(empty_reserved, KeyList());

  struct Edit {
    const char* what;
    void (*apply)(KeyList&);
    std::vector<std::string> after;
  };
  const Edit edits[] = {
      {"push_back", [](KeyList& k) { k.push_back("x"); }, {"f", "s", long_word, "#", "x"}},
      {"insert in the middle", [](KeyList& k) { k.insert(++k.begin(), "x"); }, {"f", "x", "s", long_word, "#"}},
      {"reserve", [](KeyList& k) { k.reserve(40); }, want},
      {"clear", [](KeyList& k) { k.clear(); }, {}},
  };
  std::vector<KeyList> copies;
  for (size_t i = 0; i < std::size(edits); ++i) copies.push_back(*shared);
  for (const KeyList& c : copies) EXPECT_EQ(c.block(), shared->block()) << "copies share the words";
  shared.reset();
  for (size_t i = 0; i < std::size(edits); ++i) {
    edits[i].apply(copies[i]);
    EXPECT_FALSE(copies[i].pooled()) << edits[i].what;
    EXPECT_EQ(words_of(copies[i]), edits[i].after) << edits[i].what;
    for (size_t j = i + 1; j < copies.size(); ++j) EXPECT_EQ(words_of(copies[j]), want) << edits[i].what;
  }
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
