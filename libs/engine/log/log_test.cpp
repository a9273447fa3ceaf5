#include "engine/log/log.h"

#include <gtest/gtest.h>

#include <string>

namespace pelm::engine {
namespace {

TEST(Log, WarnsOncePerTextAndErrorsUnlessRepeated) {
  Log log;
  log.warn("a");
  log.warn("a");
  log.error("e");
  log.error("e");
  log.warn("a");
  log.error("f");
  log.error("e");  // equal to an older entry, not the newest: recorded again
  EXPECT_EQ(log.take(), (std::vector<std::string>{"a", "e", "f", "e"}));
  log.warn("a");  // still remembered after the entries were taken
  EXPECT_TRUE(log.entries().empty());
}

TEST(Log, KeepsTheNewestEntries) {
  Log log;
  for (int i = 0; i < 1500; ++i) log.push(std::to_string(i));
  ASSERT_EQ(log.entries().size(), Log::MAX_ENTRIES);
  EXPECT_EQ(log.entries().front(), "476");
  EXPECT_EQ(log.entries().back(), "1499");
}

TEST(Log, RemembersABoundedSetOfWarnings) {
  Log log;
  for (size_t i = 0; i < Log::MAX_SEEN; ++i) log.warn("w" + std::to_string(i));
  EXPECT_EQ(log.seen_count(), Log::MAX_SEEN);
  log.take();
  // Past the limit a new text follows the error rule and is not remembered.
  log.warn("new");
  log.warn("new");
  log.warn("other");
  log.warn("new");
  log.warn("w7");  // remembered earlier: dropped
  EXPECT_EQ(log.take(), (std::vector<std::string>{"new", "other", "new"}));
  EXPECT_EQ(log.seen_count(), Log::MAX_SEEN);
  EXPECT_FALSE(log.seen("new"));
}

TEST(Log, CutsLongValuesOnACharacterBoundary) {
  EXPECT_EQ(cut_value(std::string(256, 'x')), std::string(256, 'x'));
  EXPECT_EQ(cut_value(std::string(300, 'x')), std::string(256, 'x') + "…");
  // "é" is two bytes: 255 ASCII bytes then "é" would end at byte 257, so the cut comes before it.
  const std::string s = std::string(255, 'x') + "é" + "tail";
  EXPECT_EQ(cut_value(s), std::string(255, 'x') + "…");
  const std::string t = std::string(254, 'x') + "é" + "tail";
  EXPECT_EQ(cut_value(t), std::string(254, 'x') + "é" + "…");
}

}  // namespace
}  // namespace pelm::engine
