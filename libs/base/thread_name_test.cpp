/*
 * Checks the length limit of thread names, and also the prefixes that log_text and warning_text
 * put before a message.
 */
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/thread_name.h"

namespace pelm::base {
namespace {

TEST(ThreadName, SetsAndCutsToTheSystemLimit) {
  struct Case {
    std::string given, seen;
  };
  const Case cases[] = {
      {"engine-render", "engine-render"},
      {"engine-raster-12345", "engine-raster-1"},
      {"aaaaaaaaaaaaaa\xc3\xa9", "aaaaaaaaaaaaaa"},  // the "é" would be cut in half
  };
  for (const auto& c : cases) {
    std::string seen;
    // Each case names a thread of its own, so the test runner's thread keeps its name; join makes
    // the write to seen visible here.
    std::jthread([&] {
      set_thread_name(c.given);
      seen = thread_name();
    }).join();
    EXPECT_EQ(seen, c.seen) << c.given;
  }
}

TEST(Log, Prefixes) {
  EXPECT_EQ(log_text("opened"), "pelm-app: opened");
  EXPECT_EQ(warning_text("font missing"), "pelm-app: warning: font missing");
}

}  // namespace
}  // namespace pelm::base
