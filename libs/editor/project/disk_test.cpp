/*
 * Checks the disk functions against real files in a temporary folder, and against injected
 * failures. `FaultSys` logs the system calls made while a `SysScope` is active and can fail the
 * call numbered `fail_at`, so a test can record a run, find a call in the log and fail it in the
 * next run. The helpers read back content, permission bits and entry counts, the last to show that
 * no temporary is left over.
 */
#include "editor/project/disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "editor/project/internal/fault_sys.h"
#include "editor/project/test_support.h"

namespace pelm::editor::project {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A missing file gives 0, because `st` starts zeroed and the result of `stat` is not checked.
mode_t bits(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Counts hidden names too, so a leftover ".<name>.tmp-..." raises the number. Subfolders count as
// one entry and are not entered.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicWrite, CreatesANewFileWithDefaultBitsAndNoTemporaryLeft) {
  TempDir t;
  // The mask is fixed so the result does not depend on the environment: 0666 without 022 is 0644.
  // It belongs to the whole process, so the old one is put back.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_bytes_atomic(t / "a.vyx", "new"));
  ::umask(mask);
  EXPECT_EQ(slurp(t / "a.vyx"), "new");
  EXPECT_EQ(bits(t / "a.vyx"), 0644u);
  EXPECT_EQ(entries(t.path()), 1u);
}

TEST(AtomicWrite, FollowsLinksToTheirEndAndKeepsBits) {
  TempDir t;
  t.file("real/a.vyx", "old");
  ::chmod((t / "real/a.vyx").c_str(), 0640);
  t.link("l1", "real/a.vyx");  // relative to the link's folder
  t.link("sub/l2", "../l1");   // a chain: sub/l2 -> l1 -> real/a.vyx
  ASSERT_TRUE(write_bytes_atomic(t / "sub/l2", "new"));
  EXPECT_EQ(slurp(t / "real/a.vyx"), "new");
  EXPECT_EQ(bits(t / "real/a.vyx"), 0640u);
  EXPECT_TRUE(fs::is_symlink(t / "l1"));
  EXPECT_TRUE(fs::is_symlink(t / "sub/l2"));
  // The temporary belongs beside the real file, so this is the folder where one could be left
  // behind.
  EXPECT_EQ(entries(t / "real"), 1u);
}

TEST(AtomicWrite, StopsAfterFortyLinks) {
  TempDir t;
  // 41 links in a row: the 41st is not followed, so the write replaces the link it reached.
  for (int i = 0; i < 41; ++i) t.link("l" + std::to_string(i), "l" + std::to_string(i + 1));
  t.file("l41", "end");
  // Each round moves one link on: after 40 rounds the path is "l40", itself a link to "l41". The
  // rename replaces that entry, so "l40" becomes a plain file and "l41" keeps its text.
  ASSERT_TRUE(write_bytes_atomic(t / "l0", "new"));
  EXPECT_EQ(slurp(t / "l41"), "end");
  EXPECT_FALSE(fs::is_symlink(t / "l40"));
  EXPECT_EQ(slurp(t / "l40"), "new");
}

TEST(AtomicWrite, MissingFolderFailsAndLeavesNothing) {
  TempDir t;
  EXPECT_FALSE(write_bytes_atomic(t / "no/a.vyx", "x"));
  EXPECT_FALSE(fs::exists(t / "no"));
}

TEST(AtomicWrite, AnyFailingCallLeavesTheOldFileAndNoTemporary) {
  // Every call of the write fails once in turn, with the errors a full or failing disk gives.
  for (const int code : {ENOSPC, EIO}) {
    // The number of calls is not fixed here: `k` grows until a run makes fewer than `k` calls.
    // That run met no fault, so it must succeed, and it ends the loop.
    for (long k = 1;; ++k) {
      TempDir t;
      t.file("a.vyx", "old");
      internal::FaultSys fault;
      fault.fail_at = k;
      fault.code = code;
      // Declared outside the block so that the result outlives the scope and the checks below run
      // without the fault.
      Done r;
      {
        internal::SysScope scope(fault);
        r = write_bytes_atomic(t / "a.vyx", "new");
      }
      if (k > fault.calls) {
        EXPECT_TRUE(r);
        EXPECT_EQ(slurp(t / "a.vyx"), "new");
        break;
      }
      // Calls are numbered from 1 and the log from 0. A failed call is logged with " !" at its
      // end.
      const std::string failed = fault.log[static_cast<size_t>(k - 1)];
      SCOPED_TRACE(failed);
      const std::string dir = t.path().string();
      if (r) {
        // Only closing the folder after everything is done may fail unnoticed.
        EXPECT_EQ(failed, "close " + dir + " !");
        EXPECT_EQ(slurp(t / "a.vyx"), "new");
        continue;
      }
      // A failing sync of the folder after the rename is reported, with the new content in place.
      const bool after_rename = failed == "sync " + dir + " !";
      EXPECT_EQ(slurp(t / "a.vyx"), after_rename ? "new" : "old");
      // Holds on both sides of the rename: before it the temporary is unlinked, after it the
      // temporary has become the file.
      EXPECT_EQ(entries(t.path()), 1u);
      EXPECT_EQ(r.error().code, std::error_code(code, std::generic_category()));
    }
  }
}

TEST(AtomicWrite, TemporaryIsExclusiveUnpredictableAndNeverALink) {
  TempDir t;
  t.file("a.vyx", "old");
  t.file("victim", "keep");
  // The name an older scheme would have used, planted as a link to another file.
  t.link(".a.vyx.tmp-" + std::to_string(::getpid()), "victim");
  // No failure is set up, so this object only records.
  internal::FaultSys rec;
  {
    internal::SysScope scope(rec);
    ASSERT_TRUE(write_bytes_atomic(t / "a.vyx", "new"));
  }
  EXPECT_EQ(slurp(t / "victim"), "keep");
  EXPECT_EQ(slurp(t / "a.vyx"), "new");
  const std::string prefix = "open .a.vyx.tmp-" + std::to_string(::getpid()) + "-";
  bool seen = false;
  for (const auto& line : rec.log) {
    if (line.rfind(prefix, 0) != 0) continue;
    seen = true;
    // The random part is exactly eight hex digits, padded with zeros.
    EXPECT_EQ(line.size(), prefix.size() + 8) << line;
  }
  EXPECT_TRUE(seen);
  // The folder is synced after the rename.
  ASSERT_GE(rec.log.size(), 2u);
  // The last call closes the folder, so its sync is the one before.
  EXPECT_EQ(rec.log[rec.log.size() - 2], "sync " + t.path().string());
}

TEST(AtomicWrite, InsideAProjectRefusesLinksOnTheWay) {
  TempDir t;
  t.dir("elsewhere");
  t.file("elsewhere/f.vyx", "outside");
  // Both links lead out of the project "p" but stay inside the temporary folder, so a write that
  // got through would show in "elsewhere".
  t.link("p/Linked", "../elsewhere");
  t.link("p/file.vyx", "../elsewhere/f.vyx");
  struct Case {
    std::string rel;
    const char* error;
  } cases[] = {
      {"Linked/f.vyx", "a linked folder is in the way"},
      {"Linked/new/f.vyx", "a linked folder is in the way"},
      {"file.vyx", "a linked file is in the way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    auto a = write_bytes_atomic_in(t / "p", c.rel, "x");
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().message, c.error);
    auto s = write_synced_in(t / "p", c.rel, "x");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.error);
  }
  EXPECT_EQ(slurp(t / "elsewhere/f.vyx"), "outside");
  // The case "Linked/new/f.vyx" would have added a folder "new" here if missing folders were
  // created through the link.
  EXPECT_EQ(entries(t / "elsewhere"), 1u);
  ASSERT_TRUE(write_bytes_atomic_in(t / "p", "Pages/deep/a.vyx", "in"));
  EXPECT_EQ(slurp(t / "p/Pages/deep/a.vyx"), "in");
}

