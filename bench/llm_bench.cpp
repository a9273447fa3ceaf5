// Model back-ends: the event-stream reader against a bare memchr line split, turn assembly with
// its allocation count, the strict JSON reader and writer against nlohmann's own, message copies
// with and without a large image, redaction of an error detail, and the HTTP client against a
// bare libcurl transfer from the same loopback test server: CPU per streamed event, the time to
// the first event on a warm connection, and the time from cancel to the closed connection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/splitmix64.h"
#include "json/read.h"
#include "json/write.h"
#include "llm/chat/message_json.h"
#include "llm/chat/tool_input.h"
#include "llm/chat/turn_builder.h"
#include "llm/error/redact.h"
#include "llm/sse/sse_parser.h"
#include "base/channel.h"
#include "llm/http/client.h"
#include "llm/testing/test_dialect.h"
#include "llm/testing/test_server.h"
#include "llm/url/url.h"

#include <curl/curl.h>
#include <dirent.h>
#include <time.h>

#include <fstream>
#include <thread>

// Counts every allocation of the program, for the turn-assembly budget. g++ 12 takes the free
// in the replaced operator delete for a mismatch with the operator new it sees inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<uint64_t> g_allocs{0};
void* operator new(size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace pelm::llm {
namespace {

// ---- server-sent events -----------------------------------------------------------------------

std::string anthropic_body(size_t bytes) {
  base::SplitMix64 rng{7};
  std::string body =
      "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_01\",\"model\":"
      "\"claude-sonnet-5-5\",\"usage\":{\"input_tokens\":1200,\"output_tokens\":1}}}\n\n";
  const char* words[] = {"the ", "frame ", "button ", "colour ", "layout ", "Grüße ", "auto ", "\\\"quoted\\\" "};
  while (body.size() < bytes) {
    body += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":"
            "\"text_delta\",\"text\":\"";
    for (int i = 0, n = 3 + int(rng.next() % 8); i < n; ++i) body += words[rng.next() % std::size(words)];
    body += "\"}}\n\n";
    if (rng.next() % 50 == 0) body += "event: ping\ndata: {\"type\": \"ping\"}\n\n";
  }
  return body;
}

const std::string& sse_body() {
  static const std::string body = anthropic_body(64 << 20);
  return body;
}

constexpr size_t CHUNK = 16 << 10;

size_t memchr_lines(const std::string& body) {
  size_t lines = 0;
  for (size_t at = 0; at < body.size(); at += CHUNK) {
    const char* p = body.data() + at;
    const char* end = p + std::min(CHUNK, body.size() - at);
    while (const void* nl = std::memchr(p, '\n', size_t(end - p))) {
      ++lines;
      p = static_cast<const char*>(nl) + 1;
    }
  }
  return lines;
}

void BM_SseMemchrLines(benchmark::State& state) {
  const std::string& body = sse_body();
  for (auto _ : state) benchmark::DoNotOptimize(memchr_lines(body));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
}
BENCHMARK(BM_SseMemchrLines)->Unit(benchmark::kMillisecond);

void BM_SseParse(benchmark::State& state) {
  const std::string& body = sse_body();
  // The peer in the same run: the median of five memchr splits, for the ratio.
  std::vector<double> peer;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(memchr_lines(body));
    peer.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(peer.begin(), peer.end());
  std::vector<SseEvent> out;
  size_t events = 0;
  double spent = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SseParser p;
    for (size_t at = 0; at < body.size(); at += CHUNK) {
      out.clear();
      if (!p.feed(std::string_view(body).substr(at, CHUNK), out)) state.SkipWithError("feed failed");
      events += out.size();
    }
    (void)p.finish(out);
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double per_pass = spent / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.counters["GBps"] = double(body.size()) / per_pass / 1e9;
  state.counters["memchr_GBps"] = double(body.size()) / peer[2] / 1e9;
  state.counters["ratio_to_memchr"] = peer[2] / per_pass;
  state.counters["events"] = double(events) / double(state.iterations());
}
BENCHMARK(BM_SseParse)->Unit(benchmark::kMillisecond);

// The same body through the sink interface, which lends each event instead of copying it out.
void BM_SseParseViews(benchmark::State& state) {
  const std::string& body = sse_body();
  struct Count final : SseSink {
    size_t events = 0, bytes = 0;
    void on_event(const SseEventView& e) override {
      ++events;
      bytes += e.data.size();
    }
  } sink;
  std::vector<double> peer;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(memchr_lines(body));
    peer.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(peer.begin(), peer.end());
  double spent = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SseParser p;
    for (size_t at = 0; at < body.size(); at += CHUNK)
      if (!p.feed(std::string_view(body).substr(at, CHUNK), sink)) state.SkipWithError("feed failed");
    (void)p.finish(sink);
    spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double per_pass = spent / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  state.counters["GBps"] = double(body.size()) / per_pass / 1e9;
  state.counters["memchr_GBps"] = double(body.size()) / peer[2] / 1e9;
  state.counters["ratio_to_memchr"] = peer[2] / per_pass;
  benchmark::DoNotOptimize(sink.bytes);
}
BENCHMARK(BM_SseParseViews)->Unit(benchmark::kMillisecond);

// ---- turn assembly ----------------------------------------------------------------------------

struct Op {
  enum Kind { Text, Thinking, ToolStart, ToolInput, ToolUse, Usage, Stop } kind;
  std::string a, b;
  json::Value usage;
};

// 10,000 events: a reasoning block, then 80 % text deltas of 20 to 60 bytes, 50 tool calls with
// input fragments, usage every 100 events. The tool calls' ToolUse values are what the dialect
// hands over; they are built before the run, as the dialect builds them before the call.
struct Script {
  std::vector<Op> ops;
  std::vector<ToolUse> uses;
};

Script turn_script() {
  base::SplitMix64 rng{10000};
  Script s;
  std::string filler(64, 'x');
  int tools = 0, events = 0;
  auto delta = [&] { return filler.substr(0, 20 + rng.next() % 41); };
  auto push = [&](Op op) {
    s.ops.push_back(std::move(op));
    if (++events % 100 == 0) s.ops.push_back({Op::Usage, "", "", json::Value{{"output_tokens", events}, {"input_tokens", 1000}}});
  };
  while (events < 1100) push({Op::Thinking, delta(), "", {}});
  while (events < 9960) {
    if (events % 170 == 0 && tools < 50) {
      std::string id = "toolu_01A09q90qw90lq917835lq9" + std::to_string(tools++);
      push({Op::ToolStart, id, "get_page", {}});
      for (int k = 0; k < 4; ++k) push({Op::ToolInput, id, "{\"page\": 2, \"ids\"", {}});
      s.uses.push_back(parse_tool_input(id, "get_page", R"({"page": 2, "ids": ["a", "b"]})"));
      push({Op::ToolUse, id, "", {}});
    } else {
      push({Op::Text, delta(), "", {}});
    }
  }
  s.ops.push_back({Op::Stop, "", "", {}});
  return s;
}

void BM_TurnAssembly(benchmark::State& state) {
  const Script script = turn_script();
  std::vector<StreamEvent> taken;
  taken.reserve(64);
  uint64_t allocs = 0;
  size_t events = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ToolUse> uses = script.uses;
    state.ResumeTiming();
    const uint64_t before = g_allocs.load(std::memory_order_relaxed);
    TurnBuilder b;
    size_t next_use = 0;
    for (const Op& op : script.ops) {
      switch (op.kind) {
        case Op::Text: b.text(op.a); break;
        case Op::Thinking: b.thinking(op.a); break;
        case Op::ToolStart: b.tool_start(op.a, op.b); break;
        case Op::ToolInput: b.tool_input(op.a, op.b); break;
        case Op::ToolUse: b.tool_use(std::move(uses[next_use++])); break;
        case Op::Usage: b.usage(op.usage, UsageReader::Anthropic); break;
        case Op::Stop: b.stop(stop::EndTurn{}); b.finish(); break;
      }
      b.take_events(taken);
      events += taken.size();
      taken.clear();
    }
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
    state.PauseTiming();
    { TurnBuilder gone = std::move(b); }
    uses.clear();
    state.ResumeTiming();
  }
  state.counters["events"] = double(events) / double(state.iterations());
  state.counters["allocs"] = double(allocs) / double(state.iterations());
  state.counters["events_per_alloc"] = double(events) / double(allocs ? allocs : 1);
}
BENCHMARK(BM_TurnAssembly)->Unit(benchmark::kMicrosecond);

// ---- JSON -------------------------------------------------------------------------------------

const std::string& message_text() {
  static const std::string text = [] {
    base::SplitMix64 rng{3};
    json::Value all = json::Value::array();
    std::string body;
    while (body.size() < 10'000'000) {
      Message m{.role = rng.next() % 2 ? Role::User : Role::Assistant};
      m.parts.push_back(TextPart{std::string(200 + rng.next() % 400, 'w') + " Grüße \"q\" 🎨"});
      m.parts.push_back(parse_tool_input("toolu_" + std::to_string(rng.next() % 100000), "set_fill",
                                         R"({"node":"12:7","fill":{"r":0.5,"g":0.25,"b":1,"a":1},"ids":[1,2,3,-4]})"));
      m.parts.push_back(ToolResult{"toolu_1", {TextPart{"done"}}, false});
      m.parts.push_back(ThinkingPart{std::string(300, 'r'), "sig-abcdef"});
      all.push_back(to_json(m));
      if (all.size() % 64 == 0) body = json::write(all);
    }
    return json::write(all);
  }();
  return text;
}

void BM_JsonStrictRead(benchmark::State& state) {
  const std::string& text = message_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::read(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonStrictRead)->Unit(benchmark::kMillisecond);

void BM_JsonNlohmannParse(benchmark::State& state) {
  const std::string& text = message_text();
  for (auto _ : state) benchmark::DoNotOptimize(json::Value::parse(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_JsonNlohmannParse)->Unit(benchmark::kMillisecond);

void BM_JsonWrite(benchmark::State& state) {
  const json::Value v = json::read(message_text()).value();
  for (auto _ : state) benchmark::DoNotOptimize(json::write(v));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonNlohmannDump(benchmark::State& state) {
  const json::Value v = json::read(message_text()).value();
  for (auto _ : state) benchmark::DoNotOptimize(v.dump());
}
BENCHMARK(BM_JsonNlohmannDump)->Unit(benchmark::kMillisecond);

Message message_with(size_t image_bytes) {
  Message m = Message::user_text("Make this look like the picture");
  if (image_bytes) m.parts.push_back(ImagePart{"image/png", Base64::from(std::string(image_bytes, 'A'))});
  else m.parts.push_back(ImagePart{"image/png", Base64::from("AAAA")});
  return m;
}

void BM_MessageCopy(benchmark::State& state) {
  const Message m = message_with(size_t(state.range(0)));
  for (auto _ : state) {
    Message copy = m;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_MessageCopy)->Arg(0)->Arg(10'000'000);

// ---- redaction --------------------------------------------------------------------------------

void BM_Redact(benchmark::State& state) {
  const std::vector<std::string> secrets{"sk-ant-api03-Zx8kQ2mN4pL7vB1cR5tY9wE3", "hunter2-password-99", "tok_5f9a2b7c"};
  std::string detail = "{\"type\":\"error\",\"error\":{\"type\":\"authentication_error\",\"message\":\"invalid x-api-key "
                       "sk-ant-api03-Zx8kQ2mN4pL7vB1cR5tY9wE3 for https://api.example.com/v1/messages?token=tok_5f9a2b7c "
                       "(Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln) password hunter2-password-99\"}} ";
  while (detail.size() < 400) detail += "more context about the failed request; ";
  detail.resize(400);
  for (auto _ : state) benchmark::DoNotOptimize(redact(detail, secrets));
}
BENCHMARK(BM_Redact);

// ---- the HTTP client ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// The CPU clock of this process's "llm-http" thread (the bench runs one client at a time).
clockid_t llm_http_clock() {
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      if (name == "llm-http") {
        const pid_t tid = pid_t(std::atoi(e->d_name));
        closedir(d);
        return clockid_t((~unsigned(tid) << 3) | 6);  // the kernel's per-thread scheduler clock
      }
    }
    closedir(d);
  }
  return CLOCK_THREAD_CPUTIME_ID;
}

double cpu_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// A bare libcurl transfer of the same request, on a reused handle (so on a pooled connection).
struct BarePeer {
  CURL* easy = curl_easy_init();
  std::string url;
  Clock::time_point first_byte;
  bool seen = false;

  explicit BarePeer(std::string u) : url(std::move(u)) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &BarePeer::on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  }
  ~BarePeer() { curl_easy_cleanup(easy); }
  static size_t on_body(char*, size_t size, size_t n, void* self) {
    auto* p = static_cast<BarePeer*>(self);
    if (!p->seen) p->first_byte = Clock::now();
    p->seen = true;
    return size * n;
  }
  void run() {
    seen = false;
    curl_easy_perform(easy);
  }
};

testing::TestDialect dialect_for(const testing::TestServer& server) {
  return testing::TestDialect{.endpoint = *parse_url(server.url("/v1/chat"))};
}

// Reads a stream to its end; the number of items.
size_t read_all(ChatStream& s) {
  size_t n = 0;
  while (auto item = s.next()) ++n;
  return n;
}

void BM_HttpPerEvent(benchmark::State& state) {
  constexpr int EVENTS = 10'000;
  std::string body;
  const std::string payload(150 - 8, 'e');  // "data: " + payload + "\n\n": 150 bytes per event
  for (int i = 0; i < EVENTS; ++i) body += "data: " + payload + "\n\n";
  body += testing::sse("done", "{}");
  testing::TestServer server;
  server.script({testing::Reply{.body = {{body}}, .end = testing::Reply::End::KeepAlive}});
  auto client = Client::create(ClientConfig{});
  BarePeer bare(server.url("/v1/chat"));
  { ChatStream warm = spawn_stream(*client, dialect_for(server)); read_all(warm); }
  bare.run();
  const clockid_t loop_clock = llm_http_clock();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const double a = cpu_ns(loop_clock);
    ChatStream s = spawn_stream(*client, dialect_for(server));
    benchmark::DoNotOptimize(read_all(s));
    ours += cpu_ns(loop_clock) - a;
    const double b = cpu_ns(CLOCK_THREAD_CPUTIME_ID);
    bare.run();
    peer += cpu_ns(CLOCK_THREAD_CPUTIME_ID) - b;
  }
  const double n = double(state.iterations()) * EVENTS;
  state.counters["llm_http_ns_per_event"] = ours / n;
  state.counters["bare_curl_ns_per_event"] = peer / n;
  state.counters["extra_ns_per_event"] = (ours - peer) / n;  // target: at most 1500
}
BENCHMARK(BM_HttpPerEvent)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HttpFirstEvent(benchmark::State& state) {
  testing::TestServer server;
  server.script({testing::Reply{.body = {{testing::sse("text", "hi") + testing::sse("done", "{}")}},
                                .end = testing::Reply::End::KeepAlive}});
  auto client = Client::create(ClientConfig{});
  BarePeer bare(server.url("/v1/chat"));
  { ChatStream warm = spawn_stream(*client, dialect_for(server)); read_all(warm); }
  bare.run();
  const testing::TestDialect dialect = dialect_for(server);  // the URL is parsed once, as a provider does
  double ours = 0, peer = 0, loop = 0, sent_ours = 0, sent_bare = 0;
  for (auto _ : state) {
    const auto a = Clock::now();
    ChatStream s = spawn_stream(*client, dialect);
    std::atomic<int64_t> arrived{0};
    s.set_on_ready([&] { if (!arrived) arrived = (Clock::now() - a).count(); });
    auto first = s.next();
    ours += std::chrono::duration<double, std::micro>(Clock::now() - a).count();
    loop += double(arrived.load()) / 1000;
    sent_ours += std::chrono::duration<double, std::micro>(server.requests().back().at - a).count();
    benchmark::DoNotOptimize(first);
    read_all(s);
    const auto b = Clock::now();
    bare.run();
    peer += std::chrono::duration<double, std::micro>(bare.first_byte - b).count();
    sent_bare += std::chrono::duration<double, std::micro>(server.requests().back().at - b).count();
  }
  const double n = double(state.iterations());
  state.counters["first_event_us"] = ours / n;
  state.counters["bare_curl_first_byte_us"] = peer / n;
  state.counters["ratio"] = ours / peer;  // target: at most 1.3
  state.counters["in_channel_us"] = loop / n;
  state.counters["at_server_us"] = sent_ours / n;
  state.counters["bare_at_server_us"] = sent_bare / n;
}
BENCHMARK(BM_HttpFirstEvent)->Unit(benchmark::kMillisecond)->Iterations(300);

// For reading the first-event figure: one round trip between two threads through the bounded
// channel (two hand-overs, as a request has: consumer to "llm-http" and back).
void BM_ThreadRoundTrip(benchmark::State& state) {
  auto [to_tx, to_rx] = base::make_channel<int>({.capacity = 1});
  auto [back_tx, back_rx] = base::make_channel<int>({.capacity = 1});
  std::jthread echo([rx = std::move(to_rx), tx = std::move(back_tx)]() mutable {
    while (auto v = rx.recv()) tx.send(*v);
  });
  for (auto _ : state) {
    to_tx.send(1);
    benchmark::DoNotOptimize(back_rx.recv());
  }
  to_tx.close();
}
BENCHMARK(BM_ThreadRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HttpCancel(benchmark::State& state) {
  auto client = Client::create(ClientConfig{});
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::TestServer server;
    server.script({testing::Reply{.body = {{testing::sse("text", "hi")}}, .end = testing::Reply::End::Hang}});
    ChatStream s = spawn_stream(*client, dialect_for(server));
    benchmark::DoNotOptimize(s.next());
    state.ResumeTiming();
    const auto a = Clock::now();
    s.cancel();
    auto closed = server.wait_closed(0, std::chrono::seconds(5));
    total += std::chrono::duration<double, std::micro>(closed.value_or(a) - a).count();
  }
  state.counters["cancel_to_close_us"] = total / double(state.iterations());  // target: at most 2000
}
BENCHMARK(BM_HttpCancel)->Unit(benchmark::kMicrosecond)->Iterations(100);

}  // namespace
}  // namespace pelm::llm

BENCHMARK_MAIN();
