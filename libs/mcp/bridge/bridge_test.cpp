// The bridge mode as its clients see it: the test bridge executable started with piped
// standard streams, towards a socket server in this process (or none).
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "mcp/bridge/bridge.h"
#include "mcp/socket/server.h"
#include "mcp/testing/child.h"
#include "mcp/testing/fake_host.h"
#include "mcp/testing/temp_dir.h"
#include "mcp/testing/unix_socket.h"

namespace pelm::mcp::bridge {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Child;

// The path is fixed at build time by a macro, so the tests start a real executable instead of
// calling the bridge in-process.
const std::string EXE = PELM_MCP_TEST_BRIDGE;
const std::string NOT_RUNNING = "Vyx Design is not running — open the app and try again";
const std::string USAGE_LINE = std::string(USAGE) + "\n";
constexpr const char* INIT = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})";

// Puts the executable and the mode word in front, so `args` holds just what follows "mcp-bridge".
// A given `env` lists the child's variables as NAME=value strings.
Child bridge(const std::vector<std::string>& args, const std::optional<std::vector<std::string>>& env = std::nullopt) {
  std::vector<std::string> argv = {EXE, "mcp-bridge"};
  argv.insert(argv.end(), args.begin(), args.end());
  return Child::start(argv, env);
}

// The mode is set with a separate chmod because create_directory applies the umask and commonly
// leaves 0755, which the bridge refuses, as NamesASocketThatCannotBeUsed shows.
fs::path private_dir(const testing::TempDir& t) {
  fs::path d = t.path() / "pelm";
  fs::create_directory(d);
  ::chmod(d.c_str(), 0700);
  return d;
}

TEST(BridgeArgs, ReadsTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Usage that was asked for goes to standard output with status 0, and a bad argument goes to
  // standard error with status 2. "-h" wins over the "--bogus" after it. The lone byte ff is
  // echoed as ef bf bd, the UTF-8 replacement character, so the message stays valid text.
  const Case cases[] = {
      {{"--check"}, 0, "vyx mcp-bridge ok 0.1.0\n", ""},
      {{"--socket", "/nowhere/mcp.sock", "--check"}, 0, "vyx mcp-bridge ok 0.1.0\n", ""},
      {{"--socket=/nowhere/mcp.sock", "--check"}, 0, "vyx mcp-bridge ok 0.1.0\n", ""},
      {{"-h", "--bogus"}, 0, USAGE_LINE, ""},
      {{"--help"}, 0, USAGE_LINE, ""},
      {{"--socket"}, 2, "", "pelm-app mcp-bridge: --socket takes a path\n" + USAGE_LINE},
      {{"--verbose"}, 2, "", "pelm-app mcp-bridge: unexpected argument '--verbose'\n" + USAGE_LINE},
      {{"--check", "x\xff"}, 2, "", "pelm-app mcp-bridge: unexpected argument 'x\xef\xbf\xbd'\n" + USAGE_LINE},
      // "--check" after "--socket" is the socket's path; without input the bridge just ends.
      {{"--socket", "--check"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    Child b = bridge(c.args);
    // Input is closed before the wait because the last case really starts the bridge, which would
    // otherwise sit waiting for a line.
    b.close_input();
    EXPECT_EQ(b.wait(), c.status) << c.args[0];
    EXPECT_EQ(b.rest_of_output(), c.out) << c.args[0];
    EXPECT_EQ(b.stderr_text(), c.err) << c.args[0];
  }
  // With PATH as the whole environment there is no HOME to derive a socket path from. The status
  // is 2 as for a bad argument, but no usage line follows the message.
  Child homeless = bridge({}, std::vector<std::string>{"PATH=/usr/bin:/bin"});
  homeless.close_input();
  EXPECT_EQ(homeless.wait(), 2);
  EXPECT_EQ(homeless.stderr_text(), "pelm-app: no home directory to find the app's socket in; pass --socket\n");
}

TEST(BridgeAway, AnswersRequestsItselfAndWarnsOnce) {
  testing::TempDir t;
  // The folder exists and is private but holds no socket file, so the bridge reports the
  // application as not running, not the socket as unusable.
  Child b = bridge({"--socket", (private_dir(t) / "mcp.sock").string()});
  struct Line {
    std::string sent, answer;  // empty answer: none
  };
  // The batch shows the rules together: request "a" gets -32000, the notification gets nothing and
  // the bare 7 gets -32600, so three entries yield an array of two. A batch of notifications alone
  // yields no line at all, not an empty array. A null id counts as malformed, not as a missing id.
  const Line lines[] = {
      {INIT, R"({"jsonrpc":"2.0","error":{"code":-32000,"message":")" + NOT_RUNNING + R"("},"id":1})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {"   ", ""},
      {"not json", R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"parse error"}})"},
      {R"({"jsonrpc":"2.0","id":null,"method":"x"})", R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"`id` must be a string or an integer"}})"},
      {R"({"jsonrpc":"2.0","id":"r","result":{}})", ""},
      {R"([{"jsonrpc":"2.0","id":"a","method":"x"},{"jsonrpc":"2.0","method":"n"},7])",
       R"([{"jsonrpc":"2.0","error":{"code":-32000,"message":")" + NOT_RUNNING +
           R"("},"id":"a"},{"jsonrpc":"2.0","error":{"code":-32600,"message":"not a JSON-RPC message"}}])"},
      {R"([{"jsonrpc":"2.0","method":"n"}])", ""},
      {R"({"jsonrpc":"2.0","id":9,"method":"ping"})", R"({"jsonrpc":"2.0","error":{"code":-32000,"message":")" + NOT_RUNNING + R"("},"id":9})"},
  };
  for (const Line& l : lines) {
    b.write(l.sent + "\n");
    // Lines without an answer are not read for, since that would block. A stray answer still shows
    // up, as the wrong text in the next read or in the leftover output checked at the end.
    if (!l.answer.empty()) {
      EXPECT_EQ(b.read_line(), l.answer) << l.sent;
    }
  }
  b.close_input();
  EXPECT_EQ(b.wait(), 0);
  EXPECT_EQ(b.rest_of_output(), "") << "an answer for a line that needs none";
  // The exact match proves the single warning: three of the lines above were answered with -32000,
  // yet the sentence appears once.
  EXPECT_EQ(b.stderr_text(), "pelm mcp-bridge: " + NOT_RUNNING + "\n");
}

