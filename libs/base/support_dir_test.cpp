/*
 * Runs support_dir_from over a table of inputs: an absolute first value wins, an absolute home is
 * the fallback, and with neither there is no folder.
 */
#include "base/support_dir.h"

#include <gtest/gtest.h>

namespace pelm::base {
namespace {

TEST(SupportDir, FollowsTheDataHomeRule) {
  struct Case {
    // Null means unset, as distinct from "", though the cases expect the same result for both.
    const char* xdg;
    const char* home;
    const char* want;  // null: no support folder
  };
  const Case cases[] = {
      {"/data", "/home/u", "/data/pelm"},
      {nullptr, "/home/u", "/home/u/.local/share/pelm"},
      {"", "/home/u", "/home/u/.local/share/pelm"},
      {"relative/data", "/home/u", "/home/u/.local/share/pelm"},  // not absolute: ignored
      {"/data", nullptr, "/data/pelm"},
      {nullptr, nullptr, nullptr},
      {nullptr, "", nullptr},
      {nullptr, "home/u", nullptr},  // a relative HOME names no folder
      {"relative", "", nullptr},
  };
  for (const auto& c : cases) {
    auto got = support_dir_from(c.xdg, c.home);
    if (c.want == nullptr) {
      EXPECT_FALSE(got) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    } else {
      // Stops the whole test on an empty result, because the next line dereferences it.
      ASSERT_TRUE(got) << c.want;
      EXPECT_EQ(got->string(), c.want);
    }
  }
}

}  // namespace
}  // namespace pelm::base
