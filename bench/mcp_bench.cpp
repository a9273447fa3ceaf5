// Also the JSONC editor on a settings file shaped like Claude Code's (1 MB and 10 MB) beside
// nlohmann's parse of the same bytes: parse at most 1.5x the peer, an inserting `set` at most
// 2.5x one peer parse, `remove` at most 3x.
//
// Tool calls through the MCP socket server over a host that answers at once, beside a raw
// Unix-socket line echo with the same line sizes and the same number of lines in flight, and
// the same calls through the bridge process. After the runs it prints the median rates and
// their ratios:
//   16 calls in flight: at least 100k calls/s and 1/8 of the echo's line rate;
//   one call at a time: a round trip at most 3x the echo's;
//   through the bridge: at least half the direct socket rate.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "json/read.h"
#include "json/write.h"
#include "mcp/jsonc/jsonc.h"
#include "mcp/register/clients.h"
#include "mcp/socket/server.h"
#include "mcp/testing/child.h"
#include "mcp/testing/raw_client.h"
#include "mcp/testing/temp_dir.h"
#include "mcp/testing/unix_socket.h"

namespace {

using namespace pelm::mcp;
namespace api = pelm::agent::api;
namespace fs = std::filesystem;

// Lines per second of each run, with its line count: the measured runs are the longest ones
// (Google Benchmark's shorter runs only find how many iterations to make).
std::map<std::string, std::vector<std::pair<int64_t, double>>> g_rates;

class NoopHost : public api::ToolHost {
 public:
  std::vector<api::ToolSpec> tools() const override { return {api::ToolSpec{.name = "noop", .title = "No-op"}}; }
  api::PendingCall call(api::ToolCall) override { return api::PendingCall::ready(api::ToolOutput::text("ok")); }
};

std::string request(uint64_t id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":"noop"}})" "\n";
}
// The server's answer to `request(id)` has this many bytes more than the request.
size_t answer_growth(uint64_t id) {
  std::string answer = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                       R"(,"result":{"content":[{"type":"text","text":"ok"}],"isError":false}})" "\n";
  return answer.size() - request(id).size();
}

// Answers each line with the line, padded with blanks to the size of the server's answer.
class Echo {
 public:
  explicit Echo(const std::filesystem::path& path) : fd_(testing::bind_socket(path, true)) {
    thread_ = std::jthread([this] { serve(); });
  }
  ~Echo() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }

 private:
  void serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    std::string in, out;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(c, buf, sizeof buf)) > 0) {
      in.append(buf, static_cast<size_t>(n));
      out.clear();
      size_t start = 0;
      for (size_t nl; (nl = in.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.append(in, start, nl - start);
        out.append(answer_growth(1000000), ' ');
        out.push_back('\n');
      }
      in.erase(0, start);
      if (!out.empty() && ::send(c, out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(c);
  }
  int fd_;
  std::jthread thread_;
};

// A line stream to the peer under test: send lines, read answers.
struct Peer {
  virtual ~Peer() = default;
  virtual void send(const std::string& line) = 0;
  virtual bool read() = 0;
};

struct SocketPeer : Peer {
  explicit SocketPeer(testing::RawClient c) : client(std::move(c)) {}
  void send(const std::string& line) override { client.send(line); }
  bool read() override { return client.read_line().has_value(); }
  testing::RawClient client;
};

struct BridgePeer : Peer {
  explicit BridgePeer(testing::Child c) : child(std::move(c)) {}
  void send(const std::string& line) override { child.write(line); }
  bool read() override { return child.read_line().has_value(); }
  testing::Child child;
};

void drive(benchmark::State& state, Peer& peer, int depth, const std::string& name) {
  uint64_t id = 1000000;
  for (int i = 0; i < depth; ++i) peer.send(request(id++));
  int64_t lines = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!peer.read()) {
      state.SkipWithError("the peer stopped answering");
      break;
    }
    peer.send(request(id++));
    ++lines;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int i = 0; i < depth; ++i) peer.read();
  state.SetItemsProcessed(lines);
  g_rates[name].emplace_back(lines, static_cast<double>(lines) / secs);
}

const char* INIT = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})" "\n";

void BM_McpSocket(benchmark::State& state) {
  testing::TempDir dir;
  auto server = socket::SocketServer::start(socket::SocketConfig{dir.path() / "pelm", Limits{}},
                                            std::make_shared<NoopHost>());
  SocketPeer peer(testing::RawClient::connect(server->path()).value());
  peer.send(INIT);
  peer.read();
  int depth = static_cast<int>(state.range(0));
  drive(state, peer, depth, "mcp/" + std::to_string(depth));
}

void BM_Echo(benchmark::State& state) {
  testing::TempDir dir;
  Echo echo(dir.path() / "echo.sock");
  SocketPeer peer(testing::RawClient::connect(dir.path() / "echo.sock").value());
  int depth = static_cast<int>(state.range(0));
  drive(state, peer, depth, "echo/" + std::to_string(depth));
}

void BM_McpBridge(benchmark::State& state) {
  testing::TempDir dir;
  auto server = socket::SocketServer::start(socket::SocketConfig{dir.path() / "pelm", Limits{}},
                                            std::make_shared<NoopHost>());
  BridgePeer peer(testing::Child::start({PELM_MCP_TEST_BRIDGE, "mcp-bridge", "--socket", server->path().string()}));
  peer.send(INIT);
  peer.read();
  int depth = static_cast<int>(state.range(0));
  drive(state, peer, depth, "bridge/" + std::to_string(depth));
}

