/*
 * Tests the private folder, socket, token and endpoint file functions against real files in a
 * temporary folder. Each test sets up modes, links or owners with the small helpers at the top,
 * calls one function, and then looks at the returned error and at what is left on disk. Cases with
 * a foreign owner run only where the process can act as another user. Two tests change state of
 * the whole process, the working folder and the environment, so they must not run beside others in
 * the same process.
 */
#include "mcp/install/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "mcp/testing/temp_dir.h"
#include "mcp/testing/unix_socket.h"

namespace pelm::mcp::install {
namespace {

using testing::TempDir;

// Uses `lstat`, so a link reports its own mode and not its target's. The mask keeps the set-id and
// sticky bits, so a stray one would show up in a comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mode is set after writing, because the umask affects a newly created file and an existing
// file keeps its old mode.
void write_file(const fs::path& p, const std::string& text, unsigned mode = 0600) {
  std::ofstream(p) << text;
  ::chmod(p.c_str(), mode);
}

// The explicit mode makes the folder private whatever the umask is.
fs::path private_dir(const TempDir& t, const char* name = "pelm") {
  fs::path d = t.path() / name;
  fs::create_directory(d);
  ::chmod(d.c_str(), 0700);
  return d;
}

// Sixteen digits four times over, which is the 64 that a token needs.
const std::string TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(PrivateDir, ChecksTypeOwnerAndMode) {
  TempDir t;
  fs::path d = private_dir(t);
  EXPECT_TRUE(check_private_dir(d));
  struct Case {
    unsigned mode;
    std::string message;
  };
  // 0070 shows that group bits alone are enough to refuse, and that the mode is printed without
  // leading zeros.
  for (const Case& c : {Case{0755, " is open to other users (mode 755)"}, Case{0070, " is open to other users (mode 70)"}}) {
    ::chmod(d.c_str(), c.mode);
    auto r = check_private_dir(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), d.string() + c.message);
    EXPECT_TRUE(r.error().is(std::errc::permission_denied));
  }
  write_file(t.path() / "f", "x");
  EXPECT_EQ(check_private_dir(t.path() / "f").error().text(), (t.path() / "f").string() + " is not a directory");
  // A missing folder gives the system's own error, so the kind is compared and not a sentence.
  EXPECT_TRUE(check_private_dir(t.path() / "missing").error().is(std::errc::no_such_file_or_directory));
  if (testing::can_act_as_another_user()) {
    ::chmod(d.c_str(), 0700);
    // The mode is back at 0700, so the owner is the only thing left to refuse.
    ASSERT_EQ(::chown(d.c_str(), testing::NOBODY, testing::NOBODY), 0);
    EXPECT_EQ(check_private_dir(d).error().text(), d.string() + " belongs to another user");
    // Making it private leaves another user's folder alone.
    EXPECT_FALSE(prepare_private_dir(d));
  }
}

TEST(PrivateDir, PrepareCreatesAndClosesFolders) {
  TempDir t;
  // Neither folder exists yet, so both the parent and the end folder must come out private.
  fs::path d = t.path() / "a" / "b";
  ASSERT_TRUE(prepare_private_dir(d));
  EXPECT_EQ(mode_of(t.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(d), 0700u);
  ::chmod(d.c_str(), 0755);
  ASSERT_TRUE(prepare_private_dir(d));
  EXPECT_EQ(mode_of(d), 0700u);
}

TEST(CheckSocket, WantsThisUsersSocketInAPrivateFolder) {
  TempDir t;
  fs::path d = private_dir(t);
  fs::path sock = d / "mcp.sock";
  // Nobody has to be listening, since `check_socket` looks only at the file and its folder and
  // does not connect.
  ASSERT_TRUE(testing::make_stale_socket(sock));
  EXPECT_TRUE(check_socket(sock));
  // The target is a good socket, so the refusal comes from the link alone.
  fs::create_symlink(sock, d / "link.sock");
  EXPECT_EQ(check_socket(d / "link.sock").error().text(), (d / "link.sock").string() + " is not a socket");
  write_file(d / "file", "x");
  EXPECT_EQ(check_socket(d / "file").error().text(), (d / "file").string() + " is not a socket");
  EXPECT_TRUE(check_socket(d / "none").error().is(std::errc::no_such_file_or_directory));
  ::chmod(d.c_str(), 0750);
  // The message names the folder and not the socket, because the folder is judged first.
  EXPECT_EQ(check_socket(sock).error().text(), d.string() + " is open to other users (mode 750)");
  ::chmod(d.c_str(), 0700);
  if (testing::can_act_as_another_user()) {
    // Only the socket changes hands; its folder still passes, so the check gets as far as the
    // socket's owner.
    ASSERT_EQ(::lchown(sock.c_str(), testing::NOBODY, testing::NOBODY), 0);
    EXPECT_EQ(check_socket(sock).error().text(), sock.string() + " belongs to another user");
  }
  // A bare file name is checked in the current folder.
  fs::path before = fs::current_path();
  // The working folder belongs to the whole process and is put back at the end, before the
  // temporary folder goes away.
  fs::current_path(t.path());
  ::chmod(t.path().c_str(), 0700);
  ASSERT_TRUE(testing::make_stale_socket("bare.sock"));
  EXPECT_TRUE(check_socket("bare.sock"));
  ::chmod(t.path().c_str(), 0755);
  EXPECT_FALSE(check_socket("bare.sock"));
  fs::current_path(before);
}

TEST(WritePrivate, ReplacesWholeFilesOwnerOnly) {
  TempDir t;
  fs::path d = t.path() / "new" / "pelm";
  fs::path f = d / "mcp-token";
  ASSERT_TRUE(write_private(f, "one\n"));
  EXPECT_EQ(mode_of(d), 0700u) << "missing folders are created private";
  EXPECT_EQ(mode_of(f), 0600u);
  ::chmod(f.c_str(), 0644);
  // The old file's 0644 does not carry over, because a new file takes its place.
  ASSERT_TRUE(write_private(f, "two\n"));
  EXPECT_EQ(read_file(f), "two\n");
  EXPECT_EQ(mode_of(f), 0600u);
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(d)) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
  // A bare name is refused here, whereas `check_socket` takes it to be in the current folder.
  EXPECT_EQ(write_private("file", "x").error().text(), "no parent directory");
}

TEST(WritePrivate, AFailedWriteKeepsTheOldFile) {
  TempDir t;
  fs::path d = private_dir(t);
  fs::create_directory(d / "target");  // a rename over a folder fails
  std::ofstream(d / "target" / "keep") << "x";
  // The rename is the last step that can fail, so by then a complete temporary file exists and has
  // to be cleaned up.
  EXPECT_FALSE(write_private(d / "target", "new"));
  EXPECT_TRUE(fs::exists(d / "target" / "keep"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(d)) ++entries;
  EXPECT_EQ(entries, 1u) << "the temporary file is removed";
}

// Two threads of one process writing one target never share a temporary file.
TEST(WritePrivate, ThreadsWritingOneTargetDoNotClash) {
  TempDir t;
  fs::path f = private_dir(t) / "mcp-endpoint.json";
  std::vector<std::jthread> writers;
  std::atomic<int> failures = 0;
  // Eight writers with 40 rounds each make 320 replacements of one file, all under the same
  // process id.
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      // Each writer fills its text with a single letter of its own, so a mix of two writes would
      // be visible.
      std::string body(4096, static_cast<char>('a' + w));
      for (int i = 0; i < 40; ++i) failures += !write_private(f, body);
    });
  }
  // Destroying the threads joins them, so the count and the file are final when they are read
  // below.
  writers.clear();
  EXPECT_EQ(failures, 0);
  std::string text = read_file(f);
  // Must hold before the next line takes the first letter as the pattern for the whole text.
  ASSERT_EQ(text.size(), 4096u);
  EXPECT_EQ(text, std::string(4096, text[0])) << "a torn file";
}

