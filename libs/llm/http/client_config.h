// The settings of the shared model HTTP client: retry rules and the deadlines of every request.
// `default_client` (client.h) uses the defaults below; tests shorten them to milliseconds.
//
//   ClientConfig config;
//   config.retry.base = std::chrono::milliseconds(10);
//   config.idle_timeout = std::chrono::milliseconds(200);
//   auto client = Client::create(config);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pelm::llm {

struct RetryPolicy {
  std::chrono::nanoseconds base = std::chrono::milliseconds(800);             // first backoff delay; also the shortest wait
  std::chrono::nanoseconds cap = std::chrono::seconds(20);                // largest backoff delay before jitter
  std::chrono::nanoseconds max_retry_after = std::chrono::seconds(60);    // longest server-requested wait still honoured
  uint32_t max_retries = 3;                          // retries after the first attempt

  // The delay before retry `n` (1-based): base·2^(n−1), at most `cap`, times a jitter factor in
  // [0.75, 1.25). With the defaults about 0.8 s, 1.6 s and 3.2 s; `cap` from retry 6 on.
  std::chrono::nanoseconds backoff(uint32_t n) const;

  bool operator==(const RetryPolicy&) const = default;
};

inline constexpr size_t DEFAULT_MAX_REPLY_BYTES = size_t{256} << 20;

struct ClientConfig {
  RetryPolicy retry;
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(15);    // establishing a connection
  std::chrono::nanoseconds response_timeout = std::chrono::seconds(120);  // the response head, and an error body
  std::chrono::nanoseconds idle_timeout = std::chrono::seconds(300);      // the next body chunk of a streamed reply
  // An attempt fails with "the reply is too large" once its turn holds more than this.
  size_t max_reply_bytes = DEFAULT_MAX_REPLY_BYTES;
  // For tests only: a PEM file of certificates trusted besides the system trust store.
  std::string extra_ca_file;

  bool operator==(const ClientConfig&) const = default;
};

}  // namespace pelm::llm
