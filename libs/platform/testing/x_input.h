// For the window tests: real keyboard and pointer input into the test's X server, sent through
// the XTest extension by `xdotool` (as a user's keyboard would reach the window, through the
// server's keyboard map). Runs the program to its end; fails with a sentence when it is missing
// or reports an error.
//
//   ASSERT_TRUE(xdotool({"windowfocus", "--sync", std::to_string(xid)}));
//   ASSERT_TRUE(xdotool({"key", "ctrl+shift+slash"}));
//   ASSERT_TRUE(xdotool({"type", "--delay", "1", "héllo"}));
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace pelm::platform::testing {

std::expected<void, std::string> xdotool(const std::vector<std::string>& args);

}  // namespace pelm::platform::testing