TEST(Token, ParsesOnlySixtyFourHexDigits) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The bad cases each break one rule: 63 digits, 65 digits, an "x" or a "g" among 64 characters,
  // a blank in the middle, and a byte that is not UTF-8.
  const Case cases[] = {
      {TOKEN + "\n", true},
      {"  \n" + TOKEN + " \r\n", true},
      {"\xc2\xa0" + TOKEN, true},  // no-break space is white space too
      {TOKEN.substr(1), false},
      {TOKEN + "0", false},
      {"0x" + TOKEN.substr(2), false},
      {TOKEN.substr(1) + "g", false},
      {TOKEN.substr(0, 32) + " " + TOKEN.substr(32), false},
      {"\xff" + TOKEN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_token(c.text).has_value(), c.valid) << c.text;
  std::string upper = TOKEN;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Upper case is accepted and handed back unchanged.
  EXPECT_EQ(parse_token(upper), upper);
}

TEST(Token, IsKeptWhileValidAndReplacedOtherwise) {
  TempDir t;
  fs::path d = private_dir(t);
  fs::path f = d / "mcp-token";
  auto fresh = load_or_create_token(d);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(read_file(f), *fresh + "\n");
  EXPECT_EQ(load_or_create_token(d), fresh) << "a valid token survives";

  // White space around the token and a mode open to others do not cost the token: it is kept, and
  // only the mode is mended.
  write_file(f, "  " + TOKEN + "\n\n", 0644);
  EXPECT_EQ(load_or_create_token(d), TOKEN);
  EXPECT_EQ(mode_of(f), 0600u) << "closed to others";
  // 0400 has no group or other bits, so nothing is changed, not even to 0600.
  write_file(f, TOKEN, 0400);
  EXPECT_EQ(load_or_create_token(d), TOKEN);
  EXPECT_EQ(mode_of(f), 0400u) << "owner-only already: left as it is";
  ::chmod(f.c_str(), 0600);

  // One digit short, so the file counts as holding no token and is overwritten. The mode was put
  // back to 0600 first so that this helper can open the file for writing.
  write_file(f, TOKEN.substr(1));
  auto replaced = load_or_create_token(d);
  ASSERT_TRUE(replaced);
  EXPECT_NE(*replaced, TOKEN.substr(1));
  EXPECT_EQ(read_file(f), *replaced + "\n");
}

