/*
 * Turns a chat request into a chat-completions JSON body and starts the stream that sends it.
 * `create` checks the base URL and key before a provider exists; `stream` then builds the body,
 * serialises it and hands it to an `OpenAiDialect` with the URL and key. OpenRouter goes through
 * the same code, with a flag that changes the reported kind and the effort field. The message
 * helpers append to one array in conversation order, and one input message may become several
 * output messages or none.
 */
#include "llm/openai/openai.h"

#include <vector>

#include "json/write.h"
#include "llm/internal/text.h"
#include "llm/openai/openai_dialect.h"
#include "llm/url/base_url.h"

namespace pelm::llm {
namespace {

using json::Value;

Value data_url(std::string_view media_type, std::string_view base64) {
  std::string url;
  // 13 is the fixed text: 5 characters of "data:" and 8 of ";base64,".
  url.reserve(media_type.size() + base64.size() + 13);
  url.append("data:").append(media_type).append(";base64,").append(base64);
  // Built member by member: a braced list would copy the image text once more.
  Value inner = Value::object();
  inner["url"] = std::move(url);
  Value part{{"type", "image_url"}};
  part["image_url"] = std::move(inner);
  return part;
}

Value text_part(std::string_view text) { return Value{{"type", "text"}, {"text", text}}; }

// Text parts are joined with no separator and tool calls gathered in order into a single message;
// parts of other types are left out.
void add_assistant(const Message& m, Value& out) {
  std::string text;
  Value calls = Value::array();
  for (const Part& part : m.parts) {
    if (const auto* t = std::get_if<TextPart>(&part)) {
      text += t->text;
    } else if (const auto* use = std::get_if<ToolUse>(&part)) {
      // The format carries arguments as a string of JSON, not an object. Input marked invalid goes
      // back as its raw text, so the call is replayed as it stood.
      std::string arguments = use->invalid_input ? *use->invalid_input : json::write(use->input);
      calls.push_back(Value{{"id", use->id},
                            {"type", "function"},
                            {"function", Value{{"name", use->name}, {"arguments", std::move(arguments)}}}});
    }
  }
  if (text.empty() && calls.empty()) return;
  // With calls but no text, the content is null rather than an empty string.
  Value msg{{"role", "assistant"}, {"content", text.empty() ? Value(nullptr) : Value(std::move(text))}};
  if (!calls.empty()) msg["tool_calls"] = std::move(calls);
  out.push_back(std::move(msg));
}

// The tool message takes only text, so images are put in `content`, which the caller sends later
// as a user message. The label before each image ties it to its call.
void add_tool_result(const ToolResult& r, Value& out, Value& content) {
  std::string text = r.text();
  // The tool message has no error flag, so the text has to say it; "Error: x" is not prefixed
  // twice.
  if (r.is_error && !text.starts_with("Error")) text = "Error: " + text;
  out.push_back(Value{{"role", "tool"}, {"tool_call_id", r.tool_use_id}, {"content", std::move(text)}});
  for (const ResultPart& part : r.content)
    if (const auto* img = std::get_if<ImagePart>(&part)) {
      content.push_back(text_part("Image returned by tool call " + r.tool_use_id + ":"));
      content.push_back(data_url(img->media_type, img->data.text()));
    }
}

// Tool messages go to `out` during the loop and the user message after it, so every result comes
// before the user's own content, as the API expects results right after the calls. A text, then a
// result with one image, gives a tool message and then a user message of text, label and image.
void add_user(const Message& m, Value& out) {
  Value content = Value::array();
  bool only_text = true;
  for (const Part& part : m.parts) {
    if (const auto* t = std::get_if<TextPart>(&part)) {
      if (!t->text.empty()) content.push_back(text_part(t->text));
    } else if (const auto* img = std::get_if<ImagePart>(&part)) {
      content.push_back(data_url(img->media_type, img->data.text()));
    } else if (const auto* r = std::get_if<ToolResult>(&part)) {
      add_tool_result(*r, out, content);
    }
  }
  // Reached with nothing to say when the message held only text results, which are already in
  // `out`.
  if (content.empty()) return;
  for (const Value& c : content) only_text = only_text && c["type"] == "text";
  if (!only_text) {
    Value msg{{"role", "user"}};
    msg["content"] = std::move(content);
    out.push_back(std::move(msg));
    return;
  }
  // Content of text alone is sent as a plain string: parts "a" and "b" become "a\nb".
  std::string joined;
  for (size_t i = 0; i < content.size(); ++i) {
    if (i) joined += '\n';
    joined += content[i]["text"].get_ref<const std::string&>();
  }
  out.push_back(Value{{"role", "user"}, {"content", std::move(joined)}});
}

std::string_view effort_word(Effort e) {
  switch (e) {
    case Effort::Low: return "low";
    case Effort::Medium: return "medium";
    // Every level other than Low and Medium is sent as "high".
    default: return "high";
  }
}

LlmError config_error(ProviderKind kind, std::string_view detail) {
  return LlmError{.kind = ErrorKind::Config, .provider = kind}.with_detail(detail);
}

}  // namespace

OpenAiCompatible::OpenAiCompatible(Url url, std::optional<ApiKey> key, Client client, bool openrouter,
                                   bool include_usage)
    : url_(std::move(url)),
      key_(std::move(key)),
      client_(std::move(client)),
      openrouter_(openrouter),
      include_usage_(include_usage) {}

std::expected<std::shared_ptr<OpenAiCompatible>, LlmError> OpenAiCompatible::create(Client client,
                                                                                    std::optional<ApiKey> key,
                                                                                    const OpenAiOptions& options) {
  // The URL is parsed first because both key checks depend on its host. The key is moved only
  // after the last check has looked at it.
  auto url = parse_base_url(options.base_url);
  if (!url) return std::unexpected(url.error());
  if (!key && !is_loopback(*url))
    return std::unexpected(LlmError{.kind = ErrorKind::MissingKey, .provider = ProviderKind::OpenAiCompatible});
  if (auto ok = check_key_transport(*url, key.has_value()); !ok) return std::unexpected(ok.error());
  return std::make_shared<OpenAiCompatible>(std::move(*url), std::move(key), std::move(client), false,
                                            options.include_usage);
}

std::expected<std::shared_ptr<OpenRouter>, LlmError> OpenRouter::with_base_url(Client client,
                                                                              std::optional<ApiKey> key,
                                                                              std::string_view base_url) {
  auto inner = OpenAiCompatible::create(std::move(client), std::move(key),
                                        {.base_url = std::string(base_url), .include_usage = true});
  if (!inner) {
    LlmError e = inner.error();
    // `create` labels its errors OpenAiCompatible; relabelled here so the user sees the provider
    // they chose.
    e.provider = ProviderKind::OpenRouter;
    return std::unexpected(std::move(e));
  }
  return std::make_shared<OpenRouter>((*inner)->with_openrouter());
}

std::shared_ptr<OpenAiCompatible> OpenAiCompatible::with_openrouter() const {
  return std::make_shared<OpenAiCompatible>(url_, key_, client_, true, include_usage_);
}

Value OpenAiCompatible::request_body(const ChatRequest& request) const {
  Value body = Value::object();
  body["model"] = request.model;
  body["stream"] = true;
  Value messages = Value::array();
  std::string system;
  // Blank system texts are skipped and the rest joined untrimmed by an empty line: "a", " ", "b"
  // gives "a\n\nb". The flag keeps a skipped first text from leaving a leading separator.
  bool any_system = false;
  for (const std::string& s : request.system) {
    if (internal::trim(s).empty()) continue;
    if (any_system) system += "\n\n";
    system += s;
    any_system = true;
  }
  if (any_system) messages.push_back(Value{{"role", "system"}, {"content", std::move(system)}});
  for (const Message& m : request.messages) {
    if (m.role == Role::Assistant) add_assistant(m, messages);
    else add_user(m, messages);
  }
  body["messages"] = std::move(messages);
  if (include_usage_) body["stream_options"] = Value{{"include_usage", true}};
  if (!request.tools.empty()) {
    Value tools = Value::array();
    for (const ToolDef& t : request.tools)
      tools.push_back(Value{{"type", "function"},
                            {"function", Value{{"name", t.name},
                                               {"description", t.description},
                                               {"parameters", t.wire_schema()}}}});
    body["tools"] = std::move(tools);
  }
  // 0 means no limit was set, and the field is left out. OpenAI's own host gets the newer field
  // name; other servers get "max_tokens".
  if (request.max_tokens != 0) {
    const bool official = url_.host && to_string(*url_.host) == OPENAI_API_HOST;
    body[official ? "max_completion_tokens" : "max_tokens"] = request.max_tokens;
  }
  if (request.effort) {
    if (openrouter_) body["reasoning"] = Value{{"effort", effort_word(*request.effort)}};
    else body["reasoning_effort"] = effort_word(*request.effort);
  }
  return body;
}

ChatStream OpenAiCompatible::stream(ChatRequest request) const {
  // Returned as a failed stream, so the caller handles this like any other failure and nothing is
  // sent.
  if (internal::trim(request.model).empty()) return ChatStream::failed(config_error(kind(), "no model is selected"));
  // The dialect shares ownership of the serialised body, which therefore outlives this call.
  auto text = std::make_shared<std::string>();
  text->reserve(128);
  json::write_into(*text, request_body(request));
  std::optional<base::SecretText> key;
  if (key_) key = key_->secret();
  return spawn_stream(client_, OpenAiDialect(join(url_, "/chat/completions"), std::move(key), std::move(text), kind(),
                                             openrouter_, request.model, request.thinking));
}

}  // namespace pelm::llm
