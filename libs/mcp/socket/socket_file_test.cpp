// The socket file's life: what `start` finds at the path, the file's modes, and what stopping
// removes; and who is served.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "mcp/socket/server.h"
#include "mcp/testing/fake_host.h"
#include "mcp/testing/raw_client.h"
#include "mcp/testing/temp_dir.h"
#include "mcp/testing/unix_socket.h"

namespace pelm::mcp::socket {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

auto host() { return std::make_shared<testing::FakeHost>(); }

// Uses lstat, so a link would report its own mode, and masks off the file type: a socket's st_mode
// of 0140600 comes out as 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Returns 0 when nothing is at the path, so comparing two readings also notices a file that has
// been removed.
ino_t inode_of(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One round trip proves that a server answers at the path.
bool answers(const fs::path& sock) {
  auto c = testing::RawClient::connect(sock);
  if (!c) return false;
  c->send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  auto line = c->read_line(std::chrono::seconds(5));
  return line && line->find("\"id\":1") != std::string::npos;
}

TEST(SocketFile, ReplacesAStaleSocketAndRefusesEverythingElse) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> plant;  // false: cannot be set up here
    const char* error;                           // null: start succeeds
  };
  // Holds the listening descriptor of the live case outside the lambda, because that socket must
  // stay open while start runs; -1 means there is nothing to close.
  int live_fd = -1;
  const Case cases[] = {
      {"stale socket", [](const fs::path& p) { return testing::make_stale_socket(p); }, nullptr},
      {"live socket", [&](const fs::path& p) { return (live_fd = testing::bind_socket(p, true)) >= 0; },
       ": another Vyx Design is already serving MCP here"},
      {"regular file", [](const fs::path& p) { return std::ofstream(p) << "x", true; },
       ": something else is there (not this user's socket); left alone"},
      {"folder", [](const fs::path& p) { return fs::create_directory(p); },
       ": something else is there (not this user's socket); left alone"},
      {"link to a stale socket",
       [](const fs::path& p) {
         // The target is a stale socket, which start would replace if it stood at the path itself,
         // so the refusal shows that the link is not followed.
         fs::path target = p.parent_path() / "real.sock";
         return testing::make_stale_socket(target) && (fs::create_symlink(target, p), true);
       },
       ": something else is there (not this user's socket); left alone"},
      {"another user's socket",
       [](const fs::path& p) {
         // The check comes first so that nothing is planted when ownership cannot be changed;
         // lchown then hands over the socket file itself.
         return testing::can_act_as_another_user() && testing::make_stale_socket(p) &&
                ::lchown(p.c_str(), testing::NOBODY, testing::NOBODY) == 0;
       },
       ": something else is there (not this user's socket); left alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path support = dir.path() / "pelm";
    fs::create_directory(support);
    fs::permissions(support, fs::perms::owner_all);
    fs::path sock = support / "mcp.sock";
    if (!c.plant(sock)) {
      ADD_FAILURE() << "cannot set up the case (needs root for other users)";
      continue;
    }
    // Read before start, since a refusal is judged by the file at the path still being the same
    // one.
    ino_t before = inode_of(sock);
    auto server = SocketServer::start(SocketConfig{support, Limits{}}, host());
    if (c.error == nullptr) {
      ASSERT_TRUE(server) << server.error().text();
      EXPECT_TRUE(answers(sock));
    } else {
      ASSERT_FALSE(server);
      EXPECT_EQ(server.error().text(), sock.string() + c.error);
      EXPECT_EQ(inode_of(sock), before) << "the file was touched";
    }
    // Closed only now, after start has met the live socket; going back to -1 keeps the next case
    // from closing the same number again.
    if (live_fd >= 0) {
      ::close(live_fd);
      live_fd = -1;
    }
  }
}

TEST(SocketFile, IsOwnerOnlyInAPrivateFolderAndGoesWithTheServer) {
  TempDir dir;
  fs::path support = dir.path() / "a" / "pelm";  // missing parents are created
  auto server = SocketServer::start(SocketConfig{support, Limits{}}, host());
  ASSERT_TRUE(server) << server.error().text();
  EXPECT_EQ(mode_of(support), 0700u);
  EXPECT_EQ(mode_of(support / "mcp.sock"), 0600u);
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(support / "mcp.sock")));
  server->stop_now();
  EXPECT_FALSE(fs::exists(fs::symlink_status(support / "mcp.sock")));
  server->stop_now();  // a second stop does nothing
}

