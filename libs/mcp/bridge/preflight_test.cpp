/*
 * Runs preflight against the real test bridge and small shell scripts that each misbehave in one
 * way, comparing whole error sentences. The scripts live in a temporary folder and are written
 * while the case table is built.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "mcp/bridge/bridge.h"
#include "mcp/testing/temp_dir.h"

namespace pelm::mcp::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path script(const fs::path& dir, const char* name, const std::string& body, unsigned mode = 0700) {
  fs::path p = dir / name;
  // The temporary stream is closed at the end of this statement, so the script is complete, and no
  // longer open for writing, before it is run.
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), mode);
  return p;
}

TEST(Preflight, TellsWhyAProgramCannotBeRegistered) {
  testing::TempDir t;
  const fs::path& d = t.path();
  struct Case {
    fs::path program;
    std::string error;  // empty: accepted
  };
  const std::string rebuild = "); rebuild or reinstall Vyx Design";
  // "complains" starts with a blank error line, so the detail comes from its second line, trimmed.
  // "failing" prints the right line, but its status 1 decides. "stuck" uses exec so that the kill
  // hits the sleep itself, not a shell waiting for it.
  const Case cases[] = {
      {PELM_MCP_TEST_BRIDGE, ""},
      {script(d, "indented", "echo '  vyx mcp-bridge ok 9.9'"), ""},  // the version is not compared
      {d / "missing", (d / "missing").string() + " no longer exists"},
      {d, d.string() + " is not a program"},
      {script(d, "plain", "exit 0", 0600), (d / "plain").string() + " is not executable"},
      {script(d, "old", "echo hello"), (d / "old").string() + " does not support `mcp-bridge` (an older build" + rebuild},
      {script(d, "complains", "echo >&2; echo '   unknown command mcp-bridge  ' >&2; echo second >&2; exit 3"),
       (d / "complains").string() + " does not support `mcp-bridge` (an older build: unknown command mcp-bridge" + rebuild},
      {script(d, "failing", "echo 'vyx mcp-bridge ok 0.1.0'; exit 1"),
       (d / "failing").string() + " does not support `mcp-bridge` (an older build" + rebuild},
      {script(d, "long", "printf '%0300d\\n' 0 >&2; exit 1"),
       (d / "long").string() + " does not support `mcp-bridge` (an older build: " + std::string(160, '0') + rebuild},
      {script(d, "stuck", "exec sleep 30"), (d / "stuck").string() + " did not answer `mcp-bridge --check` within 1 s"},
  };
  for (const Case& c : cases) {
    auto started = std::chrono::steady_clock::now();
    auto r = preflight(c.program, 1s);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.program << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.program;
      EXPECT_EQ(r.error(), c.error);
    }
    // Leaves room above the 1 s limit but catches a preflight that waits out the 30 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << c.program;
  }
  EXPECT_EQ(preflight(d / "stuck", 1500ms).error(), (d / "stuck").string() + " did not answer `mcp-bridge --check` within 2 s");
}

}  // namespace
}  // namespace pelm::mcp::bridge