TEST(BridgeAway, RefusesAnOversizeLineBeforeItConnects) {
  testing::TempDir t;
  Child b = bridge({"--socket", (private_dir(t) / "mcp.sock").string()});
  // The line is far larger than a pipe holds, so writing blocks until the bridge reads; a thread
  // of its own leaves this one free to read the answers. It is declared after `b` and so joins
  // before `b` is destroyed.
  std::jthread writer([&] {
    // One byte over the limit of 8388608. A short blank line gets no answer, so the error shows
    // that length is checked before content, and the ping after it shows that the bridge carries
    // on.
    b.write(std::string(8388609, ' ') + "\n");  // blank, but longer than a message may be
    b.write(R"({"jsonrpc":"2.0","id":2,"method":"ping"})" "\n");
  });
  EXPECT_EQ(b.read_line(), R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"message larger than 8388608 bytes"}})");
  EXPECT_EQ(b.read_line(), R"({"jsonrpc":"2.0","error":{"code":-32000,"message":")" + NOT_RUNNING + R"("},"id":2})");
}

TEST(BridgeAway, NamesASocketThatCannotBeUsed) {
  testing::TempDir t;
  fs::path d = private_dir(t);
  fs::path sock = d / "mcp.sock";
  // Nothing listens on this socket file, yet the expected answer names the folder's mode 755: the
  // folder's permissions take precedence over the failed connection.
  ASSERT_TRUE(testing::make_stale_socket(sock));
  ::chmod(d.c_str(), 0755);
  Child open_folder = bridge({"--socket", sock.string()});
  open_folder.write(INIT + std::string("\n"));
  EXPECT_EQ(open_folder.read_line(), R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Vyx Design's MCP socket )" +
                                         sock.string() + " cannot be used: " + d.string() +
                                         R"x( is open to other users (mode 755)"},"id":1})x");
  ::chmod(d.c_str(), 0700);
  // The stale file has to go first, because bind fails when the path already exists.
  fs::remove(sock);
  if (!testing::can_act_as_another_user()) GTEST_SKIP() << "needs root to serve as another user";
  // A socket file of this user served by a process of another user.
  int fd = testing::bind_socket(sock, false);
  ASSERT_GE(fd, 0);
  // The file is bound as this user, and the forked process listens on it as another. On Linux a
  // client sees the peer credentials recorded at listen, so listen has to come after the switch of
  // user.
  pid_t server = ::fork();
  if (server == 0) {
    // The group is changed first, since after setuid the process may no longer do so. Leaving
    // through _exit keeps the forked copy from running the test program's exit handlers.
    if (::setgid(testing::NOBODY) != 0 || ::setuid(testing::NOBODY) != 0 || ::listen(fd, 8) != 0) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(fd);
  Child b = bridge({"--socket", sock.string()});
  std::optional<std::string> line;
  // A ping sent before the other process listens gets a different answer, so the request is
  // repeated up to 50 times. Each round reads one answer for its one request, which keeps `line`
  // in step with the last ping.
  for (int i = 0; i < 50; ++i) {  // until the other user's process listens
    b.write(R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    line = b.read_line();
    if (line && line->find("another user") != std::string::npos) break;
  }
  EXPECT_EQ(line, R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Vyx Design's MCP socket )" + sock.string() +
                      R"( cannot be used: the process serving it runs as another user"},"id":1})");
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
}