BENCHMARK(BM_McpSocket)->Arg(16)->Arg(1)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Echo)->Arg(16)->Arg(1)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_McpBridge)->Arg(16)->UseRealTime()->MinTime(1.0);

// A settings file shaped like Claude Code's: `projects` entries with nested arrays and long
// strings, two-space indentation, about `mb` megabytes.
const std::string& claude_like(int mb) {
  static std::map<int, std::string> made;
  std::string& text = made[mb];
  if (!text.empty()) return text;
  pelm::json::Value root = pelm::json::Value::object();
  root["numStartups"] = 40;
  pelm::json::Value projects = pelm::json::Value::object();
  size_t bytes = 0;
  for (int i = 0; bytes < static_cast<size_t>(mb) * 1000000; ++i) {
    pelm::json::Value p = pelm::json::Value::object();
    p["allowedTools"] = pelm::json::Value::array({"Bash(git status)", "Read"});
    p["history"] = pelm::json::Value::array();
    for (int h = 0; h < 3; ++h) {
      p["history"].push_back({{"display", std::string(120, static_cast<char>('a' + h)) + std::to_string(i)},
                              {"pastedContents", pelm::json::Value::object()}});
    }
    p["mcpServers"] = pelm::json::Value::object();
    p["lastCost"] = 0.25 * i;
    bytes += p.dump(2).size() * 5 / 4;  // indented two levels deeper in the file
    projects["/home/user/src/project-" + std::to_string(i)] = p;
  }
  root["projects"] = projects;
  root["mcpServers"] = {{"other", {{"command", "npx"}, {"args", {"-y", "other"}}}}};
  text = root.dump(2);
  return text;
}

void BM_JsoncParse(benchmark::State& state) {
  const std::string& text = claude_like(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pelm::mcp::jsonc::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = claude_like(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pelm::json::Value::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsoncSetInsert(benchmark::State& state) {
  const std::string& text = claude_like(static_cast<int>(state.range(0)));
  pelm::json::Value entry = {{"command", "/usr/bin/pelm"}, {"args", {"mcp-bridge"}}};
  for (auto _ : state) benchmark::DoNotOptimize(pelm::mcp::jsonc::set(text, {"mcpServers"}, "vyx", entry));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_JsoncRemove(benchmark::State& state) {
  pelm::json::Value entry = {{"command", "/usr/bin/pelm"}, {"args", {"mcp-bridge"}}};
  std::string text = pelm::mcp::jsonc::set(claude_like(static_cast<int>(state.range(0))), {"mcpServers"}, "vyx", entry).value();
  for (auto _ : state) benchmark::DoNotOptimize(pelm::mcp::jsonc::remove(text, {"mcpServers"}, "vyx"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Register and unregister in turn, end to end (read, edit, both value checks, backup,
// temporary write, second read, rename, the syncs included).
void BM_RegisterEndToEnd(benchmark::State& state) {
  testing::TempDir home;
  fs::path file = pelm::mcp::reg::config_path(pelm::mcp::reg::ClientApp::ClaudeCode, home.path());
  {
    std::ofstream(file) << claude_like(static_cast<int>(state.range(0)));
  }
  auto me = pelm::mcp::reg::Launch::bridge("vyx", "/usr/bin/pelm");
  bool add = true;
  for (auto _ : state) {
    auto r = add ? pelm::mcp::reg::register_server(pelm::mcp::reg::ClientApp::ClaudeCode, file, me, home.path())
                 : pelm::mcp::reg::unregister_server(pelm::mcp::reg::ClientApp::ClaudeCode, file, "vyx", home.path());
    if (!r || !r->changed) state.SkipWithError("the edit did not happen");
    if (r && r->backup) fs::remove(*r->backup);
    add = !add;
  }
}

BENCHMARK(BM_RegisterEndToEnd)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncSetInsert)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsoncRemove)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

double median(const std::vector<std::pair<int64_t, double>>& runs) {
  int64_t most = 0;
  for (const auto& [lines, rate] : runs) most = std::max(most, lines);
  std::vector<double> v;
  for (const auto& [lines, rate] : runs) {
    if (lines == most) v.push_back(rate);
  }
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double mcp16 = median(g_rates["mcp/16"]), echo16 = median(g_rates["echo/16"]);
  double mcp1 = median(g_rates["mcp/1"]), echo1 = median(g_rates["echo/1"]);
  double bridge16 = median(g_rates["bridge/16"]);
  std::printf("\nmedian rates of the measured runs\n");
  std::printf("16 in flight: %.0f calls/s (target >= 100000), echo %.0f lines/s, ratio %.3f (target >= 0.125)\n",
              mcp16, echo16, echo16 > 0 ? mcp16 / echo16 : 0);
  std::printf("one at a time: round trip %.1f us, echo %.1f us, ratio %.2f (target <= 3)\n", 1e6 / mcp1,
              1e6 / echo1, mcp1 > 0 ? echo1 / mcp1 : 0);
  std::printf("through the bridge, 16 in flight: %.0f calls/s, ratio to the socket %.3f (target >= 0.5)\n",
              bridge16, mcp16 > 0 ? bridge16 / mcp16 : 0);
  return 0;
}
