/*
 * Drives a `SaveClock` with made-up instants instead of real waiting. Each scenario starts from an
 * edit at T0 and then asks, at chosen times, whether an autosave is due or performs one. The
 * writing tests use a temporary folder and check the files themselves along with the clock's
 * fields, for success, a link at the target name and repeated failure.
 */
#include "editor/session/autosave.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "editor/project/test_support.h"

namespace pelm::editor::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using project::testing::TempDir;

// Starting well above zero leaves room for the test that steps back before T0.
const Instant T0 = Instant{} + 1000s;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A clock that made one edit at T0.
SaveClock edited(const fs::path& page) {
  SaveClock c;
  c.path = page;
  // The first revision is 1 while the saved and autosaved ones are 0, so this starts the timer.
  c.set_rev(c.take_rev(), T0);
  return c;
}

TEST(Autosave, DueAfterTheDelay) {
  SaveClock c = edited("/nowhere/Home.vyx");
  EXPECT_FALSE(c.needs_autosave(T0 + 4900ms, false));
  EXPECT_TRUE(c.needs_autosave(T0 + 5s, false));
  EXPECT_FALSE(c.needs_autosave(T0 + 5s, true));   // never during a gesture
  EXPECT_FALSE(c.needs_autosave(T0 - 1s, false));  // a clock going back counts as no time
  SaveClock unnamed;
  unnamed.set_rev(unnamed.take_rev(), T0);
  EXPECT_FALSE(unnamed.needs_autosave(T0 + 10s, false));
  EXPECT_FALSE(unnamed.autosave(T0 + 10s, "x", false));
  c.set_rev(0, T0 + 1s);  // back at the saved revision: nothing to do
  EXPECT_FALSE(c.dirty_since);
  EXPECT_FALSE(c.needs_autosave(T0 + 10s, false));
}

TEST(Autosave, WritesBesideThePageAndRemovesItWhenBackAtTheSavedRevision) {
  TempDir tmp;
  const fs::path page = tmp.file("Home.vyx", "saved");
  SaveClock c = edited(page);
  auto r = c.autosave(T0 + 5s, "edited", false);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->second.has_value());
  EXPECT_EQ(r->first, tmp / ".Home.vyx.autosave");
  EXPECT_EQ(read(r->first), "edited");
  EXPECT_EQ(read(page), "saved");
  EXPECT_EQ(c.autosaved_rev, c.rev);
  EXPECT_FALSE(c.dirty_since);
  // `autosaved_rev` now equals `rev`, so the call returns before touching the file.
  EXPECT_FALSE(c.autosave(T0 + 20s, "again", false));  // nothing new
  // No temporary sibling is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++entries;
  // The two entries are the page and its autosave.
  EXPECT_EQ(entries, 2);
  // Revision 0 is current again while the autosave holds revision 1, which makes `set_rev` delete
  // the file.
  c.set_rev(c.saved_rev, T0 + 30s);  // undone back to the saved page
  EXPECT_FALSE(fs::exists(r->first));
  EXPECT_FALSE(c.needs_autosave(T0 + 60s, false));
}

TEST(Autosave, ALinkAtTheAutosaveNameIsReplacedNotFollowed) {
  TempDir tmp;
  const fs::path page = tmp.file("Home.vyx", "saved");
  const fs::path victim = tmp.file("victim.txt", "keep me");
  fs::create_symlink(victim, tmp / ".Home.vyx.autosave");
  SaveClock c = edited(page);
  auto r = c.autosave(T0 + 5s, "edited", false);
  ASSERT_TRUE(r && r->second.has_value());
  // `symlink_status` examines the name itself, where `status` would follow a link.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(r->first)));
  EXPECT_EQ(read(r->first), "edited");
  EXPECT_EQ(read(victim), "keep me");
}

TEST(Autosave, FailuresBackOff) {
  TempDir tmp;
  SaveClock c = edited(tmp / "missing-folder" / "Home.vyx");
  Instant now = T0 + 5s;
  // Doubling would give 32 s at the sixth failure, so the cap of 30 takes over there.
  const int delays[] = {1, 2, 4, 8, 16, 30, 30};
  for (int d : delays) {
    ASSERT_TRUE(c.needs_autosave(now, false));
    auto r = c.autosave(now, "edited", false);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->second.has_value());
    EXPECT_EQ(c.autosave_retry_at, now + std::chrono::seconds(d)) << d;
    // One nanosecond early is still too soon; the next turn asks at exactly the retry time.
    EXPECT_FALSE(c.needs_autosave(now + std::chrono::seconds(d) - 1ns, false));
    now += std::chrono::seconds(d);
  }
  fs::create_directories(tmp / "missing-folder");
  auto ok = c.autosave(now, "edited", false);
  ASSERT_TRUE(ok && ok->second.has_value());
  EXPECT_EQ(c.autosave_failures, 0u);
  EXPECT_FALSE(c.autosave_retry_at);
}

}  // namespace
}  // namespace pelm::editor::session
