/*
 * Drives one streamed request from its first send to its last item, on the loop thread.
 * `attempt_once` resets the per-attempt state and hands a transfer to libcurl; the header callback
 * then chooses between streaming and reading an error body, and the body callback feeds bytes
 * through the parser and the dialect into the turn builder. Built events queue in `pending_`, and
 * `flush` moves them to the channel. A failure met inside a body callback is only recorded;
 * `on_transfer_done` acts on it later through `fail`, which retries or ends the request.
 */
#include "llm/http/internal/request_task.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "llm/error/redact.h"
#include "llm/http/http_error.h"
#include "llm/http/internal/client_inner.h"
#include "llm/http/internal/transfer.h"
#include "llm/internal/text.h"
#include "llm/url/base_url.h"

namespace pelm::llm::internal {
namespace {

LlmError cancelled() { return LlmError{.kind = ErrorKind::Cancelled}; }

LlmError error_of(ErrorKind kind, std::string_view detail) { return LlmError{.kind = kind}.with_detail(detail); }

}  // namespace

RequestTask::RequestTask(uint64_t id, std::shared_ptr<ClientInner> client, std::unique_ptr<DialectHandle> dialect,
                         base::Sender<StreamItem> tx, std::weak_ptr<Runtime> runtime)
    : id_(id), client_(std::move(client)), dialect_(std::move(dialect)), tx_(std::move(tx)), runtime_(std::move(runtime)) {}

RequestTask::~RequestTask() { stop_transfer(); }

// ---- the retry loop ----------------------------------------------------------------------------

void RequestTask::run(Runtime& rt) {
  loop_ = &rt;
  multi_ = rt.multi();
  const uint64_t id = id_;
  std::weak_ptr<Runtime> weak = runtime_;
  // The channel may call this after the task or the loop is gone, so it captures an id and a weak
  // pointer instead of `this`. The flush itself happens on the loop, which ignores an id it no
  // longer knows.
  tx_.set_on_room([weak, id] {
    if (auto r = weak.lock()) r->post(Command{.kind = Command::Kind::Resume, .id = id});
  });
  attempt_once();
}

// The retry decision for a failed attempt: retry after a delay while the error is of a
// retryable kind, nothing was shown, the server did not forbid it and retries remain.
void RequestTask::fail(Failure f) {
  stop_transfer();
  const RetryPolicy& policy = client_->config.retry;
  // An unset `should_retry` also passes `!= false`, so only an explicit no blocks the retry. With
  // `max_retries` at 2, `retries_` values 0 and 1 pass, which allows three attempts in total.
  const bool retry = is_retryable(f.error.kind) && !f.output && f.should_retry != false &&
                     retries_ < policy.max_retries;
  if (!retry) return finish(std::move(f.error));
  std::chrono::nanoseconds delay;
  if (f.error.retry_after) {
    // A longer wait than the policy accepts ends the request with this error; retrying earlier
    // would ignore what the server asked for.
    if (*f.error.retry_after > policy.max_retry_after) return finish(std::move(f.error));
    // A server asking for no wait at all would have us resend at once, again and again.
    delay = std::max(*f.error.retry_after, policy.base);
  } else {
    // `retries_` does not count this retry yet, so the first one uses `backoff(1)`, matching the
    // attempt number in the event below.
    delay = policy.backoff(retries_ + 1);
  }
  ++retries_;
  pending_.emplace_back(StreamEvent(event::Retrying{.kind = f.error.kind, .attempt = retries_, .delay = delay}));
  phase_ = Phase::Sleeping;
  deadline_ = Clock::now() + delay;
  start_when_drained_ = false;
  // A blocked flush needs no action here: the sleep runs on, and `on_deadline` checks whether the
  // queue has drained.
  if (flush() == Flush::Closed) finish(cancelled());
}

// Queues the last item (an error, or nothing after `Finished`) and drains the channel.
void RequestTask::finish(std::optional<LlmError> error) {
  stop_transfer();
  // From here the consumer alone sets the pace, so no deadline may cut the draining short.
  deadline_.reset();
  if (error) {
    if (!error->provider) error->provider = dialect_->kind();
    pending_.emplace_back(std::unexpected(std::move(*error)));
  }
  phase_ = Phase::Draining;
  // A closed channel counts as done, since nobody will read the rest. A blocked one stays in
  // Draining until `on_room` empties the queue, because the loop destroys a task as soon as it is
  // Done.
  if (flush() != Flush::Blocked) {
    phase_ = Phase::Done;
    tx_.close();
  }
}

void RequestTask::on_room() {
  const Flush f = flush();
  switch (phase_) {
    case Phase::Draining:
      if (f != Flush::Blocked) {
        phase_ = Phase::Done;
        tx_.close();
      }
      return;
    case Phase::Sleeping:
      if (f == Flush::Closed) return finish(cancelled());
      // The delay ran out while the `Retrying` event was still stuck in the queue, so the next
      // attempt is already due.
      if (f == Flush::Sent && start_when_drained_) attempt_once();
      return;
    case Phase::Streaming:
      // Setting `output` rules out a retry, whatever the error kind.
      if (f == Flush::Closed) return fail(Failure{.error = cancelled(), .output = true});
      if (f == Flush::Sent && paused_) {
        // Cleared before unpausing, because libcurl may call `body_cb` from inside
        // `curl_easy_pause` and a set flag would pause the transfer again. The idle wait starts
        // afresh, as time spent waiting for the consumer is not silence from the server.
        paused_ = false;
        deadline_ = Clock::now() + client_->config.idle_timeout;
        if (easy_) curl_easy_pause(easy_, CURLPAUSE_CONT);  // may deliver the held chunk now
      }
      return;
    default:
      if (f == Flush::Closed) finish(cancelled());
      return;
  }
}

// Ends the request without a last item: queued items are dropped and no error is sent.
void RequestTask::abort() {
  stop_transfer();
  pending_.clear();
  pending_at_ = 0;
  deadline_.reset();
  phase_ = Phase::Done;
  tx_.close();
}

void RequestTask::on_deadline() {
  // Cleared first so that one deadline fires once; a path that needs another sets its own.
  deadline_.reset();
  switch (phase_) {
    case Phase::Sending:
      return fail(Failure{.error = error_of(ErrorKind::Timeout, "no response")});
    case Phase::ErrorBody:
      error_body_.clear();  // out of time: the body counts as empty
      return fail(error_reply());
    case Phase::Streaming:
      if (attempt_succeeded_) return finish(std::nullopt);  // the tail did not come: close
      return fail(Failure{.error = error_of(ErrorKind::Timeout, "the stream went quiet"),
                          .output = builder_.has_output()});
    case Phase::Sleeping:
      // The next attempt may not begin before the `Retrying` event is out, so `on_room` starts it
      // once the queue is empty.
      if (pending_at_ < pending_.size()) {
        start_when_drained_ = true;
        return;
      }
      return attempt_once();
    default:
      return;
  }
}

// ---- one attempt -------------------------------------------------------------------------------

void RequestTask::attempt_once() {
  // Nothing may carry over from a failed attempt: a half-read event or half-built turn would mix
  // two replies.
  builder_ = TurnBuilder();
  parser_ = SseParser();
  dialect_->begin();
  status_ = 0;
  status_seen_ = false;
  headers_.clear();
  json_reply_ = false;
  error_body_.clear();
  attempt_failure_.reset();
  attempt_succeeded_ = false;
  paused_ = false;
  refused_address_ = false;
  tail_bytes_ = 0;

  const Url& url = dialect_->url();
  // Gathered before any reply is read, because a server's error text may echo the key or parts of
  // the URL; `scrubbed` removes them.
  secrets_ = url_secrets(url);
  if (auto key = dialect_->key(); key && !key->empty()) secrets_.emplace_back(*key);
  loopback_ = is_loopback(url);
  const HttpClient& via = loopback_ ? client_->direct : client_->http;
  phase_ = Phase::Sending;
  deadline_ = Clock::now() + client_->config.response_timeout;
  if (!setup_transfer(via, loopback_))
    fail(Failure{.error = error_of(ErrorKind::Config, "HTTP client: cannot set up the request")});
}

bool RequestTask::setup_transfer(const HttpClient& via, bool loopback) {
  request_ = dialect_->request();
  easy_ = loop_->take_easy();
  if (!easy_) return false;
  TransferSetup setup{.easy = easy_,
                      .via = via,
                      .request = request_,
                      .loopback = loopback,
                      .error_buffer = error_buffer_,
                      .headers = header_list_,
                      .resolve = resolve_list_,
                      .self = this};
  // Text left by an earlier attempt would otherwise be reported as the cause of this one's
  // failure.
  error_buffer_[0] = 0;
  if (!configure_transfer(setup)) return false;
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &RequestTask::header_cb);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &RequestTask::body_cb);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &RequestTask::open_socket_cb);
  // This only registers the transfer; the callbacks above run once the loop calls
  // `curl_multi_perform`.
  return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
}

