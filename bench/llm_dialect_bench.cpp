// The API dialects and the provider settings: each dialect reading a 10,000-event stream from
// memory against nlohmann parsing the same events' JSON, building and writing a large request
// body against nlohmann's dump of the finished document, and applying a 40-line settings block.
// The "ratio" counter is dialect time over peer time, both measured in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "json/write.h"
#include "llm/anthropic/anthropic.h"
#include "llm/anthropic/anthropic_dialect.h"
#include "llm/openai/openai.h"
#include "llm/openai/openai_dialect.h"
#include "llm/settings/llm_settings.h"
#include "llm/sse/sse_parser.h"

namespace {

using namespace pelm;
using namespace pelm::llm;
using Clock = std::chrono::steady_clock;

constexpr int EVENTS = 10'000;

// Text blocks take 42 events (start, 40 deltas, stop) and every tenth block is a tool call of 22,
// so ten blocks make 400 events. The size is checked only between blocks, so that no block is cut
// short: the loop ends at 10,001 events and the two closing ones bring the stream to 10,003.
std::vector<SseEvent> anthropic_events() {
  std::vector<SseEvent> out;
  out.push_back({"message_start", R"({"type":"message_start","message":{"model":"claude-sonnet-5-5","usage":{"input_tokens":12}}})"});
  int index = 0;
  while (static_cast<int>(out.size()) < EVENTS - 2) {
    const std::string i = std::to_string(index);
    if (index % 10 == 9) {
      out.push_back({"content_block_start", R"({"type":"content_block_start","index":)" + i +
                                                R"(,"content_block":{"type":"tool_use","id":"toolu_)" + i + R"(","name":"set_fill","input":{}}})"});
      // Each event's data is complete JSON, as the peer parser needs, though the partial_json
      // string inside it is only a fragment.
      for (int k = 0; k < 20; ++k)
        out.push_back({"content_block_delta", R"({"type":"content_block_delta","index":)" + i +
                                                  R"(,"delta":{"type":"input_json_delta","partial_json":"{\"node\":\"n)" +
                                                  std::to_string(k) + R"(\","}})"});
    } else {
      out.push_back({"content_block_start", R"({"type":"content_block_start","index":)" + i +
                                                R"(,"content_block":{"type":"text","text":""}})"});
      for (int k = 0; k < 40; ++k)
        out.push_back({"content_block_delta", R"({"type":"content_block_delta","index":)" + i +
                                                  R"(,"delta":{"type":"text_delta","text":"some words of the answer "}})"});
    }
    out.push_back({"content_block_stop", R"({"type":"content_block_stop","index":)" + i + "}"});
    ++index;
  }
  out.push_back({"message_delta", R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":900}})"});
  out.push_back({"message_stop", R"({"type":"message_stop"})"});
  return out;
}

// Events are added one at a time, so this stream has exactly 10,000: 9,998 from the loop, then the
// finish reason with the usage, then the end marker.
std::vector<SseEvent> openai_events() {
  std::vector<SseEvent> out;
  int call = 0;
  while (static_cast<int>(out.size()) < EVENTS - 2) {
    // The first 20 events of each 400 carry tool call arguments and the other 380 carry text,
    // which matches the share of argument events in the Anthropic stream.
    if (out.size() % 400 < 20) {
      const std::string i = std::to_string(call);
      out.push_back({"", R"({"id":"c","model":"gpt-x","choices":[{"index":0,"delta":{"tool_calls":[{"index":)" + i +
                             R"(,"function":{"arguments":"{\"node\":\"n1\","}}]}}]})"});
      if (out.size() % 400 == 19) ++call;
    } else {
      out.push_back({"", R"({"id":"c","model":"gpt-x","choices":[{"index":0,"delta":{"content":"some words of the answer "}}]})"});
    }
  }
  out.push_back({"", R"({"id":"c","model":"gpt-x","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":900}})"});
  out.push_back({"", "[DONE]"});
  return out;
}

// Times two passes over the same events in each iteration, first the dialect with a turn builder,
// then plain parsing. The time the benchmark library reports covers both passes, so own_ms is the
// figure for the dialect alone.
template <class D>
void run_stream(benchmark::State& state, D& dialect, const std::vector<SseEvent>& events) {
  double own = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // One dialect object reads the whole stream again in each iteration, so every pass has to
    // start with begin, and with a fresh builder.
    dialect.begin();
    TurnBuilder b;
    for (const SseEvent& e : events) {
      auto ok = dialect.event(SseEventView{e.event, e.data, e.id, e.retry}, b);
      if (!ok) state.SkipWithError("the dialect failed");
    }
    benchmark::DoNotOptimize(b.finished());
    auto t1 = Clock::now();
    for (const SseEvent& e : events)
      if (e.data != "[DONE]") benchmark::DoNotOptimize(nlohmann::ordered_json::parse(e.data));
    auto t2 = Clock::now();
    own += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  // This divides the summed times, so it is not a mean of per-iteration ratios: 30 ms against 20
  // ms in total gives 1.5, and below 1 the dialect is the faster side.
  state.counters["ratio"] = own / peer;
  state.counters["peer_ms"] = 1e3 * peer / static_cast<double>(state.iterations());
  state.counters["own_ms"] = 1e3 * own / static_cast<double>(state.iterations());
}

