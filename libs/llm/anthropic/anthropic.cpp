/*
 * Builds the JSON body of a streamed Messages request and starts the stream. with_options checks
 * the base URL and the key's transport and settles the automatic options; stream then turns a
 * ChatRequest into a body with request_body, writes it to text and hands that to spawn_stream
 * inside an AnthropicDialect. On the way, messages are split into tool results and other blocks,
 * and neighbours of the same role are joined. A provider's own fields are set once in the
 * constructor, and stream only reads them.
 */
#include "llm/anthropic/anthropic.h"

#include <cstdlib>
#include <cstdio>
#include <utility>
#include <vector>

#include "json/write.h"
#include "llm/anthropic/anthropic_dialect.h"
#include "llm/internal/text.h"
#include "llm/models/anthropic_models.h"
#include "llm/url/base_url.h"

namespace pelm::llm {
namespace {

using json::Value;

Value text_block(std::string_view text) { return Value{{"type", "text"}, {"text", text}}; }

// Blank system blocks are left out, so the cache marker that goes on the last system block lands
// on one with text.
bool kept_system(std::string_view block) { return !internal::trim(block).empty(); }

Value tool_result_block(const ToolResult& r) {
  // The id goes through the same wire_id as the tool_use block it answers, so the two still match
  // after characters are replaced.
  Value block{{"type", "tool_result"}, {"tool_use_id", wire_id(r.tool_use_id)}};
  Value content = Value::array();
  for (const ResultPart& part : r.content) {
    if (const auto* t = std::get_if<TextPart>(&part)) {
      if (!t->text.empty()) content.push_back(text_block(t->text));
    } else {
      const auto& img = std::get<ImagePart>(part);
      content.push_back(image_block(img.media_type, img.data.text()));
    }
  }
  // With nothing left after empty texts are skipped, the content member is omitted instead of
  // being sent as an empty array.
  if (!content.empty()) block["content"] = std::move(content);
  if (r.is_error) block["is_error"] = true;
  return block;
}

// The blocks of one message: tool results, then the rest, each in part order.
struct Blocks {
  std::vector<Value> results, rest;
};

// Sorts the parts of one message into blocks and drops what its role cannot carry: tool uses and
// both kinds of thinking are kept for the assistant only. Empty texts go too, so the result may
// hold no blocks at all.
Blocks message_blocks(const Message& m) {
  Blocks out;
  const bool assistant = m.role == Role::Assistant;
  for (const Part& part : m.parts) {
    if (const auto* t = std::get_if<TextPart>(&part)) {
      if (!t->text.empty()) out.rest.push_back(text_block(t->text));
    } else if (const auto* img = std::get_if<ImagePart>(&part)) {
      out.rest.push_back(image_block(img->media_type, img->data.text()));
    } else if (const auto* use = std::get_if<ToolUse>(&part)) {
      if (!assistant) continue;
      // An input that is not an object, for instance null, is sent as {}.
      out.rest.push_back(Value{{"type", "tool_use"},
                               {"id", wire_id(use->id)},
                               {"name", use->name},
                               {"input", use->input.is_object() ? use->input : Value::object()}});
    } else if (const auto* r = std::get_if<ToolResult>(&part)) {
      out.results.push_back(tool_result_block(*r));
    } else if (const auto* th = std::get_if<ThinkingPart>(&part)) {
      // Thinking goes back only together with its signature; an unsigned part is left out.
      if (!assistant || !th->signature) continue;
      out.rest.push_back(Value{{"type", "thinking"}, {"thinking", th->text}, {"signature", *th->signature}});
    } else if (const auto* red = std::get_if<RedactedThinking>(&part)) {
      if (assistant) out.rest.push_back(Value{{"type", "redacted_thinking"}, {"data", red->data}});
    }
  }
  return out;
}

struct Outgoing {
  Role role;
  Blocks blocks;
};

// Merges runs of messages with the same role, so the roles in the array alternate.
Value messages_array(const std::vector<Message>& messages) {
  std::vector<Outgoing> out;
  for (const Message& m : messages) {
    Blocks b = message_blocks(m);
    // Skipped before roles are compared, so a user message, an assistant message with no blocks
    // and another user message end up as one user message.
    if (b.results.empty() && b.rest.empty()) continue;
    if (out.empty() || out.back().role != m.role) {
      out.push_back({m.role, std::move(b)});
      continue;
    }
    Blocks& prev = out.back().blocks;
    // A user message keeps its tool results ahead; an assistant message appends in order.
    auto& first = m.role == Role::User ? prev.results : prev.rest;
    // For two user messages, [result 1, text a] and [result 2, text b], this gives results 1, 2
    // and rest a, b, which is sent as 1, 2, a, b.
    for (Value& v : b.results) first.push_back(std::move(v));
    for (Value& v : b.rest) prev.rest.push_back(std::move(v));
  }
  Value arr = Value::array();
  for (Outgoing& o : out) {
    Value content = Value::array();
    for (Value& v : o.blocks.results) content.push_back(std::move(v));
    for (Value& v : o.blocks.rest) content.push_back(std::move(v));
    Value message{{"role", o.role == Role::User ? "user" : "assistant"}};
    message["content"] = std::move(content);
    arr.push_back(std::move(message));
  }
  return arr;
}

// One name and value pair in double braces makes nlohmann build an object, here
// {"type":"ephemeral"}, not an array.
Value ephemeral() { return Value{{"type", "ephemeral"}}; }

}  // namespace

std::string wire_id(std::string_view id) {
  std::string out;
  out.reserve(id.size());
  for (size_t i = 0; i < id.size();) {
    const auto c = static_cast<unsigned char>(id[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One "_" per scalar value: skip the continuation bytes of a multi-byte sequence.
    out += '_';
    ++i;
    // A byte from 0xC0 up leads a sequence, and the bytes of the form 10xxxxxx after it are
    // swallowed: "é" is C3 A9 and gives one "_". A continuation byte without a lead falls through
    // to its own "_".
    if (c >= 0xC0)
      while (i < id.size() && (static_cast<unsigned char>(id[i]) & 0xC0) == 0x80) ++i;
  }
  return out.empty() ? std::string("toolu_empty") : out;
}

Value image_block(std::string_view media_type, std::string_view base64) {
  if (media_type == "image/jpeg" || media_type == "image/png" || media_type == "image/gif" ||
      media_type == "image/webp") {
    // Built member by member: a braced list would copy the image text once more.
    Value source{{"type", "base64"}, {"media_type", media_type}};
    source["data"] = std::string(base64);
    Value block{{"type", "image"}};
    block["source"] = std::move(source);
    return block;
  }
  // The request stays usable with other types: image/bmp becomes the text "[image/bmp image not
  // shown: unsupported type]".
  return text_block("[" + std::string(media_type) + " image not shown: unsupported type]");
}

// Both the "fallbacks" member of the body and the beta header depend on this answer, so the two
// are sent together or not at all. A model missing from the table counts as without fallback.
bool wants_fallback(bool server_fallback, std::string_view model) {
  if (!server_fallback) return false;
  const ModelEntry* m = anthropic_model(model);
  return m && m->fallback;
}

Anthropic::Anthropic(Parts parts)
    : key_(std::move(parts.key)),
      endpoint_(std::move(parts.endpoint)),
      client_(std::move(parts.client)),
      eager_tool_input_(parts.eager_tool_input),
      server_fallback_(parts.server_fallback),
      prompt_cache_(parts.prompt_cache) {}

std::shared_ptr<Anthropic> Anthropic::create(Client client, ApiKey key) {
  auto p = with_options(std::move(client), std::move(key),
                        AnthropicOptions{.base_url = std::string(ANTHROPIC_API_ROOT), .prompt_cache = true});
  // The URL is a constant of this library, so a failure here is a programming error and no result
  // the caller could handle.
  if (!p) {
    std::fputs("the official URL parses\n", stderr);
    std::abort();
  }
  return *p;
}

std::expected<std::shared_ptr<Anthropic>, LlmError> Anthropic::with_options(Client client, ApiKey key,
                                                                            const AnthropicOptions& options) {
  auto url = parse_base_url(options.base_url);
  if (!url) return std::unexpected(url.error());
  // Checked before the provider exists, so a key that may not travel over this URL is never stored
  // in one.
  if (auto ok = check_key_transport(*url, true); !ok) return std::unexpected(ok.error());
  const bool official = url->host && to_string(*url->host) == ANTHROPIC_API_HOST;
  return std::make_shared<Anthropic>(Parts{.key = std::move(key),
                                           .endpoint = join(*url, "/v1/messages"),
                                           .client = std::move(client),
                                           .eager_tool_input = options.eager_tool_input.value_or(official),
                                           .server_fallback = options.server_fallback.value_or(official),
                                           .prompt_cache = options.prompt_cache});
}

Value Anthropic::request_body(const ChatRequest& request) const {
  Value body = Value::object();
  body["model"] = request.model;
  // Zero means that the caller set no limit, and 64000 is sent.
  body["max_tokens"] = request.max_tokens == 0 ? ANTHROPIC_DEFAULT_MAX_TOKENS : request.max_tokens;
  body["stream"] = true;
  if (prompt_cache_) body["cache_control"] = ephemeral();
  Value system = Value::array();
  for (const std::string& s : request.system)
    if (kept_system(s)) system.push_back(text_block(s));
  Value tools = Value::array();
  for (const ToolDef& t : request.tools) {
    Value def{{"name", t.name}, {"description", t.description}, {"input_schema", t.wire_schema()}};
    if (eager_tool_input_) def["eager_input_streaming"] = true;
    tools.push_back(std::move(def));
  }
  // The marker goes on the last system block, or on the last tool when there is no system text. It
  // has to be set before the two arrays are moved into the body below.
  if (prompt_cache_) {
    if (!system.empty()) system.back()["cache_control"] = ephemeral();
    else if (!tools.empty()) tools.back()["cache_control"] = ephemeral();
  }
  if (!system.empty()) body["system"] = std::move(system);
  if (!tools.empty()) body["tools"] = std::move(tools);
  body["messages"] = messages_array(request.messages);
  if (request.thinking) body["thinking"] = Value{{"type", "adaptive"}, {"display", "summarized"}};
  if (request.effort) body["output_config"] = Value{{"effort", word(*request.effort)}};
  if (wants_fallback(server_fallback_, request.model)) body["fallbacks"] = "default";
  return body;
}

ChatStream Anthropic::stream(ChatRequest request) const {
  // Refused here, before a body is built or a request started; the failure reaches the caller as a
  // stream like any other error.
  if (internal::trim(request.model).empty())
    return ChatStream::failed(
        LlmError{.kind = ErrorKind::Config, .provider = ProviderKind::Anthropic}.with_detail("no model is selected"));
  auto text = std::make_shared<std::string>();
  text->reserve(128);
  // Building the body can throw, for example when memory runs out; the error is returned as a
  // failed stream instead of leaving this method.
  try {
    json::write_into(*text, request_body(request));
  } catch (const std::exception& e) {
    return ChatStream::failed(LlmError{.kind = ErrorKind::Config, .provider = ProviderKind::Anthropic}.with_detail(
        std::string("the request could not be written: ") + e.what()));
  }
  std::optional<std::string> beta;
  if (wants_fallback(server_fallback_, request.model)) beta = std::string(FALLBACK_BETA);
  // The model name goes along so that the dialect can report it when the reply names none.
  return spawn_stream(client_, AnthropicDialect(endpoint_, key_.secret(), std::move(text), request.model,
                                                std::move(beta)));
}

}  // namespace pelm::llm