// Member order matters: `dir` is built from `t`, and destruction runs in reverse, so the server
// stops before the host is released and the folder disappears. The server starts separately so
// that a bridge can be launched while nothing serves the path yet.
struct Served {
  testing::TempDir t;
  fs::path dir = private_dir(t);
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>();
  std::optional<socket::SocketServer> server;

  void start() {
    auto s = socket::SocketServer::start(socket::SocketConfig{dir, Limits{}}, host);
    // ASSERT_TRUE returns from start() alone; the calling test goes on with `server` empty.
    ASSERT_TRUE(s) << s.error().text();
    server.emplace(std::move(*s));
  }
  fs::path sock() const { return dir / "mcp.sock"; }
};

// Reads the names from Linux's /proc, one directory per thread. The kernel keeps at most 15
// characters of a name, and "mcp-bridge-out" with 14 still fits.
std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  return names;
}

TEST(BridgeConnected, UsesTheSocketOnceTheAppIsThere) {
  Served s;
  Child b = bridge({"--socket", s.sock().string()});
  b.write(R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n");
  EXPECT_EQ(b.read_line(), R"({"jsonrpc":"2.0","error":{"code":-32000,"message":")" + NOT_RUNNING + R"("},"id":7})");
  s.start();
  // The same bridge process is used throughout: having answered id 7 itself, it tries the socket
  // again for this line and passes on the server's own result.
  b.write(INIT + std::string("\n"));
  auto init = b.read_line();
  ASSERT_TRUE(init);
  EXPECT_TRUE(init->starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-11-25")")) << *init;
  // Once connected, bytes go through as they come: a line split over two writes arrives whole.
  b.write(R"({"jsonrpc":"2.0","id":2,"method":"tools/)");
  // The pause makes it likely that the first half travels alone. The server has no complete line
  // until the newline in the second half.
  std::this_thread::sleep_for(50ms);
  b.write(R"(call","params":{"name":"text"}})" "\n");
  EXPECT_EQ(b.read_line(), R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"hello"}],"isError":false}})");
  b.close_input();
  EXPECT_EQ(b.wait(), 0);
  EXPECT_EQ(b.stderr_text(), "pelm mcp-bridge: " + NOT_RUNNING + "\n") << "warned once, before connecting";
}

// Closing standard input half-closes the socket: the server cancels the running call, writes
// what it had queued and ends; the bridge prints it and ends with status 0.
TEST(BridgeConnected, EndOfInputHalfClosesTheConnection) {
  Served s;
  s.start();
  Child b = bridge({"--socket", s.sock().string()});
  b.write(INIT + std::string("\n"));
  ASSERT_TRUE(b.read_line());
  b.write(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"held"}})" "\n"
          R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n");
  // Waits until the held call is running in the host; closing the input earlier could leave
  // nothing to cancel. The ping's answer is read as well, so any leftover output could only come
  // from the cancelled call.
  ASSERT_TRUE(s.host->wait_for_calls(1));
  EXPECT_EQ(b.read_line(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  b.close_input();
  EXPECT_EQ(b.wait(), 0);
  EXPECT_EQ(b.rest_of_output(), "");
  EXPECT_TRUE(s.host->wait_for_abandons(1));
}

TEST(BridgeConnected, EndsWhenTheAppGoesAway) {
  Served s;
  s.start();
  Child b = bridge({"--socket", s.sock().string()});
  b.write(INIT + std::string("\n"));
  // The answer is awaited before the names are read, so the connection is up and the forwarding
  // threads exist by then.
  ASSERT_TRUE(b.read_line());
  // Its threads are named by role while it forwards.
  auto names = thread_names(b.pid());
  EXPECT_NE(std::find(names.begin(), names.end(), "mcp-bridge-in"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "mcp-bridge-out"), names.end());
  s.server.reset();
  // Standard input is still open here, so the bridge has to end because of the lost connection
  // alone. The bounded check comes first because wait() has no time limit.
  EXPECT_TRUE(b.exited_within(5s));
  EXPECT_EQ(b.wait(), 0);
}

}  // namespace
}  // namespace pelm::mcp::bridge