void BM_AnthropicStream(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count; a
  // static builds the events once, outside the timed loop.
  static const auto events = anthropic_events();
  AnthropicDialect d(Url{}, base::SecretText("k"), nullptr, "m");
  run_stream(state, d, events);
}
BENCHMARK(BM_AnthropicStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAiStream(benchmark::State& state) {
  static const auto events = openai_events();
  OpenAiDialect d(Url{}, std::nullopt, nullptr, ProviderKind::OpenAiCompatible, false, "m", false);
  run_stream(state, d, events);
}
BENCHMARK(BM_OpenAiStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// Users and assistants alternate over 200 messages, starting with a user. The images go to the
// even messages 0 to 38, which makes 20 of them, each from 1,000,000 bytes of input, so image data
// far outweighs the text.
ChatRequest big_request() {
  ChatRequest r{.model = "claude-sonnet-5-5", .system = {"You design interfaces.", "Be brief."}};
  for (int i = 0; i < 13; ++i)
    r.tools.push_back(ToolDef{.name = "tool_" + std::to_string(i),
                              .description = "Does one thing to the page.",
                              .input_schema = json::Value{{"type", "object"},
                                                          {"properties", json::Value{{"node", {{"type", "string"}}}}}}});
  const std::string pixels(1'000'000, 'A');
  for (int i = 0; i < 200; ++i) {
    Message m{.role = i % 2 ? Role::Assistant : Role::User};
    m.parts.push_back(TextPart{"Message number " + std::to_string(i) + " with a little text in it."});
    if (i % 2 == 0 && i / 2 < 20) m.parts.push_back(ImagePart{"image/png", Base64::from(std::string_view(pixels))});
    r.messages.push_back(std::move(m));
  }
  return r;
}

// The provider's side covers building the document and writing it, while the peer only dumps the
// document already built. There is no own_ms here; it is ratio times peer_ms, so a ratio of 2 with
// a peer_ms of 10 means 20 ms.
template <class P>
void run_body(benchmark::State& state, const P& provider) {
  // A static in a template exists once per provider type, so each instantiation builds its own
  // request, before its loop starts.
  static const ChatRequest request = big_request();
  double own = 0, peer = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::string text;
    // Any room beyond these 128 bytes has to be gained inside the timed part, so the growth of the
    // text counts towards the provider's side.
    text.reserve(128);
    json::Value body = provider.request_body(request);
    json::write_into(text, body);
    benchmark::DoNotOptimize(text.data());
    auto t1 = Clock::now();
    std::string dumped = body.dump();
    benchmark::DoNotOptimize(dumped.data());
    auto t2 = Clock::now();
    own += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = own / peer;
  state.counters["peer_ms"] = 1e3 * peer / static_cast<double>(state.iterations());
}

void BM_AnthropicBody(benchmark::State& state) {
  // Nothing is sent: run_body only asks the provider for its request body.
  auto p = *Anthropic::with_options(*default_client(), *ApiKey::from_text("sk-bench"),
                                    {.base_url = "https://api.example.com", .prompt_cache = true});
  run_body(state, *p);
}
BENCHMARK(BM_AnthropicBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAiBody(benchmark::State& state) {
  auto p = *OpenAiCompatible::create(*default_client(), std::nullopt, {.base_url = "http://127.0.0.1:11434/v1"});
  run_body(state, *p);
}
BENCHMARK(BM_OpenAiBody)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsApply(benchmark::State& state) {
  std::vector<std::pair<std::string, std::string>> pairs;
  LlmSettings s;
  s.openrouter.model = "anthropic/claude-opus-5.5";
  s.openai.model = "qwen3:8b";
  // Printed settings are taken round after round until there are 40 pairs, so keys repeat if one
  // print is shorter. With 15 lines a print, three rounds would give 15, 15 and 10. The loop ends
  // only if print yields at least one line.
  for (int round = 0; pairs.size() < 40; ++round) {
    const std::string text = s.print();
    for (size_t at = 0; at < text.size() && pairs.size() < 40;) {
      // The split relies on every printed line holding "=" and ending in a newline. For "a=1" and
      // a newline, eq is 1 and end is 3, which gives the key "a", the value "1" and the next line
      // at 4. Only the first "=" splits, so a value may contain others.
      const size_t end = text.find('\n', at), eq = text.find('=', at);
      pairs.emplace_back(text.substr(at, eq - at), text.substr(eq + 1, end - eq - 1));
      at = end + 1;
    }
  }
  for (auto _ : state) {
    // Each pass starts from default settings, so no pass sees values applied by the one before;
    // constructing them is part of the time.
    LlmSettings t;
    for (const auto& [k, v] : pairs) benchmark::DoNotOptimize(t.apply(k, v));
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_SettingsApply)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
