// What one model API dialect supplies to the generic request loop (request_loop.h): the
// endpoint, the key to keep out of texts, the request, how error replies read, and how each
// server-sent event drives the turn builder.
//
//   struct MyDialect {
//     ProviderKind kind() const { return ProviderKind::OpenAiCompatible; }
//     const Url& url() const { return url_; }
//     std::optional<std::string_view> key() const { return key_; }
//     void begin() { calls_.clear(); }                       // before every attempt
//     HttpRequest request() const { ... }                     // method, URL, headers, body
//     LlmError error_from_response(uint16_t status, std::string_view body) const;
//     std::expected<void, LlmError> event(const SseEventView& e, TurnBuilder& b);
//     void end_of_body(TurnBuilder& b);                       // unless the turn has finished
//   };
//   ChatStream s = spawn_stream(client, MyDialect{...});
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_text.h"
#include "llm/chat/turn_builder.h"
#include "llm/error/llm_error.h"
#include "llm/http/retry.h"
#include "llm/models/provider_kind.h"
#include "llm/sse/sse_parser.h"
#include "llm/url/url.h"

namespace pelm::llm {

// One request header. Its value may hold the key, so it lives in a zeroing buffer.
struct RequestHeader {
  std::string name;
  base::SecretText value;
  bool operator==(const RequestHeader&) const = default;
};

// One request as a dialect builds it.
struct HttpRequest {
  std::string method = "POST";
  Url url;
  std::vector<RequestHeader> headers;
  std::string body;

  // Appends a header; `value` is copied into a zeroing buffer.
  void add_header(std::string name, std::string_view value) {
    headers.push_back({std::move(name), base::SecretText(value)});
  }
};

template <class D>
concept Dialect = requires(D d, const D cd, const SseEventView& e, TurnBuilder& b, uint16_t status,
                           std::string_view body) {
  { cd.kind() } -> std::same_as<ProviderKind>;
  { cd.url() } -> std::convertible_to<const Url&>;
  { cd.key() } -> std::same_as<std::optional<std::string_view>>;
  d.begin();
  { cd.request() } -> std::same_as<HttpRequest>;
  { cd.error_from_response(status, body) } -> std::same_as<LlmError>;
  { d.event(e, b) } -> std::same_as<std::expected<void, LlmError>>;
  d.end_of_body(b);
};

namespace internal {

// The loop's view of a dialect; `spawn_stream` wraps the dialect value in it.
class DialectHandle {
 public:
  virtual ~DialectHandle() = default;
  virtual ProviderKind kind() const = 0;
  virtual const Url& url() const = 0;
  virtual std::optional<std::string_view> key() const = 0;
  virtual void begin() = 0;
  virtual HttpRequest request() const = 0;
  virtual LlmError error_from_response(uint16_t status, std::string_view body) const = 0;
  virtual std::expected<void, LlmError> event(const SseEventView& e, TurnBuilder& b) = 0;
  virtual void end_of_body(TurnBuilder& b) = 0;
};

template <Dialect D>
class DialectModel final : public DialectHandle {
 public:
  explicit DialectModel(D d) : d_(std::move(d)) {}
  ProviderKind kind() const override { return d_.kind(); }
  const Url& url() const override { return d_.url(); }
  std::optional<std::string_view> key() const override { return d_.key(); }
  void begin() override { d_.begin(); }
  HttpRequest request() const override { return d_.request(); }
  LlmError error_from_response(uint16_t status, std::string_view body) const override {
    return d_.error_from_response(status, body);
  }
  std::expected<void, LlmError> event(const SseEventView& e, TurnBuilder& b) override { return d_.event(e, b); }
  void end_of_body(TurnBuilder& b) override { d_.end_of_body(b); }

 private:
  D d_;
};

}  // namespace internal
}  // namespace pelm::llm
