/*
 * Runs edit_file_or_delete and its helpers against real files in a temporary home folder. The
 * sample edits add and drop set or remove one "vyx" entry, while expect_added and expect_dropped
 * work out the same change on the parsed value, so each pair must agree for an edit to go through.
 * Writes by another program are played through the before_rename hook, which runs between the
 * writing of the temporary file and the second read.
 */
#include "mcp/register/safe_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "json/read.h"
#include "mcp/testing/temp_dir.h"
#include "mcp/testing/unix_socket.h"

namespace pelm::mcp::reg {
namespace {

using testing::TempDir;

const json::Value ENTRY = json::read(R"({"command":"/usr/bin/pelm","args":["mcp-bridge"]})").value();

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Adds "mcpServers"."vyx"; expects exactly that.
Edit add() {
  return [](std::string_view text) {
    auto had = jsonc::get(text, {"mcpServers", "vyx"});
    auto r = jsonc::set(text, {"mcpServers"}, "vyx", ENTRY);
    EditResult out{{}, had && *had};
    if (r) out.text = std::optional(std::move(*r));
    else out.text = std::unexpected(r.error());
    return out;
  };
}
// From {} this gives {"mcpServers":{"vyx":ENTRY}}; other members of the old value are carried
// over, so an edit that loses one fails the check.
Expectation expect_added() {
  return [](const json::Value& before) -> std::optional<json::Value> {
    json::Value v = before;
    v["mcpServers"]["vyx"] = ENTRY;
    return v;
  };
}
Edit drop() {
  return [](std::string_view text) {
    auto r = jsonc::remove(text, {"mcpServers"}, "vyx");
    EditResult out{{}, r && *r};
    if (r) out.text = std::move(*r);
    else out.text = std::unexpected(r.error());
    return out;
  };
}
Expectation expect_dropped() {
  return [](const json::Value& before) -> std::optional<json::Value> {
    json::Value v = before;
    // Without the guard, indexing would add "mcpServers" to a value that had none.
    if (v.contains("mcpServers")) v["mcpServers"].erase("vyx");
    return v;
  };
}

// Counts hidden names too, so a leftover dot-file such as the temporary one is seen.
size_t entries(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(SafeEdit, FollowsLinksToTheRealFile) {
  TempDir home;
  fs::path real = home.path() / "dots" / "mcp.json";
  fs::create_directories(real.parent_path());
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before the
  // edit reads it. The other tests rely on this too.
  std::ofstream(real) << "{}\n";
  fs::create_symlink("dots/mcp.json", home.path() / "hop");  // relative targets
  fs::create_symlink(home.path() / "hop", home.path() / "config.json");
  auto r = edit_file_or_delete(home.path() / "config.json", add(), expect_added(), {.home = home.path()});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->path, real);
  EXPECT_TRUE(r->changed);
  ASSERT_TRUE(r->backup);
  EXPECT_EQ(r->backup->parent_path(), real.parent_path());
  // A rename onto the configured path would have replaced the link with a plain file; both links
  // survive because the rename goes to the real path.
  EXPECT_TRUE(fs::is_symlink(home.path() / "config.json"));
  EXPECT_TRUE(fs::is_symlink(home.path() / "hop"));
  EXPECT_EQ(read_file(*r->backup), "{}\n");
  EXPECT_EQ(mode_of(*r->backup), 0600u);
}

TEST(SafeEdit, CountsLinks) {
  TempDir home;
  std::ofstream(home.path() / "f0") << "{}";
  // Builds f1 to f32, each pointing to the one before. From f31 the walk takes 31 links to reach
  // f0, which is the limit; from f32 it still stands on the link f1 after 31.
  for (int i = 1; i <= 32; ++i) {
    fs::create_symlink("f" + std::to_string(i - 1), home.path() / ("f" + std::to_string(i)));
  }
  EXPECT_EQ(resolve_links(home.path() / "f31"), home.path() / "f0");
  auto too_many = edit_file_or_delete(home.path() / "f32", add(), expect_added(), {.home = home.path()});
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().display(), (home.path() / "f32").string() + ": too many symlinks");
}

TEST(SafeEdit, RefusesFilesItShouldNotTouch) {
  TempDir home, elsewhere;
  std::ofstream(elsewhere.path() / "mcp.json") << "{}";
  fs::create_symlink(elsewhere.path() / "mcp.json", home.path() / "out.json");
  fs::create_directory(home.path() / "folder.json");
  ::mkfifo((home.path() / "fifo.json").c_str(), 0600);
  {
    std::ofstream big(home.path() / "big.json");
    // The text around the filler adds 9 bytes, so the file is 67108873 bytes long and is refused
    // by its size alone, before any reading.
    big << "{\"a\": \"" << std::string(MAX_FILE_BYTES, 'x') << "\"}";
  }
  struct Case {
    const char* name;
    std::string error;
  };
  const Case cases[] = {
      {"out.json", ": leads to " + (elsewhere.path() / "mcp.json").string() + ", outside your home folder; left unchanged"},
      {"folder.json", ": not a regular file; left unchanged"},
      {"fifo.json", ": not a regular file; left unchanged"},  // read without blocking
      {"big.json", ": larger than 64 MiB; left unchanged"},
  };
  for (const Case& c : cases) {
    auto r = edit_file_or_delete(home.path() / c.name, add(), expect_added(), {.home = home.path()});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), (home.path() / c.name).string() + c.error);
  }
  EXPECT_EQ(read_file(elsewhere.path() / "mcp.json"), "{}");
  if (testing::can_act_as_another_user()) {
    fs::path theirs = home.path() / "theirs.json";
    std::ofstream(theirs) << "{}";
    ASSERT_EQ(::chown(theirs.c_str(), testing::NOBODY, testing::NOBODY), 0);
    auto r = edit_file_or_delete(theirs, add(), expect_added(), {.home = home.path()});
    EXPECT_EQ(r.error().display(), theirs.string() + ": belongs to another user; left unchanged");
  }
  std::ofstream(home.path() / "latin1.json") << "{\"a\": \"\xe9\"}";
  auto bad = edit_file_or_delete(home.path() / "latin1.json", add(), expect_added(), {.home = home.path()});
  EXPECT_EQ(bad.error().display(), (home.path() / "latin1.json").string() + ": not UTF-8 at line 1, column 1; left unchanged");
}

