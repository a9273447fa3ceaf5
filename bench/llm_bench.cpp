// Model back-ends: the event-stream reader against a bare memchr line split, turn assembly with
// its allocation count, the strict JSON reader and writer against nlohmann's own, message copies
// with and without a large image, and redaction of an error detail.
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

}  // namespace
}  // namespace pelm::llm

BENCHMARK_MAIN();
