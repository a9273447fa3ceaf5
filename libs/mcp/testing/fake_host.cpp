/*
 * Answers scripted tool calls for tests and keeps a record of them. call() logs the call, then
 * either answers at once or parks a completer in waiting_, from where the watcher thread or
 * release_held() takes it later. An entry leaves waiting_ before it is answered, so the two cannot
 * both answer it. mutex_ guards the three lists, and changed_ wakes the wait functions when calls_
 * or abandoned_ grows.
 */
#include "mcp/testing/fake_host.h"

#include <optional>

namespace pelm::mcp::testing {

namespace api = agent::api;
using namespace std::chrono_literals;

// A call still without an answer. The constructor and destructor need this complete type for
// waiting_, so they must stay below it in this file.
struct FakeHost::Waiting {
  api::ToolCall call;
  api::Completer completer;
  enum class Kind { Held, Never, Slow } kind;
  std::chrono::steady_clock::time_point due;  // Slow only
  bool done = false;
};

namespace {

api::ToolSpec spec(std::string name, std::optional<json::Value> output = std::nullopt) {
  api::ToolSpec s;
  s.name = name;
  s.title = "Test " + name;
  s.description = "The fake host's " + name + " tool.";
  s.input_schema = json::Value{{"type", "object"}};
  s.output_schema = std::move(output);
  s.annotations.read_only_hint = true;
  return s;
}

// Tries the values from 0 up to Internal, so a kind placed after Internal would not be found.
std::optional<api::ErrorKind> kind_named(std::string_view text) {
  for (int k = 0; k <= static_cast<int>(api::ErrorKind::Internal); ++k) {
    auto kind = static_cast<api::ErrorKind>(k);
    if (api::name(kind) == text) return kind;
  }
  return std::nullopt;
}

// A missing key and a value of another type both give the fallback: {"text": 5} answers "hello".
std::string text_argument(const json::Value& args, const char* key, std::string fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

}  // namespace

// The thread starts during construction; watcher_ is declared last, so the mutex and the lists
// already exist when watch() uses them.
FakeHost::FakeHost() : watcher_([this](std::stop_token stop) { watch(stop); }) {}

FakeHost::~FakeHost() {
  watcher_.request_stop();
  // Ends watch() before the members it uses are destroyed.
  watcher_.join();
}

std::vector<api::ToolSpec> FakeHost::tools() const {
  return {spec("text"),
          spec("image"),
          spec("structured", json::Value{{"type", "object"}}),
          spec("fail"),
          spec("tool_error"),
          spec("slow"),
          spec("held"),
          spec("never"),
          spec("abandons"),
          spec("bad_utf8")};
}

// The lock is held to the end, so a test woken by wait_for_calls() finds its held call already in
// waiting_ and can release it.
api::PendingCall FakeHost::call(api::ToolCall call) {
  std::unique_lock lock(mutex_);
  calls_.push_back(call);
  changed_.notify_all();
  const std::string& name = call.name;
  if (name == "text") return api::PendingCall::ready(api::ToolOutput::text(text_argument(call.arguments, "text", "hello")));
  if (name == "image") {
    return api::PendingCall::ready(api::ToolOutput{{api::ImageContent{"iVBORw0KGgo=", "image/png"}}});
  }
  if (name == "structured") return api::PendingCall::ready(api::ToolOutput{{}, json::Value{{"rows", 3}}});
  if (name == "tool_error") return api::PendingCall::ready(api::ToolOutput::error("the tool failed"));
  // Counts what watch() has noted so far; a call dropped just now appears only after its next
  // pass.
  if (name == "abandons") return api::PendingCall::ready(api::ToolOutput::text(std::to_string(abandoned_.size())));
  // The byte 0xC3 opens a two-byte sequence, which the space after it cannot continue.
  if (name == "bad_utf8") return api::PendingCall::ready(api::ToolOutput::text("caf\xc3 ok"));
  if (name == "fail") {
    auto kind = kind_named(text_argument(call.arguments, "kind", "internal"));
    return api::PendingCall::ready(std::unexpected(api::ToolError{kind.value_or(api::ErrorKind::Internal), "x"}));
  }
  auto [pending, completer] = api::PendingCall::channel();
  auto kind = name == "held" ? Waiting::Kind::Held : name == "never" ? Waiting::Kind::Never : Waiting::Kind::Slow;
  auto ms = call.arguments.find("ms");
  // Computed before call is moved into the entry, because ms points into its arguments.
  auto delay = std::chrono::milliseconds(ms != call.arguments.end() && ms->is_number_unsigned() ? ms->get<uint64_t>() : 100);
  waiting_.push_back(std::make_unique<Waiting>(
      Waiting{std::move(call), std::move(completer), kind, std::chrono::steady_clock::now() + delay}));
  return std::move(pending);
}

// Answers slow calls when due and notes abandoned ones, every millisecond.
void FakeHost::watch(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::this_thread::sleep_for(1ms);
    std::vector<std::unique_ptr<Waiting>> due;
    {
      std::lock_guard lock(mutex_);
      auto now = std::chrono::steady_clock::now();
      for (auto& w : waiting_) {
        // Tested before the due time, so a slow call that is both due and abandoned is recorded as
        // abandoned and gets no answer.
        if (w->completer.abandoned()) {
          abandoned_.push_back(w->call);
          w->done = true;
          changed_.notify_all();
        } else if (w->kind == Waiting::Kind::Slow && now >= w->due) {
          w->done = true;
          // Leaves a null pointer in waiting_, which the erase below must drop before the lock is
          // released, since held() dereferences each entry.
          due.push_back(std::move(w));
        }
      }
      std::erase_if(waiting_, [](const auto& w) { return !w || w->done; });
    }
    // Answer outside the lock: the caller's waker may run here.
    for (auto& w : due) w->completer.complete(api::ToolOutput::text("slow"));
  }
}

std::vector<api::ToolCall> FakeHost::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<api::ToolCall> FakeHost::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

size_t FakeHost::held() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& w : waiting_) n += w->kind == Waiting::Kind::Held;
  return n;
}

size_t FakeHost::release_held(size_t n) {
  std::vector<std::unique_ptr<Waiting>> chosen;
  {
    std::lock_guard lock(mutex_);
    for (auto& w : waiting_) {
      // Abandoned entries stay behind for watch() to record. A chosen entry has left waiting_, so
      // a later abandon of it is not recorded.
      if (chosen.size() < n && w->kind == Waiting::Kind::Held && !w->completer.abandoned()) {
        chosen.push_back(std::move(w));
      }
    }
    std::erase_if(waiting_, [](const auto& w) { return !w; });
  }
  size_t answered = 0;
  for (auto& w : chosen) answered += w->completer.complete(api::ToolOutput::text("released"));
  return answered;
}

// Here n is the total since the host was made: after two calls, wait_for_calls(3) waits for one
// more. False means the limit passed first.
bool FakeHost::wait_for_calls(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
}

bool FakeHost::wait_for_abandons(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return abandoned_.size() >= n; });
}

}  // namespace pelm::mcp::testing
