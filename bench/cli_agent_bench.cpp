// Command-line agent runs against their bare peers: the time from spawn to the first event
// against a bare posix_spawn and read of the same line, and the rate at which 64 MiB of 1 KiB
// output lines are read, parsed and delivered against parsing the same lines from memory. Each
// benchmark times its peer in the same run and reports the ratio as a counter.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "json/read.h"
#include "llm/cli/runner.h"
#include "llm/internal/text.h"
#include "llm/testing/test_agent_parser.h"

namespace {

using namespace pelm::llm;
using Clock = std::chrono::steady_clock;

const char* const AGENT = PELM_FAKE_CLI_AGENT;
extern "C" char** environ;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// posix_spawn with one pipe, read up to the first line feed, reap.
double bare_first_line() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  char* argv[] = {const_cast<char*>(AGENT), const_cast<char*>("one"), nullptr};
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, AGENT, &fa, nullptr, argv, environ) != 0) std::abort();
  ::close(fds[1]);
  char buf[256];
  std::string got;
  while (got.find('\n') == std::string::npos) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  const double t = seconds_since(t0);
  ::close(fds[0]);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return t;
}

Invocation invocation(std::vector<std::string> args) {
  return Invocation{.program = AGENT, .args = std::move(args), .cwd = "/tmp/pelm-cli-bench/work"};
}

double runner_first_event() {
  const auto t0 = Clock::now();
  auto run = process::spawn(ProviderKind::ClaudeCode, invocation({"one"}), pelm::llm::testing::test_agent_parser(), {});
  if (!run || !run->items.recv()) std::abort();
  const double t = seconds_since(t0);
  while (run->items.recv()) {
  }
  run->group->wait_finished();
  return t;
}

void BM_StartUp(benchmark::State& state) {
  double runner = 0, bare = 0;
  for (auto _ : state) {
    const double r = runner_first_event();
    bare += bare_first_line();
    runner += r;
    state.SetIterationTime(r);
  }
  state.counters["bare_ms"] = bare * 1e3 / double(state.iterations());
  state.counters["ratio"] = runner / bare;
}
BENCHMARK(BM_StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

constexpr long LINES = 65536;  // 64 MiB of 1 KiB lines

double parse_from_memory() {
  const std::string line = "{\"type\":\"text\",\"text\":\"" + std::string(1024 - 26, 'x') + "\"}\n";
  std::string all;
  for (long i = 0; i < LINES; ++i) all += line;
  auto parser = pelm::llm::testing::test_agent_parser();
  std::vector<AgentItem> items;
  size_t delivered = 0;
  const auto t0 = Clock::now();
  for (size_t off = 0; off < all.size();) {
    const size_t lf = all.find('\n', off);
    const std::string text = internal::valid_utf8(std::string_view(all).substr(off, lf + 1 - off));
    auto v = pelm::json::read(internal::trim(text));
    if (v) parser->line(*v, items);
    delivered += items.size();
    items.clear();
    off = lf + 1;
  }
  benchmark::DoNotOptimize(delivered);
  return seconds_since(t0);
}

void BM_Throughput(benchmark::State& state) {
  double runner = 0, memory = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto run = process::spawn(ProviderKind::ClaudeCode, invocation({"lines", std::to_string(LINES)}),
                              pelm::llm::testing::test_agent_parser(), {});
    if (!run) std::abort();
    size_t n = 0;
    while (run->items.recv()) ++n;
    const double r = seconds_since(t0);
    run->group->wait_finished();
    if (n != size_t(LINES) + 1) std::abort();
    memory += parse_from_memory();
    runner += r;
    state.SetIterationTime(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LINES * 1024);
  // The rate relative to parsing from memory: at least 0.6 is the target.
  state.counters["rate_ratio"] = memory / runner;
}
BENCHMARK(BM_Throughput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