TEST(WriteSynced, CreatesFoldersAndReportsTheFirstFailure) {
  TempDir t;
  ASSERT_TRUE(write_synced(t / "a/b/c.bl", "text"));
  EXPECT_EQ(slurp(t / "a/b/c.bl"), "text");
  // Shorter than the text before, so a write that did not truncate would leave "xext".
  ASSERT_TRUE(write_synced(t / "a/b/c.bl", "x"));
  EXPECT_EQ(slurp(t / "a/b/c.bl"), "x");
  t.file("plain", "");
  // Creating the folder "plain" passes because the name exists; opening a file below it is what
  // fails.
  EXPECT_FALSE(write_synced(t / "plain/c.bl", "x"));
  // The sync of the file fails: the write reports it.
  internal::FaultSys rec;
  {
    internal::SysScope scope(rec);
    ASSERT_TRUE(write_synced_in(t.path(), "s.bl", "x"));
  }
  const auto sync = std::find(rec.log.begin(), rec.log.end(), "sync s.bl");
  ASSERT_NE(sync, rec.log.end());
  internal::FaultSys fault;
  // The recorded run gives the place of the sync, plus one because calls count from 1. This works
  // only while both runs make the same calls, although "s.bl" already exists in the second.
  fault.fail_at = sync - rec.log.begin() + 1;
  internal::SysScope scope(fault);
  auto r = write_synced_in(t.path(), "s.bl", "x");
  ASSERT_FALSE(r);
  // `code` is not set here, so EIO is the recorder's default.
  EXPECT_EQ(r.error().code, std::error_code(EIO, std::generic_category()));
}