TEST(SafeEdit, CreatesAMissingTargetOwnerOnly) {
  TempDir home;
  fs::path target = home.path() / "new" / "mcp.json";
  // The link points at a file and folder that do not exist yet; resolve_links stops at the missing
  // target and make_folder creates "new".
  fs::create_symlink(target, home.path() / "link.json");
  auto r = edit_file_or_delete(home.path() / "link.json", add(), expect_added(), {.home = home.path()});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_FALSE(r->backup);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(entries(target.parent_path()), 1u) << "no temporary file left";
}

TEST(SafeEdit, KeepsModesAndNamesEachBackup) {
  TempDir home;
  fs::path f = home.path() / "mcp.json";
  std::ofstream(f) << "{}";
  ::chmod(f.c_str(), 0644);
  auto first = edit_file_or_delete(f, add(), expect_added(), {.home = home.path()});
  auto second = edit_file_or_delete(f, drop(), expect_dropped(), {.home = home.path()});
  ASSERT_TRUE(first && second);
  // The replacement starts as 0600, so 0644 here shows that the old mode was carried over on both
  // edits.
  EXPECT_EQ(mode_of(f), 0644u);
  ASSERT_TRUE(first->backup && second->backup);
  std::string a = first->backup->filename().string(), b = second->backup->filename().string();
  EXPECT_TRUE(a.starts_with("mcp.json.vyx-backup-")) << a;
  // Within one second the second backup takes the "-1" suffix (or a later second's name).
  EXPECT_TRUE(b == a + "-1" || b > a) << a << " " << b;
  EXPECT_EQ(backup_pattern(f), home.path() / "mcp.json.vyx-backup-<time>");
  EXPECT_TRUE(has_backup(f));
}

