/*
 * Speaks the Messages protocol for one request: it builds the HTTP request, turns error replies
 * into LlmError and feeds the stream's events to a TurnBuilder. event parses each event and
 * dispatches on its type. Content blocks follow a fixed path: block_start enters a block in
 * blocks_ under its index, block_delta adds to it and block_stop removes it. Blocks may overlap,
 * since each event finds its own by index. Tool input is gathered as text along the way and parsed
 * only at the stop.
 */
#include "llm/anthropic/anthropic_dialect.h"

#include "json/read.h"
#include "json/write.h"
#include "llm/chat/tool_input.h"
#include "llm/error/redact.h"
#include "llm/internal/status_kind.h"

namespace pelm::llm {
namespace {

using json::Value;

LlmError protocol(std::string_view detail) {
  return LlmError{.kind = ErrorKind::Protocol, .provider = ProviderKind::Anthropic}.with_detail(detail);
}

// A missing member and one of another type both read as empty, so callers need no separate check.
std::string_view string_or_empty(const Value& obj, std::string_view key) {
  return json::get_string(obj, key).value_or(std::string_view());
}

// Events without a usable index all refer to block 0.
uint64_t index_of(const Value& data) { return json::get_u64(data, "index").value_or(0); }

std::optional<std::string> optional_string(const Value* obj, std::string_view key) {
  if (!obj) return std::nullopt;
  if (auto s = json::get_string(*obj, key)) return std::string(*s);
  return std::nullopt;
}

StopReason stop_reason(std::string_view reason, const Value& delta) {
  if (reason == "end_turn") return stop::EndTurn{};
  if (reason == "tool_use") return stop::ToolUse{};
  if (reason == "max_tokens") return stop::MaxTokens{};
  if (reason == "stop_sequence") return stop::StopSequence{};
  if (reason == "pause_turn") return stop::PauseTurn{};
  if (reason == "model_context_window_exceeded") return stop::ContextWindowExceeded{};
  if (reason == "refusal") {
    const Value* details = json::get_object(delta, "stop_details");
    return stop::Refusal{.category = optional_string(details, "category"),
                         .explanation = optional_string(details, "explanation")};
  }
  // A reason not listed above is passed on by name and is not treated as an error.
  return stop::Other{std::string(reason)};
}

std::optional<ErrorKind> kind_of_type(std::string_view type, std::string_view message) {
  if (type == "api_error") return ErrorKind::Server;
  if (type == "authentication_error") return ErrorKind::InvalidKey;
  if (type == "permission_error") return ErrorKind::PermissionDenied;
  if (type == "not_found_error") return ErrorKind::NotFound;
  if (type == "rate_limit_error") return ErrorKind::RateLimited;
  if (type == "overloaded_error") return ErrorKind::Overloaded;
  if (type == "request_too_large") return ErrorKind::TooLarge;
  if (type == "billing_error") return ErrorKind::Quota;
  if (type == "timeout_error") return ErrorKind::Timeout;
  if (type == "invalid_request_error") {
    // invalid_request_error covers several causes, so the message decides: an overlong context
    // first, then an exhausted credit balance, else a plain invalid request.
    if (looks_like_context_overflow(message)) return ErrorKind::ContextTooLong;
    if (internal::contains_lower(message, "credit balance")) return ErrorKind::Quota;
    return ErrorKind::InvalidRequest;
  }
  // Absent lets the caller fall back to the HTTP status.
  return std::nullopt;
}

void message_delta(const Value& data, TurnBuilder& b) {
  const Value* delta = json::get_object(data, "delta");
  // The stop reason and the usage are taken independently. A null stop_reason is not a string, so
  // it reads as absent and sets no stop.
  if (auto reason = delta ? json::get_string(*delta, "stop_reason") : std::nullopt)
    b.stop(stop_reason(*reason, *delta));
  if (const Value* usage = json::get_object(data, "usage")) b.usage(*usage, UsageReader::Anthropic);
}

}  // namespace

AnthropicDialect::AnthropicDialect(Url url, base::SecretText key, std::shared_ptr<const std::string> body,
                                   std::string model, std::optional<std::string> beta)
    : url_(std::move(url)),
      key_(std::move(key)),
      body_(std::move(body)),
      model_(std::move(model)),
      beta_(std::move(beta)) {}

// Builds the request anew from the stored fields and leaves them unchanged, so it can be called
// more than once.
HttpRequest AnthropicDialect::request() const {
  HttpRequest r{.url = url_};
  r.add_header("x-api-key", key_.view());
  r.add_header("anthropic-version", "2023-06-01");
  r.add_header("content-type", "application/json");
  r.add_header("accept", "text/event-stream");
  if (beta_) r.add_header("anthropic-beta", *beta_);
  if (body_) r.body = *body_;
  return r;
}

LlmError anthropic_error_from_value(std::optional<uint16_t> status, const Value& value) {
  const Value* error = json::get_object(value, "error");
  const std::string_view type = error ? string_or_empty(*error, "type") : std::string_view();
  const std::string_view message = error ? string_or_empty(*error, "message") : std::string_view();
  // The type named in the body wins over the status, which only decides when that type is missing
  // or unknown. Errors sent inside a stream come here without a status.
  const ErrorKind kind = kind_of_type(type, message).value_or(internal::status_kind(status));
  LlmError e = LlmError{.kind = kind, .provider = ProviderKind::Anthropic}.with_detail(message);
  if (auto id = json::get_string(value, "request_id")) e.request_id = std::string(*id);
  return e;
}

LlmError AnthropicDialect::error_from_response(uint16_t status, std::string_view body) const {
  if (auto v = json::read(body); v && json::get_object(*v, "error")) return anthropic_error_from_value(status, *v);
  // A body that is not JSON, or has no error object, such as a proxy's HTML page, becomes the
  // detail as it stands.
  return LlmError{.kind = internal::status_kind(status), .provider = ProviderKind::Anthropic}.with_detail(body);
}

std::expected<void, LlmError> AnthropicDialect::event(const SseEventView& e, TurnBuilder& b) {
  auto parsed = json::read(e.data);
  if (!parsed) {
    // A ping carries nothing that is needed, so unreadable data is forgiven there; in another
    // event it ends the stream with a protocol error.
    if (e.event == "ping") return {};
    return std::unexpected(protocol("bad event data: " + parsed.error().message));
  }
  const Value& data = *parsed;
  // The type inside the data is preferred and the SSE event name stands in when it is absent.
  // Types not handled below are ignored.
  const std::string_view type = json::get_string(data, "type").value_or(e.event);
  if (type == "message_start") {
    const Value* message = json::get_object(data, "message");
    auto model = message ? json::get_string(*message, "model") : std::nullopt;
    // The model named by the reply is reported, which may differ from the one asked for; the
    // requested name is the fallback.
    b.started(model ? *model : std::string_view(model_));
    if (const Value* usage = message ? json::get_object(*message, "usage") : nullptr)
      b.usage(*usage, UsageReader::Anthropic);
  } else if (type == "content_block_start") {
    return block_start(data, b);
  } else if (type == "content_block_delta") {
    return block_delta(data, b);
  } else if (type == "content_block_stop") {
    block_stop(data, b);
  } else if (type == "message_delta") {
    message_delta(data, b);
  } else if (type == "message_stop") {
    b.finish();
  } else if (type == "error") {
    return std::unexpected(anthropic_error_from_value(std::nullopt, data));
  }
  return {};
}

std::expected<void, LlmError> AnthropicDialect::block_start(const Value& data, TurnBuilder& b) {
  static const Value no_block = Value::object();
  const uint64_t index = index_of(data);
  const Value* found = json::get_object(data, "content_block");
  const Value& block = found ? *found : no_block;
  // Bounds how many blocks are open at once, of whatever type. An index already open may start
  // again, since it replaces its entry and does not add one.
  if (blocks_.size() >= OPEN_TOOL_LIMIT && !blocks_.contains(index))
    return std::unexpected(protocol(TOO_MANY_TOOL_CALLS));
  const std::string_view type = string_or_empty(block, "type");
  AnthropicBlock open;
  if (type == "text") {
    b.boundary();
    b.text(string_or_empty(block, "text"));
    open.kind = AnthropicBlock::Kind::Text;
  } else if (type == "thinking") {
    std::optional<std::string> signature;
    // An empty signature counts as none yet; the real one can follow in a signature_delta.
    if (auto s = json::get_string(block, "signature"); s && !s->empty()) signature = std::string(*s);
    b.begin_thinking(string_or_empty(block, "thinking"), std::move(signature));
    open.kind = AnthropicBlock::Kind::Thinking;
  } else if (type == "tool_use") {
    open.kind = AnthropicBlock::Kind::ToolUse;
    open.id = string_or_empty(block, "id");
    open.name = string_or_empty(block, "name");
    b.tool_start(open.id, open.name);
    // An empty {} is not taken over, because the pieces that follow are appended to this text:
    // "{}" followed by {"a":1} would no longer be one JSON document.
    if (const Value* input = json::get_object(block, "input"); input && !input->empty())
      open.input = json::write(*input);
    if (open.input.size() > TOOL_INPUT_LIMIT) return std::unexpected(protocol(TOOL_INPUT_TOO_LARGE));
  } else if (type == "redacted_thinking") {
    b.redacted_thinking(std::string(string_or_empty(block, "data")));
  } else if (type == "fallback") {
    b.fallback(optional_string(json::get_object(block, "from"), "model"),
               optional_string(json::get_object(block, "to"), "model"));
  }
  // Blocks of other types are entered too, though their content is complete by now, so that their
  // later events find an entry.
  blocks_.insert_or_assign(index, std::move(open));
  return {};
}

std::expected<void, LlmError> AnthropicDialect::block_delta(const Value& data, TurnBuilder& b) {
  auto it = blocks_.find(index_of(data));
  const Value* delta = json::get_object(data, "delta");
  // A delta for a block that is not open, or without a delta object, is ignored and not treated as
  // an error.
  if (it == blocks_.end() || !delta) return {};
  AnthropicBlock& block = it->second;
  const std::string_view type = string_or_empty(*delta, "type");
  using Kind = AnthropicBlock::Kind;
  // The delta has to fit the kind of its block; a text_delta for a tool block, for example,
  // matches no branch and is dropped.
  if (type == "text_delta" && block.kind == Kind::Text) {
    b.text(string_or_empty(*delta, "text"));
  } else if (type == "thinking_delta" && block.kind == Kind::Thinking) {
    b.thinking(string_or_empty(*delta, "thinking"));
  } else if (type == "signature_delta" && block.kind == Kind::Thinking) {
    b.thinking_signature(string_or_empty(*delta, "signature"));
  } else if (type == "input_json_delta" && block.kind == Kind::ToolUse) {
    const std::string_view part = string_or_empty(*delta, "partial_json");
    // Compares with the room left, so no sum can overflow. The subtraction cannot wrap either,
    // because block_start and this check keep the input within the limit. With 10 bytes left, a
    // part of 10 fits and one of 11 fails.
    if (part.size() > TOOL_INPUT_LIMIT - block.input.size()) return std::unexpected(protocol(TOOL_INPUT_TOO_LARGE));
    block.input += part;
    b.tool_input(block.id, part);
  }
  return {};
}

void AnthropicDialect::block_stop(const Value& data, TurnBuilder& b) {
  auto it = blocks_.find(index_of(data));
  if (it == blocks_.end()) {
    b.boundary();
    return;
  }
  // Moved out before the erase, which destroys the entry; the index is then free for a new block.
  AnthropicBlock block = std::move(it->second);
  blocks_.erase(it);
  // Only now is the tool's input complete, so this is where it is parsed and the call handed over
  // whole; the other kinds just mark a boundary.
  if (block.kind == AnthropicBlock::Kind::ToolUse)
    b.tool_use(parse_tool_input(std::move(block.id), std::move(block.name), block.input));
  else
    b.boundary();
}

}  // namespace pelm::llm