TEST(RemoveAny, Cases) {
  TempDir t;
  t.file("tree/a/b/c", "1");
  t.file("tree/d", "2");
  t.file("kept/inside", "3");
  t.link("link", "kept");
  t.file("f", "4");
  for (const char* rel : {"missing", "tree", "link", "f"}) {
    SCOPED_TRACE(rel);
    EXPECT_TRUE(remove_any(t / rel));
    // `symlink_status` looks at the entry itself; a plain `exists` would follow a link and miss
    // one left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / rel)));
  }
  EXPECT_EQ(slurp(t / "kept/inside"), "3");  // only the link went
}

TEST(RemoveAny, InsideAProjectNeverGoesThroughALink) {
  TempDir t;
  t.file("home/precious", "x");
  // From "p/.vyx" the target "../../home" leads to "home", outside the project.
  t.link("p/.vyx/staging", "../../home");
  auto r = remove_any_in(t / "p", ".vyx/staging/precious");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "a linked folder is in the way");
  // Here the link is the last part, so the walk stops at ".vyx" and the link is removed as an
  // entry.
  EXPECT_TRUE(remove_any_in(t / "p", ".vyx/staging"));  // the link itself
  EXPECT_EQ(slurp(t / "home/precious"), "x");
  // The first folder is already missing, which counts as nothing to remove.
  EXPECT_TRUE(remove_any_in(t / "p", "no/such/thing"));
}

TEST(DocumentPath, Cases) {
  const std::pair<const char*, bool> cases[] = {
      {"a.vyx", true},
      {"a.VYX", true},
      {"Designs/a.Vyx", true},
      {"a.vyx.autosave", false},
      {"a.vyxx", false},
      {".vyx", false},
      {"a", false},
      {"dir.vyx/a", false},
      {".a.vyx", true},
      {"a.", false},
  };
  // Only the last extension of the last part counts, so "dir.vyx/a" and "a.vyx.autosave" are
  // refused.
  for (const auto& [path, want] : cases) EXPECT_EQ(is_document_path(path), want) << path;
}

TEST(AutosavePath, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"Designs/a.vyx", "Designs/.a.vyx.autosave"},
      {"a.vyx", ".a.vyx.autosave"},
      {"/", "/.document.autosave"},
      {"/x/b\xff.vyx", "/x/.b\xef\xbf\xbd.vyx.autosave"},
  };
  // The byte ff is not valid UTF-8 and becomes the three bytes of U+FFFD. The root has no file
  // name, so "document" is used.
  for (const auto& [path, want] : cases) EXPECT_EQ(autosave_path_for(path), fs::path(want)) << path;
}

}  // namespace
}  // namespace pelm::editor::project