TEST(SocketFile, ClosesAnOpenFolderBeforeServing) {
  TempDir dir;
  fs::path support = dir.path() / "pelm";
  fs::create_directory(support);
  // Sets 0755, which start must narrow to 0700 even though the folder was there before.
  fs::permissions(support, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  auto server = SocketServer::start(SocketConfig{support, Limits{}}, host());
  ASSERT_TRUE(server) << server.error().text();
  EXPECT_EQ(mode_of(support), 0700u);
}

TEST(SocketFile, StopLeavesAFileSomeoneElsePutInItsPlace) {
  TempDir dir;
  fs::path support = dir.path() / "pelm";
  auto server = SocketServer::start(SocketConfig{support, Limits{}}, host());
  ASSERT_TRUE(server);
  fs::path sock = server->path();
  fs::remove(sock);
  int other = testing::bind_socket(sock, true);  // another process's socket, same name
  ASSERT_GE(other, 0);
  ino_t theirs = inode_of(sock);
  server->stop_now();
  // Had stop_now gone by the path alone, the file would be gone and inode_of would give 0.
  EXPECT_EQ(inode_of(sock), theirs);
  ::close(other);
}

TEST(SocketFile, RefusesWhatCannotBeServed) {
  auto none = SocketServer::start(SocketConfig{std::nullopt, Limits{}}, host());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no support directory for the MCP socket");

  // A path longer than a socket address holds is refused, never cut short.
  TempDir dir;
  // The folder name alone, 120 bytes, exceeds 107, so the outcome does not depend on how long the
  // temporary path is.
  fs::path deep = dir.path() / std::string(120, 'd');
  auto long_path = SocketServer::start(SocketConfig{deep, Limits{}}, host());
  ASSERT_FALSE(long_path);
  EXPECT_EQ(long_path.error().text(),
            "the socket path " + (deep / "mcp.sock").string() + " is longer than the 107 bytes a socket address holds");
  // Looks through the whole tree because a path cut at 107 bytes would end inside the folder name:
  // after a 20-byte temporary path, a slash and 86 of the d's would make a socket directly in it.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.is_socket()) << entry.path();
  }
}

TEST(SocketPeers, AnotherUserIsClosedWithoutAnAnswer) {
  TempDir dir;
  // This process is the peer, so expecting NOBODY instead makes the test's own connection the
  // foreign one.
  auto server = SocketServer::start_as(SocketConfig{dir.path() / "pelm", Limits{}}, host(), testing::NOBODY);
  ASSERT_TRUE(server);
  auto c = testing::RawClient::connect(server->path());
  ASSERT_TRUE(c);
  c->send_line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_FALSE(c->read_line(std::chrono::seconds(5)));
  // A silent but open connection would also yield no line, so the end of the stream is checked
  // separately.
  EXPECT_TRUE(c->at_end());
}

TEST(SocketPeers, TheConnectionAfterTheLimitWaitsForAFreePlace) {
  TempDir dir;
  auto server = SocketServer::start(SocketConfig{dir.path() / "pelm", Limits{}}, host());
  ASSERT_TRUE(server);
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  std::vector<std::unique_ptr<testing::RawClient>> first;
  for (int i = 0; i < 32; ++i) {
    first.push_back(std::make_unique<testing::RawClient>(testing::RawClient::connect(server->path()).value()));
    first.back()->send_line(ping);
    // An answer proves that the server has accepted the connection, while connect alone succeeds
    // as soon as the kernel queues it. The 32 accepted here fill the default limit.
    ASSERT_TRUE(first.back()->read_line()) << i;  // served
  }
  auto late = testing::RawClient::connect(server->path());  // the kernel queues it
  ASSERT_TRUE(late);
  late->send_line(ping);
  EXPECT_FALSE(late->read_line(std::chrono::milliseconds(300))) << "served beyond the limit";
  first.erase(first.begin());  // one client leaves
  // The ping sent earlier has waited in the socket, so it is answered without being sent again.
  EXPECT_TRUE(late->read_line());
}

}  // namespace
}  // namespace pelm::mcp::socket
