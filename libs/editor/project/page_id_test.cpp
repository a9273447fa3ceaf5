/*
 * Pins the ids made from file texts to known digests, checks the text form at its length limits,
 * and follows `id_for_file` from the plain id through the numbered ones to a random one.
 */
#include "editor/project/page_id.h"

#include <gtest/gtest.h>

#include <set>

namespace pelm::editor::project {
namespace {

// Checked against `sha256sum`: the first 16 digits of the digest with the lowest bit set.
TEST(PageId, OfFileKnownVectors) {
  // The digest of the empty text starts with e3b0c44298fc1c14; setting the lowest bit turns the
  // final 14 into 15.
  EXPECT_EQ(PageId::of_file("").to_string(), "e3b0c44298fc1c15");
  EXPECT_EQ(PageId::of_file("Pages/Home.bl").to_string(), "6326f105d6820add");
  EXPECT_EQ(PageId::of_file("Pages/Home.bl#2").to_string(), "c7ee35b5d94ea32f");
}

TEST(PageId, TextForm) {
  EXPECT_EQ(PageId{0xa1}.to_string(), "00000000000000a1");
  EXPECT_EQ(PageId::parse("0123456789ABCDEF"), PageId{0x0123456789abcdef});
  for (const char* bad :
       {"", "0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", " 123456789abcdef"})
    EXPECT_FALSE(PageId::parse(bad).has_value()) << bad;
}

TEST(PageId, RandomIdsAreOddAndDistinct) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const PageId id = random_page_id();
    EXPECT_EQ(id.value & 1, 1u);
    EXPECT_TRUE(seen.insert(id.value).second);
  }
}

TEST(PageId, CanvasIdsTryNumberedFormsThenRandomOnes) {
  const std::string file = "Pages/Home.bl";
  PageIdSet given;
  EXPECT_EQ(id_for_file(file, given), PageId::of_file(file));
  given.insert(PageId::of_file(file));
  EXPECT_EQ(id_for_file(file, given), PageId::of_file(file + "#2"));
  // `id_for_file` does not add its results, so the ids are inserted by hand. With all 63 digest
  // ids given, the next call can only return a random one.
  for (int n = 2; n <= 63; ++n) given.insert(PageId::of_file(file + "#" + std::to_string(n)));
  const PageId random = id_for_file(file, given);
  EXPECT_FALSE(given.contains(random));
  EXPECT_FALSE(made_for_file(random, file));
  EXPECT_TRUE(made_for_file(PageId::of_file(file), file));
  EXPECT_TRUE(made_for_file(PageId::of_file(file + "#63"), file));
  // 63 is the last number tried, so "#64" is not recognised.
  EXPECT_FALSE(made_for_file(PageId::of_file(file + "#64"), file));
  EXPECT_FALSE(made_for_file(PageId::of_file(file), "pages/home.bl"));
}

}  // namespace
}  // namespace pelm::editor::project
