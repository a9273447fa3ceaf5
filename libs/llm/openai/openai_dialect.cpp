/*
 * Drives one streamed chat-completions exchange, turning server chunks into TurnBuilder calls and
 * failures into LlmError. Each event is parsed and its first choice examined; tool-call fragments
 * are gathered in accumulators until a finish reason flushes them as whole tool uses. The turn
 * itself ends later, at "[DONE]" or at the end of the body, so usage sent after the finish reason
 * still counts. The accumulators, finish reason and id counter live in state_ across events, so
 * begin() has to run before the object serves another attempt.
 */
#include "llm/openai/openai_dialect.h"

#include "json/read.h"
#include "llm/anthropic/anthropic_dialect.h"
#include "llm/chat/tool_input.h"
#include "llm/error/redact.h"
#include "llm/internal/status_kind.h"
#include "llm/internal/text.h"
#include "llm/keys/api_key.h"

namespace pelm::llm {
namespace {

using json::Value;

// An unknown reason, the empty string included, is kept word for word in Other. "error" does not
// get here from a stream, because choice() fails the turn on it first.
StopReason stop_reason(std::string_view reason) {
  if (reason == "stop") return stop::EndTurn{};
  if (reason == "length") return stop::MaxTokens{};
  if (reason == "tool_calls" || reason == "function_call") return stop::ToolUse{};
  if (reason == "content_filter") return stop::ContentFilter{};
  return stop::Other{std::string(reason)};
}

// Servers send the code as a string or a number. A number becomes its digits, 429 giving "429";
// null or another type gives empty text, which matches none of the named codes.
std::string code_text(const Value* code) {
  if (!code) return {};
  if (code->is_string()) return code->get<std::string>();
  if (code->is_number()) return code->dump();
  return {};
}

}  // namespace

OpenAiDialect::OpenAiDialect(Url url, std::optional<base::SecretText> key, std::shared_ptr<const std::string> body,
                             ProviderKind kind, bool openrouter, std::string model, bool thinking)
    : url_(std::move(url)),
      key_(std::move(key)),
      body_(std::move(body)),
      kind_(kind),
      openrouter_(openrouter),
      model_(std::move(model)),
      thinking_(thinking) {}

HttpRequest OpenAiDialect::request() const {
  HttpRequest r{.url = url_};
  r.add_header("content-type", "application/json");
  r.add_header("accept", "text/event-stream");
  if (key_) {
    // The joined text is zeroed at once; the header keeps its own zeroing copy.
    std::string bearer;
    // 7 is the length of "Bearer ". Reserving the full size first keeps the appends from
    // reallocating, which could leave key bytes in a freed buffer that zero() does not reach.
    bearer.reserve(7 + key_->size());
    bearer.append("Bearer ").append(key_->view());
    r.add_header("authorization", bearer);
    zero(std::move(bearer));
  }
  if (openrouter_) r.add_header("X-Title", "Vyx Design");
  if (body_) r.body = *body_;
  return r;
}

LlmError OpenAiDialect::error(ErrorKind kind, std::string_view detail) const {
  return LlmError{.kind = kind, .provider = kind_}.with_detail(detail);
}

// The message is taken from error.message, then from error itself when it is a string, then from a
// top-level message or detail. Without an error member, e refers to a static null, so the lookups
// on it find nothing.
LlmError openai_error_from_value(std::optional<uint16_t> status, const Value& value) {
  static const Value null_value;
  const Value* found = json::get(value, "error");
  const Value& e = found ? *found : null_value;
  std::string_view message;
  if (auto m = json::get_string(e, "message")) message = *m;
  else if (e.is_string()) message = e.get_ref<const std::string&>();
  else if (auto vm = json::get_string(value, "message")) message = *vm;
  else if (auto d = json::get_string(value, "detail")) message = *d;
  const std::string code = code_text(json::get(e, "code"));
  const std::string_view type = json::get_string(e, "type").value_or(std::string_view());
  // A status below 400 says nothing about the failure, so the numeric code in the body stands in:
  // status 200 with code 503 gives Overloaded. Negative codes and those of 65536 or more are
  // ignored, as they do not fit the status type.
  std::optional<uint16_t> effective;
  if (status && *status >= 400) effective = status;
  else if (auto c = json::get_u64(e, "code"); c && *c < 65536) effective = static_cast<uint16_t>(*c);
  // The order matters: named codes and known message texts win over the status, so a 400 with
  // insufficient_quota is Quota. With neither a name nor a usable status the kind is Server.
  ErrorKind kind;
  if (code == "insufficient_quota" || type == "insufficient_quota") kind = ErrorKind::Quota;
  else if (internal::contains_lower(message, "insufficient credits")) kind = ErrorKind::Quota;
  else if (code == "context_length_exceeded" || looks_like_context_overflow(message)) kind = ErrorKind::ContextTooLong;
  else if (code == "invalid_api_key" || type == "authentication_error") kind = ErrorKind::InvalidKey;
  else if (code == "model_not_found") kind = ErrorKind::NotFound;
  else if (code == "rate_limit_exceeded") kind = ErrorKind::RateLimited;
  else kind = effective ? internal::status_kind(effective) : ErrorKind::Server;
  return LlmError{.kind = kind}.with_detail(message);
}

// A body that is not a JSON object, such as a proxy's plain text, becomes the detail, and the
// status alone decides the kind.
LlmError openai_error_from_body(std::optional<uint16_t> status, std::string_view body) {
  if (auto v = json::read(body); v && v->is_object()) return openai_error_from_value(status, *v);
  return LlmError{.kind = internal::status_kind(status)}.with_detail(body);
}

LlmError OpenAiDialect::error_from_response(uint16_t status, std::string_view body) const {
  LlmError e = openai_error_from_body(status, body);
  e.provider = kind_;
  return e;
}

std::expected<void, LlmError> OpenAiDialect::event(const SseEventView& e, TurnBuilder& b) {
  const std::string_view data = internal::trim(e.data);
  if (data.empty()) return {};
  // This has to come before the parse: "[DONE]" is not JSON and would fail the turn as a bad
  // chunk.
  if (data == "[DONE]") {
    complete(b);
    return {};
  }
  auto parsed = json::read(data);
  if (!parsed) return std::unexpected(error(ErrorKind::Protocol, "bad chunk: " + parsed.error().message));
  const Value& chunk = *parsed;
  // Some chunks carry "error": null; those are handled as normal ones.
  if (const Value* err = json::get(chunk, "error"); err && !err->is_null()) {
    // The HTTP reply has already begun, so there is no failure status to pass and only the body
    // can give the kind.
    LlmError out = openai_error_from_value(std::nullopt, chunk);
    out.provider = kind_;
    return std::unexpected(std::move(out));
  }
  auto model = json::get_string(chunk, "model");
  // A chunk with no model name, or an empty one, reports the model that was requested.
  b.started(model && !model->empty() ? *model : std::string_view(model_));
  if (const Value* choices = json::get_array(chunk, "choices"); choices && !choices->empty())
    if (auto ok = choice(choices->front(), b); !ok) return ok;
  // Read independently of the choices, so a chunk with an empty choices array still delivers its
  // usage.
  if (const Value* usage = json::get_object(chunk, "usage")) b.usage(*usage, UsageReader::OpenAiCompatible);
  return {};
}

std::expected<void, LlmError> OpenAiDialect::choice(const Value& choice, TurnBuilder& b) {
  if (const Value* delta = json::get_object(choice, "delta")) {
    if (auto text = json::get_string(*delta, "content")) b.text(*text);
    if (thinking_) {
      // Servers differ in the field name. The second is tried only when the first is absent, so a
      // delta with both does not give its thinking twice.
      auto reasoning = json::get_string(*delta, "reasoning_content");
      if (!reasoning) reasoning = json::get_string(*delta, "reasoning");
      if (reasoning) b.thinking(*reasoning);
    }
    if (const Value* calls = json::get_array(*delta, "tool_calls"))
      for (const Value& fragment : *calls)
        if (auto ok = merge(fragment, b); !ok) return ok;
  }
  if (auto reason = json::get_string(choice, "finish_reason")) {
    if (*reason == "error") return std::unexpected(error(ErrorKind::Server, "the model stopped with an error"));
    // The reason is only stored here; complete() reports it, since more chunks may follow.
    state_.finish_reason = std::string(*reason);
    flush_tools(b);
  }
  return {};
}

// Finds the accumulator a fragment belongs to, or null when a new one must be opened. An id match
// wins; next comes the newest accumulator with the same index. If that one already has a different
// id the fragment starts another call, so index 0 with id "a" and then index 0 with id "b" makes
// two. A fragment with neither continues the last call.
ToolAcc* OpenAiDialect::pick(std::optional<int64_t> index, std::optional<std::string_view> id) {
  auto& tools = state_.tools;
  if (id)
    for (ToolAcc& t : tools)
      if (t.id == *id) return &t;
  if (index)
    for (auto it = tools.rbegin(); it != tools.rend(); ++it)
      if (it->index == index) {
        if (id && !it->id.empty()) return nullptr;
        return &*it;
      }
  if (!index && !id) return tools.empty() ? nullptr : &tools.back();
  return nullptr;
}

std::expected<void, LlmError> OpenAiDialect::merge(const Value& fragment, TurnBuilder& b) {
  static const Value null_value;
  std::optional<int64_t> index = json::get_i64(fragment, "index");
  std::optional<std::string_view> id = json::get_string(fragment, "id");
  if (id && id->empty()) id.reset();
  const Value* found = json::get(fragment, "function");
  const Value& f = found ? *found : null_value;
  ToolAcc* acc = pick(index, id);
  if (!acc) {
    if (state_.tools.size() >= OPEN_TOOL_LIMIT) return std::unexpected(error(ErrorKind::Protocol, TOO_MANY_TOOL_CALLS));
    state_.tools.push_back(ToolAcc{.index = index});
    // Taken after the push, which may move the vector's elements.
    acc = &state_.tools.back();
  }
  if (id && acc->id.empty()) acc->id = std::string(*id);
  if (auto name = json::get_string(f, "name"); name && acc->name.empty()) acc->name = std::string(*name);
  // A call is announced once, as soon as its name is known, with a made-up id if none has come.
  // Argument text that arrives before the name is stored but not reported as tool input; it shows
  // up only in the final tool use.
  if (!acc->announced && !acc->name.empty()) {
    if (acc->id.empty()) acc->id = "call_" + std::to_string(++state_.next_id);
    acc->announced = true;
    b.tool_start(acc->id, acc->name);
  }
  if (const Value* args = json::get(f, "arguments")) {
    if (args->is_string()) {
      const std::string& part = args->get_ref<const std::string&>();
      // The stored size never exceeds the limit, so the subtraction cannot wrap. Reaching the
      // limit exactly is allowed.
      if (part.size() > TOOL_INPUT_LIMIT - acc->arguments.size())
        return std::unexpected(error(ErrorKind::Protocol, TOOL_INPUT_TOO_LARGE));
      acc->arguments += part;
      if (acc->announced) b.tool_input(acc->id, part);
    } else if (args->is_object()) {
      acc->arguments_object = *args;
    }
  }
  return {};
}

// Runs at the finish reason and again from complete(); the flag makes the second run do nothing.
// Accumulators that never got a name are dropped.
void OpenAiDialect::flush_tools(TurnBuilder& b) {
  if (state_.flushed) return;
  state_.flushed = true;
  std::vector<ToolAcc> tools = std::move(state_.tools);
  state_.tools.clear();
  for (ToolAcc& t : tools) {
    if (t.name.empty()) continue;
    // Arguments sent as an object are used only if the argument text is blank; otherwise the text
    // is parsed.
    if (t.arguments_object && internal::trim(t.arguments).empty())
      b.tool_use(ToolUse{.id = std::move(t.id), .name = std::move(t.name), .input = std::move(*t.arguments_object)});
    else
      b.tool_use(parse_tool_input(std::move(t.id), std::move(t.name), t.arguments));
  }
}

// Tool uses go out first, then the stop reason, then the finish. "[DONE]" without a finish reason
// ends the turn with no stop call.
void OpenAiDialect::complete(TurnBuilder& b) {
  flush_tools(b);
  if (state_.finish_reason) {
    b.stop(stop_reason(*state_.finish_reason));
    state_.finish_reason.reset();
  }
  b.finish();
}

// A body that ends with neither a finish reason nor "[DONE]" is left unfinished, so the caller can
// tell that it was cut off.
void OpenAiDialect::end_of_body(TurnBuilder& b) {
  if (state_.finish_reason || state_.flushed) complete(b);
}

}  // namespace pelm::llm
