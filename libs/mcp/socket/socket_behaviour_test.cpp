// What the host and the peer see of a connection's calls: client labels, abandoned calls,
// answers that come too late, the end of a connection while calls run, and a peer that does
// not read.
#include <dirent.h>

#include <fstream>

#include <gtest/gtest.h>

#include "mcp/socket/server.h"
#include "mcp/testing/fake_host.h"
#include "mcp/testing/raw_client.h"
#include "mcp/testing/temp_dir.h"

namespace pelm::mcp::socket {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* INIT =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","clientInfo":{"name":"tester"}}})";
constexpr const char* STATELESS_META =
    R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";

std::string call(int id, const std::string& tool, const std::string& extra = "") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         "\"" + extra + "}}";
}

struct Served {
  testing::TempDir dir;
  std::shared_ptr<testing::FakeHost> host = std::make_shared<testing::FakeHost>();
  std::optional<SocketServer> server;

  explicit Served(Limits limits = {}) {
    auto s = SocketServer::start(SocketConfig{dir.path() / "pelm", limits}, host);
    if (!s) ADD_FAILURE() << s.error().text();
    else server.emplace(std::move(*s));
  }
  testing::RawClient connect(bool initialize = true) {
    auto c = testing::RawClient::connect(server->path()).value();
    if (initialize) {
      c.send_line(INIT);
      EXPECT_TRUE(c.read_line());
    }
    return c;
  }
};

TEST(SocketCalls, LabelTheirClientWithTheConnection) {
  Served s;
  auto c = s.connect();
  c.send_line(call(1, "text"));
  ASSERT_TRUE(c.read_line());
  auto bare = s.connect(false);
  bare.send_line(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"text",)" +
                 std::string(STATELESS_META) + "}}");
  ASSERT_TRUE(bare.read_line());
  auto calls = s.host->calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_TRUE(calls[0].client && calls[1].client);
  EXPECT_TRUE(calls[0].client->starts_with("tester#")) << *calls[0].client;
  EXPECT_TRUE(calls[1].client->starts_with("mcp#")) << *calls[1].client;
  for (const auto& c : calls) EXPECT_EQ(c.client->size(), c.client->find('#') + 9) << "8 hex digits name a connection";
  EXPECT_NE(calls[0].client->substr(7), calls[1].client->substr(4));
}

TEST(SocketCalls, CancellingDropsTheHostsCall) {
  Served s;
  auto c = s.connect();
  c.send_line(call(1, "never"));
  ASSERT_TRUE(s.host->wait_for_calls(1));
  c.send_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  EXPECT_TRUE(s.host->wait_for_abandons(1));
  c.send_line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_EQ(c.read_line(), R"({"jsonrpc":"2.0","id":2,"result":{}})");  // nothing for id 1
}

// The peer shuts its writing down while calls run: they are abandoned and answer nothing, the
// answers already queued are still written, and the server ends the stream.
TEST(SocketCalls, AHalfClosedPeerEndsTheConnection) {
  Served s;
  auto c = s.connect();
  c.send_line(call(1, "held"));
  c.send_line(call(2, "never"));
  c.send_line(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  ASSERT_TRUE(s.host->wait_for_calls(2));
  c.close_writing();
  EXPECT_EQ(c.read_line(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  EXPECT_TRUE(c.at_end());
  EXPECT_TRUE(s.host->wait_for_abandons(2));
  EXPECT_EQ(s.host->release_held(), 0u);  // an answer after the end goes nowhere
}

TEST(SocketCalls, LateAnswersDoNoHarm) {
  // Released after the connection closed, after the server stopped, and after it was gone.
  for (int when = 0; when < 3; ++when) {
    SCOPED_TRACE(when);
    Served s;
    {
      auto c = s.connect();
      for (int i = 1; i <= 4; ++i) c.send_line(call(i, "held"));
      ASSERT_TRUE(s.host->wait_for_calls(4));
      if (when == 0) {
        c.close_writing();
        EXPECT_TRUE(c.at_end());
      }
    }
    if (when >= 1) s.server->stop_now();
    if (when == 2) s.server.reset();
    EXPECT_TRUE(s.host->wait_for_abandons(4));
    EXPECT_EQ(s.host->release_held(), 0u);
  }
}

// Answers that come from the host's thread while the server stops (clean under the sanitizers).
TEST(SocketCalls, AnswersRacingTheStopDoNoHarm) {
  for (int round = 0; round < 20; ++round) {
    Served s;
    auto c = s.connect();
    for (int i = 1; i <= 16; ++i) c.send_line(call(i, "slow", R"(,"arguments":{"ms":)" + std::to_string(i % 8) + "}"));
    s.host->wait_for_calls(static_cast<size_t>(round % 16));
    s.server.reset();
  }
}

// A peer that writes without reading is slowed down, never dropped from: every answer arrives
// in order once it reads.
TEST(SocketCalls, APeerThatDoesNotReadLosesNothing) {
  Served s;
  auto c = s.connect();
  const int n = 20000;
  std::jthread writer([&] {
    for (int i = 1; i <= n; ++i) c.send_line(R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})");
  });
  std::this_thread::sleep_for(300ms);  // the server's queue and the socket fill up meanwhile
  for (int i = 1; i <= n; ++i) {
    auto line = c.read_line();
    ASSERT_TRUE(line) << i;
    ASSERT_EQ(*line, R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"result":{}})");
  }
}

TEST(SocketServerThread, IsNamedByItsRole) {
  Served s;
  bool found = false;
  for (int tries = 0; tries < 100 && !found; ++tries) {
    std::this_thread::sleep_for(10ms);  // the thread names itself once it runs
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      found = found || name == "mcp-socket";
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace pelm::mcp::socket