TEST(SafeEdit, LeavesEverythingWhenNothingChangesOrTheCheckFails) {
  TempDir home;
  fs::path f = home.path() / "mcp.json";
  // Here args comes before command, unlike in ENTRY; the entry still counts as the same, so no
  // write happens.
  std::string text = "{\"mcpServers\": {\"vyx\": {\"args\": [\"mcp-bridge\"], \"command\": \"/usr/bin/pelm\"}}}";
  std::ofstream(f) << text;
  auto same = edit_file_or_delete(f, add(), expect_added(), {.home = home.path()});
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->changed);
  EXPECT_TRUE(same->existed);
  EXPECT_FALSE(same->backup);
  // An array can never equal the edited object, so the check must fail before any file is created.
  Expectation wrong = [](const json::Value&) -> std::optional<json::Value> { return json::Value::array(); };
  std::ofstream(f) << "{}";
  auto unverified = edit_file_or_delete(f, add(), wrong, {.home = home.path()});
  ASSERT_FALSE(unverified);
  EXPECT_EQ(unverified.error().display(), f.string() + ": the edit could not be checked; left unchanged");
  EXPECT_EQ(read_file(f), "{}");
  EXPECT_EQ(entries(home.path()), 1u) << "not even a backup";
}

TEST(SafeEdit, StartsOverWhenAnotherProgramWrites) {
  TempDir home;
  fs::path f = home.path() / "mcp.json";
  std::ofstream(f) << "{}";
  int writes = 0;
  // Only the first attempt is disturbed: it finds {"theirs": 1} on its second read and gives up,
  // and the second attempt adds the entry to those bytes.
  EditOptions once{.home = home.path(), .before_rename = [&] {
                     if (writes++ == 0) std::ofstream(f) << "{\"theirs\": 1}";
                   }};
  auto r = edit_file_or_delete(f, add(), expect_added(), once);
  ASSERT_TRUE(r) << r.error().display();
  auto v = jsonc::get(read_file(f), {});
  EXPECT_EQ((**v)["theirs"], 1) << "the next attempt edits the new bytes";
  EXPECT_TRUE((**v)["mcpServers"].contains("vyx"));

  std::ofstream(f) << "{}";
  int n = 0;
  // Writes a new number in every attempt, so all three end in Retry. The 3 found below shows both
  // the number of attempts and that the other program's last write was kept.
  EditOptions always{.home = home.path(), .before_rename = [&] { std::ofstream(f) << "{\"n\": " << ++n << "}"; }};
  auto changed = edit_file_or_delete(f, add(), expect_added(), always);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().display(), f.string() + ": changed while being edited; try again");
  EXPECT_EQ(read_file(f), "{\"n\": 3}");
  for (const auto& e : fs::directory_iterator(home.path())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
}

TEST(SafeEdit, DeletesAFileLeftWithOnlyWhatItCreated) {
  TempDir home;
  fs::path f = home.path() / "mcp.json";
  // Must match byte for byte what drop leaves of a file that add created from nothing; any
  // difference in spacing would lead to a rewrite instead of a deletion.
  const std::string deletion = "{\n  \"mcpServers\": {\n  }\n}\n";
  EditOptions opts{.home = home.path(), .deletion_text = deletion};
  ASSERT_TRUE(edit_file_or_delete(f, add(), expect_added(), opts));  // created: no backup
  auto gone = edit_file_or_delete(f, drop(), expect_dropped(), opts);
  ASSERT_TRUE(gone) << gone.error().display();
  EXPECT_TRUE(gone->deleted);
  EXPECT_FALSE(fs::exists(f));

  // One added comment keeps the file.
  ASSERT_TRUE(edit_file_or_delete(f, add(), expect_added(), opts));
  std::string text = read_file(f);
  // The comment survives the removal, so the result differs from the deletion text and the file is
  // rewritten.
  std::ofstream(f) << "// mine\n" << text;
  auto kept = edit_file_or_delete(f, drop(), expect_dropped(), opts);
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->deleted);
  EXPECT_TRUE(fs::exists(f));
}

}  // namespace
}  // namespace pelm::mcp::reg