// May be called repeatedly or before `run`, since without an easy handle it leaves the loop alone.
// The handle goes back first because libcurl keeps pointers to the lists, not copies. Do not call
// it from a libcurl callback, where a handle cannot be removed.
void RequestTask::stop_transfer() {
  if (easy_) {
    curl_multi_remove_handle(multi_, easy_);
    loop_->give_easy(easy_);
    easy_ = nullptr;
  }
  header_list_.reset();
  resolve_list_.reset();
  request_ = HttpRequest();
}

curl_socket_t RequestTask::open_socket_cb(void* self, curlsocktype, curl_sockaddr* a) {
  auto* t = static_cast<RequestTask*>(self);
  // The URL's host only looks like loopback until it is resolved; checking the actual address
  // keeps the request from leaving the machine.
  if (t->loopback_ && !is_loopback_address(&a->addr)) {
    t->refused_address_ = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

void RequestTask::on_transfer_done(CURLcode code) {
  // A callback that recorded a failure also made libcurl stop with a write error, so `code` would
  // hide the real cause.
  if (attempt_failure_) return fail(std::move(*attempt_failure_));
  switch (phase_) {
    case Phase::Sending: {
      // A clean end in this phase means that no complete final response head arrived.
      if (code == CURLE_OK) {
        return fail(Failure{.error = error_of(ErrorKind::Network, "the connection closed before the reply finished")});
      }
      HttpError e = http_error(code, error_buffer_, to_string(dialect_->url()));
      if (refused_address_) e.message = "refusing to connect: the loopback host resolved to another address";
      return fail(Failure{.error = from_http_error(e, dialect_->key())});
    }
    case Phase::ErrorBody:
      return fail(error_reply());  // a read error ends the body quietly
    case Phase::Streaming:
      // The turn is already complete, so even a read error in the tail does not spoil it.
      if (attempt_succeeded_) return finish(std::nullopt);
      if (code == CURLE_OK) return end_of_body();
      {
        LlmError e = from_http_error(http_error(code, error_buffer_, to_string(dialect_->url())), dialect_->key());
        // The request was built and answered by now, so a Config kind would mislead; everything
        // but a timeout becomes a network error.
        if (e.kind != ErrorKind::Timeout) e.kind = ErrorKind::Network;
        return fail(Failure{.error = std::move(e), .output = builder_.has_output()});
      }
    default:
      return;
  }
}

// ---- the response head ---------------------------------------------------------------------------

size_t RequestTask::header_cb(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<RequestTask*>(self);
  std::string_view line(data, size * n);
  // Taken before the line ending is stripped: libcurl aborts the transfer unless the callback
  // returns the full length.
  const size_t all = line.size();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (t->phase_ != Phase::Sending) return all;  // trailers
  if (line.starts_with("HTTP/")) {
    // Each status line starts a new head, so the headers of an interim `HTTP/1.1 100 Continue` do
    // not mix with those of the final response.
    t->headers_.clear();
    t->status_seen_ = true;
    const size_t sp = line.find(' ');
    uint16_t status = 0;
    // Reads the digits after the first space: `HTTP/1.1 200 OK` goes through 2 and 20 to 200.
    // Without a space or digits the status stays 0.
    for (size_t i = sp == std::string_view::npos ? line.size() : sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
      status = uint16_t(status * 10 + (line[i] - '0'));
    t->status_ = status;
    return all;
  }
  if (line.empty()) {
    // Interim 1xx heads are passed over to wait for the final one, except 101, which ends the HTTP
    // exchange. A status below 100, such as 0 from an unreadable line, completes the head too and
    // takes the error path.
    if (t->status_seen_ && (t->status_ >= 200 || t->status_ < 100 || t->status_ == 101)) t->head_complete();
    return all;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return all;
  Header h{std::string(line.substr(0, colon)), std::string(internal::trim(line.substr(colon + 1)))};
  for (char& c : h.name) c = internal::ascii_lower(c);
  t->headers_.push_back(std::move(h));
  return all;
}

void RequestTask::head_complete() {
  const bool success = status_ >= 200 && status_ <= 299;
  // A plain JSON document carries no events to stream, so even a 200 with one is read as an error
  // body.
  json_reply_ = success && is_json_reply(headers_);
  if (success && !json_reply_) {
    phase_ = Phase::Streaming;
    deadline_ = Clock::now() + client_->config.idle_timeout;
  } else {
    phase_ = Phase::ErrorBody;
    deadline_ = Clock::now() + client_->config.response_timeout;
  }
}

// The error of a non-success reply (path A) or of a JSON document in answer to a streaming
// request (path B), from what was read of its body.
Failure RequestTask::error_reply() {
  LlmError e = dialect_->error_from_response(status_, valid_utf8(error_body_));
  e.provider = dialect_->kind();
  e = scrubbed(std::move(e));
  // The status was a success, so a kind that blames the request or the server does not fit. The
  // status, request id and retry hints are left unset on this path.
  if (json_reply_) {
    if (e.kind == ErrorKind::InvalidRequest || e.kind == ErrorKind::Server) e.kind = ErrorKind::Protocol;
    return Failure{.error = std::move(e)};
  }
  e.status = status_;
  e.retry_after = retry_after(headers_);
  e.request_id = request_id(headers_);
  return Failure{.error = std::move(e), .should_retry = should_retry(headers_)};
}

LlmError RequestTask::scrubbed(LlmError e) const {
  return std::move(e).scrub_all(secrets_);
}

// ---- the body ------------------------------------------------------------------------------------

size_t RequestTask::body_cb(char* data, size_t size, size_t n, void* self) {
  auto* t = static_cast<RequestTask*>(self);
  const std::string_view chunk(data, size * n);
  switch (t->phase_) {
    case Phase::ErrorBody: return t->read_capped(chunk);
    case Phase::Streaming: return t->stream_chunk(chunk);
    default: return chunk.size();
  }
}

size_t RequestTask::read_capped(std::string_view chunk) {
  // Cannot underflow, because reaching the cap ends the transfer. With 65000 bytes held and a
  // chunk of 1000, room is 536; those are kept, the cap is hit and the error is decided from them.
  const size_t room = ERROR_BODY_CAP - error_body_.size();
  error_body_.append(chunk.substr(0, room));
  if (error_body_.size() < ERROR_BODY_CAP) return chunk.size();
  attempt_failure_ = error_reply();  // the cap is reached: the rest is not read
  return CURL_WRITEFUNC_ERROR;
}

size_t RequestTask::stream_chunk(std::string_view chunk) {
  if (attempt_failure_) return CURL_WRITEFUNC_ERROR;
  if (attempt_succeeded_) {
    // The turn is complete and handed over: what follows is not read into it. A short tail
    // (a closing marker, the end of the chunked body) is let through so that the connection
    // can serve the next request; anything longer ends the transfer.
    tail_bytes_ += chunk.size();
    return tail_bytes_ > ERROR_BODY_CAP ? CURL_WRITEFUNC_ERROR : chunk.size();
  }
  if (paused_) return CURL_WRITEFUNC_PAUSE;  // libcurl holds the chunk until we resume
  deadline_ = Clock::now() + client_->config.idle_timeout;
  // `feed` reports events through `on_event`, and a failure recorded there takes precedence over
  // the parser's own error.
  if (auto ok = parser_.feed(chunk, *this); !ok && !attempt_failure_)
    attempt_failure_ = Failure{.error = error_of(ErrorKind::Protocol, ok.error()), .output = builder_.has_output()};
  // Events built before a failure are still queued, so they reach the consumer ahead of the error.
  take_builder_events();
  const Flush f = flush();
  // Replaces any other failure: with the consumer gone, there is nobody to retry for.
  if (f == Flush::Closed) attempt_failure_ = Failure{.error = cancelled(), .output = true};
  if (attempt_failure_) return CURL_WRITEFUNC_ERROR;
  if (attempt_succeeded_) {
    // Now bounds only the tail: with an idle timeout of 30 seconds the wait is 500 ms, and
    // `on_deadline` then finishes normally.
    deadline_ = Clock::now() + std::min<std::chrono::nanoseconds>(client_->config.idle_timeout, TAIL_WAIT);
    return chunk.size();
  }
  if (f == Flush::Blocked) {
    paused_ = true;  // the next chunk waits in libcurl; the idle wait stops meanwhile
    deadline_.reset();
  }
  return chunk.size();
}

void RequestTask::on_event(const SseEventView& e) {
  if (attempt_failure_ || attempt_succeeded_) return;  // the rest of the chunk is not read
  auto ok = dialect_->event(e, builder_);
  if (!ok) {
    attempt_failure_ = Failure{.error = scrubbed(std::move(ok.error())), .output = builder_.has_output()};
    return;
  }
  // Tested after each accepted event and before `finished`, so an oversized reply fails even if
  // this event completes it.
  if (builder_.held_bytes() > client_->config.max_reply_bytes) {
    attempt_failure_ = Failure{.error = error_of(ErrorKind::Protocol, "the reply is too large"),
                               .output = builder_.has_output()};
    return;
  }
  if (builder_.finished()) attempt_succeeded_ = true;
}

void RequestTask::end_of_body() {
  // The parser may still deliver a last event through `on_event`, and that event can complete the
  // turn or fail it. The dialect gets to close the turn only if neither happened.
  if (auto ok = parser_.finish(*this); !ok && !attempt_failure_)
    attempt_failure_ = Failure{.error = error_of(ErrorKind::Protocol, ok.error()), .output = builder_.has_output()};
  if (!attempt_failure_ && !builder_.finished()) dialect_->end_of_body(builder_);
  take_builder_events();
  if (flush() == Flush::Closed) attempt_failure_ = Failure{.error = cancelled(), .output = true};
  if (attempt_failure_) return fail(std::move(*attempt_failure_));
  if (builder_.finished()) return finish(std::nullopt);
  // The body ended but the turn did not. If output was already produced, `fail` will not retry, as
  // a new attempt would repeat it.
  fail(Failure{.error = error_of(ErrorKind::Network, "the connection closed before the reply finished"),
               .output = builder_.has_output()});
}

// ---- handing items over --------------------------------------------------------------------------

void RequestTask::take_builder_events() {
  builder_.take_events(scratch_);
  if (scratch_.empty()) return;
  if (pending_at_ == pending_.size()) {
    pending_.clear();
    pending_at_ = 0;
  }
  for (StreamEvent& e : scratch_) pending_.emplace_back(std::move(e));
  scratch_.clear();
}

// Sends from `pending_at_` on and remembers where the channel stopped: with five items and room
// for three, the index becomes 3 and two wait. With nothing pending it returns Sent even on a
// closed channel, as closure is checked only while items remain.
RequestTask::Flush RequestTask::flush() {
  for (;;) {
    auto first = pending_.begin() + std::ptrdiff_t(pending_at_);
    auto rest = tx_.try_send_range(first, pending_.end(), [](const StreamItem&) { return size_t{0}; });
    pending_at_ = size_t(rest - pending_.begin());
    if (pending_at_ == pending_.size()) {
      pending_.clear();
      pending_at_ = 0;
      return Flush::Sent;
    }
    if (tx_.is_closed()) return Flush::Closed;
    if (tx_.notify_when_room()) return Flush::Blocked;
    // Room appeared (or the channel closed) between the two calls: try again.
  }
}

}  // namespace pelm::llm::internal
