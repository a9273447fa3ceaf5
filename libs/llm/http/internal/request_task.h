// One streamed request as a state machine on the "llm-http" loop: the retry loop (`run`) and
// its attempts (`attempt_once`), each with its own deadline. The loop calls it from libcurl's
// callbacks, at the end of a transfer, at its deadline, when the consumer made room in the
// channel, and when the consumer cancelled.
//
// Phases of an attempt: Sending (waiting for the response head; `response_timeout`), ErrorBody
// (reading at most 64 KiB of an error reply; `response_timeout`), Streaming (reading events;
// `idle_timeout` per chunk, not running while the channel is full). Between attempts: Sleeping.
// After the last item is queued: Draining, then Done.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "base/channel.h"
#include "llm/chat/turn_builder.h"
#include "llm/http/chat_stream.h"
#include "llm/http/client.h"
#include "llm/http/dialect.h"
#include "llm/http/internal/curl_lists.h"
#include "llm/http/internal/runtime.h"
#include "llm/sse/sse_parser.h"

namespace pelm::llm::internal {

struct ClientInner;

inline constexpr size_t ERROR_BODY_CAP = 65536;
// How long a finished turn's transfer may take to end by itself, keeping its connection.
inline constexpr std::chrono::milliseconds TAIL_WAIT{500};

// A failed attempt as the retry loop sees it.
struct Failure {
  LlmError error;
  std::optional<bool> should_retry;
  bool output = false;
};

class RequestTask final : private SseSink {
 public:
  RequestTask(uint64_t id, std::shared_ptr<ClientInner> client, std::unique_ptr<DialectHandle> dialect,
              base::Sender<StreamItem> tx, std::weak_ptr<Runtime> runtime);
  ~RequestTask();

  void run(Runtime& rt);
  void on_transfer_done(CURLcode code);
  void on_deadline();
  void on_room();
  void abort();

  bool done() const { return phase_ == Phase::Done; }
  std::optional<Clock::time_point> deadline() const { return deadline_; }

  // libcurl callbacks.
  static size_t header_cb(char* data, size_t size, size_t n, void* self);
  static size_t body_cb(char* data, size_t size, size_t n, void* self);
  static curl_socket_t open_socket_cb(void* self, curlsocktype purpose, curl_sockaddr* address);

 private:
  enum class Phase { Idle, Sending, ErrorBody, Streaming, Sleeping, Draining, Done };
  enum class Flush { Sent, Blocked, Closed };

  void attempt_once();
  bool setup_transfer(const HttpClient& via, bool loopback);
  void stop_transfer();
  void fail(Failure f);
  void finish(std::optional<LlmError> error);
  void head_complete();
  Failure error_reply();
  size_t read_capped(std::string_view chunk);
  size_t stream_chunk(std::string_view chunk);
  void end_of_body();
  void on_event(const SseEventView& e) override;
  void take_builder_events();
  Flush flush();
  LlmError scrubbed(LlmError e) const;

  const uint64_t id_;
  std::shared_ptr<ClientInner> client_;
  std::unique_ptr<DialectHandle> dialect_;
  base::Sender<StreamItem> tx_;
  std::weak_ptr<Runtime> runtime_;
  Runtime* loop_ = nullptr;  // the loop that owns this task, once it runs
  CURLM* multi_ = nullptr;

  Phase phase_ = Phase::Idle;
  std::optional<Clock::time_point> deadline_;
  uint32_t retries_ = 0;
  bool start_when_drained_ = false;

  // The attempt.
  CURL* easy_ = nullptr;
  HttpRequest request_;
  SecretList header_list_;
  CurlList resolve_list_;
  std::vector<std::string> secrets_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool loopback_ = false;
  bool refused_address_ = false;
  TurnBuilder builder_;
  SseParser parser_;
  uint16_t status_ = 0;
  bool status_seen_ = false;
  Headers headers_;
  bool json_reply_ = false;
  std::string error_body_;
  std::optional<Failure> attempt_failure_;  // decided inside a callback, acted on at the end
  bool attempt_succeeded_ = false;
  bool paused_ = false;
  size_t tail_bytes_ = 0;  // read after the turn finished

  std::vector<StreamEvent> scratch_;
  std::vector<StreamItem> pending_;
  size_t pending_at_ = 0;
};

}  // namespace pelm::llm::internal
