// For the window tests: an X server of the test's own, one 3840 × 2160 screen (room for a
// window at scale 2). Starts Xvfb on a free display number
// (stopped when the process ends) and points DISPLAY at it; without Xvfb an X server already
// named by DISPLAY serves. `reason` says why neither can be had.
//
//   const TestXServer& x = TestXServer::get();
//   if (!x.ok) GTEST_SKIP() << x.reason;
#pragma once

#include <string>

namespace pelm::platform::testing {

struct TestXServer {
  bool ok = false;
  std::string reason;
  static const TestXServer& get();
};

}  // namespace pelm::platform::testing
