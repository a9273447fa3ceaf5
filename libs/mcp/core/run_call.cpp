#include "mcp/core/run_call.h"

#include <chrono>

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace pelm::mcp {

namespace api = agent::api;

namespace {

// The loop-side state of one wait: the timer it sleeps on and whether the host answered.
struct Wait {
  explicit Wait(const asio::any_io_executor& exec) : timer(exec) {}
  asio::steady_timer timer;
  bool answered = false;
};

// Any limit beyond a century counts as none: the deadline could not be represented.
std::optional<asio::steady_timer::time_point> deadline_after(std::chrono::seconds limit) {
  if (limit > std::chrono::hours(24 * 365 * 100) || limit.count() < 0) return std::nullopt;
  return asio::steady_timer::clock_type::now() + limit;
}

enum class Ended { Answered, TimedOut, Aborted };

asio::awaitable<Ended> await_answer(api::PendingCall& pending, std::optional<api::CallResult>& answer,
                                    std::optional<asio::steady_timer::time_point> deadline,
                                    const std::shared_ptr<LoopGate>& gate, Task& task) {
  // Most answers are there at once (refusals, fast tools): no timer is made for them.
  if ((answer = pending.poll({}))) co_return Ended::Answered;
  auto wait = std::make_shared<Wait>(co_await asio::this_coro::executor);
  std::weak_ptr<Wait> weak = wait;
  auto waker = [gate, weak] {
    gate->post([weak] {
      if (auto w = weak.lock()) {
        w->answered = true;
        w->timer.cancel();
      }
    });
  };
  for (;;) {
    if ((answer = pending.poll(waker))) co_return Ended::Answered;
    if (task.aborted()) co_return Ended::Aborted;
    if (deadline && asio::steady_timer::clock_type::now() >= *deadline) co_return Ended::TimedOut;
    wait->answered = false;
    wait->timer.expires_at(deadline ? *deadline : asio::steady_timer::time_point::max());
    task.set_wait(&wait->timer);
    std::error_code ec;
    co_await wait->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    task.set_wait(nullptr);
  }
}

}  // namespace

asio::awaitable<std::optional<json::Value>> run_call(std::shared_ptr<const Core> core,
                                                     std::shared_ptr<LoopGate> gate,
                                                     api::ToolCall call, Proto proto,
                                                     std::shared_ptr<Task> task) {
  std::string tool = call.name;
  auto deadline = deadline_after(core->limits().call_timeout);
  std::optional<api::CallResult> answer;
  Ended ended;
  {
    api::PendingCall pending = core->host().call(std::move(call));
    ended = co_await await_answer(pending, answer, deadline, gate, *task);
  }  // the host's pending call is dropped here on a timeout or an abort
  if (ended == Ended::Aborted) co_return std::nullopt;
  api::ToolOutput output = ended == Ended::TimedOut
                               ? api::ToolOutput::error(timeout_message(tool, core->limits().call_timeout))
                           : *answer ? std::move(**answer)
                                     : error_output(answer->error(), tool);
  json::Value result = tool_result(output, proto.version);
  co_return proto.modern ? core->complete(std::move(result)) : result;
}

}  // namespace pelm::mcp