// A link at the token's name is never followed: the token it points at is not used and its
// target is not touched; a fresh token replaces the link.
TEST(Token, IsNeverReadThroughALinkOrFromAnotherUsersFile) {
  TempDir t;
  fs::path d = private_dir(t);
  fs::path elsewhere = t.path() / "planted";
  // The planted token is valid and its mode is open, so following the link would show both in the
  // result and in a changed mode.
  write_file(elsewhere, TOKEN + "\n", 0644);
  fs::create_symlink(elsewhere, d / "mcp-token");
  auto token = load_or_create_token(d);
  ASSERT_TRUE(token);
  EXPECT_NE(*token, TOKEN);
  // The rename put a regular file where the link was.
  EXPECT_FALSE(fs::is_symlink(d / "mcp-token"));
  EXPECT_EQ(read_file(elsewhere), TOKEN + "\n");
  EXPECT_EQ(mode_of(elsewhere), 0644u);
  if (testing::can_act_as_another_user()) {
    write_file(d / "mcp-token", TOKEN + "\n");
    // The content and the mode are good, so only the owner can make the file unusable.
    ASSERT_EQ(::chown((d / "mcp-token").c_str(), testing::NOBODY, testing::NOBODY), 0);
    auto mine = load_or_create_token(d);
    ASSERT_TRUE(mine);
    EXPECT_NE(*mine, TOKEN);
    struct stat st {};
    ::stat((d / "mcp-token").c_str(), &st);
    // The replacement is a new file made by this process, so ownership returns to the effective
    // user.
    EXPECT_EQ(st.st_uid, ::geteuid());
  }
}

TEST(Endpoint, WritesAndReadsItsRecord) {
  EndpointInfo info{"http://127.0.0.1:4242/mcp", 4242, TOKEN, 77};
  // Compared letter by letter, which fixes the order of the keys, the indent and the final line
  // feed.
  EXPECT_EQ(endpoint_text(info), "{\n  \"url\": \"http://127.0.0.1:4242/mcp\",\n  \"port\": 4242,\n  \"token\": \"" +
                                      TOKEN + "\",\n  \"pid\": 77\n}\n");
  TempDir t;
  fs::path d = private_dir(t);
  auto path = write_endpoint(d, info);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, d / "mcp-endpoint.json");
  EXPECT_EQ(mode_of(*path), 0600u);
  EXPECT_EQ(read_endpoint_file(d), info);
  // Unknown keys are ignored. The three cases after it fail on a missing `pid`, a port above 65535
  // and a port given as a string.
  EXPECT_EQ(parse_endpoint(R"({"url":"u","port":1,"token":"t","pid":2,"extra":true})"), (EndpointInfo{"u", 1, "t", 2}));
  EXPECT_FALSE(parse_endpoint(R"({"url":"u","port":1,"token":"t"})"));
  EXPECT_FALSE(parse_endpoint(R"({"url":"u","port":70000,"token":"t","pid":2})"));
  EXPECT_FALSE(parse_endpoint(R"({"url":"u","port":"1","token":"t","pid":2})"));
  // The record was written in the subfolder, so the folder above has none.
  EXPECT_FALSE(read_endpoint_file(t.path()));
}

TEST(SupportDir, FollowsTheEnvironment) {
  const char* home = std::getenv("HOME");
  // Copied because the pointer from `getenv` may no longer be valid once the variable is changed.
  std::string saved = home ? home : "";
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", "/home/someone", 1);
  // With XDG_DATA_HOME unset, the path is built from HOME.
  EXPECT_EQ(default_socket_path(), fs::path("/home/someone/.local/share/pelm/mcp.sock"));
  ::setenv("HOME", "", 1);
  // An empty HOME counts the same as a missing one and gives no path at all.
  EXPECT_FALSE(default_socket_path());
  ::unsetenv("HOME");
  EXPECT_FALSE(default_support_dir());
  if (home) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace pelm::mcp::install
