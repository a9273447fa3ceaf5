/*
 * Turns a pending tool call into an HTTP response. For event streams two coroutines run side by
 * side: one awaits the answer and stores it in a shared CallEnd, the other, feed, writes
 * keepalives until it finds the call done or the receiver gone.
 */
#include "mcp/core/deliver.h"

#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "mcp/core/chunk_stream.h"
#include "mcp/core/http_rules.h"
#include "mcp/rpc/message.h"

namespace pelm::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// `done` with no `answer` means cancelled, so `done` is set last, just before the notifier wakes
// feed.
struct CallEnd {
  bool done = false;
  std::optional<json::Value> answer;
};

asio::awaitable<void> feed(std::shared_ptr<ChunkStream> stream, std::shared_ptr<CallEnd> out,
                           Pending pending, Clock::duration period) {
  if (period <= Clock::duration::zero()) period = std::chrono::seconds(15);
  auto tick = Clock::now() + period;
  while (true) {
    // Checked before the receiver, so a call that has already finished is not abandoned.
    if (out->done) {
      if (out->answer) co_await stream->send(sse_event(*out->answer));
      break;
    }
    if (stream->receiver_closed()) {
      pending.abandon();
      break;
    }
    if (Clock::now() >= tick) {
      // Advances from the planned time, not from now, so late wake-ups do not add up.
      tick += period;
      if (!co_await stream->send(": keepalive\n\n")) continue;  // closed: abandoned above
      continue;
    }
    co_await stream->notifier().wait(tick);
  }
  stream->finish();
}

}  // namespace

asio::awaitable<Response> deliver(const Core& core, const asio::any_io_executor& exec,
                                  Pending pending, json::Value id, bool accepts_events) {
  if (!accepts_events) {
    std::optional<json::Value> answer = co_await pending.answer();
    co_return Response::json(
        200, answer ? std::move(*answer) : rpc::error(id, rpc::INTERNAL_ERROR, "request cancelled"));
  }
  auto stream = ChunkStream::make(exec, 4);
  auto out = std::make_shared<CallEnd>();
  asio::co_spawn(exec, [pending, out, stream]() -> asio::awaitable<void> {
    out->answer = co_await pending.answer();
    out->done = true;
    stream->notifier().notify();
  }, asio::detached);
  asio::co_spawn(exec, feed(stream, out, pending, core.limits().keep_alive), asio::detached);
  Response r;
  r.headers = sse_headers();
  r.body = stream;
  co_return r;
}

}  // namespace pelm::mcp
