/*
 * Builds the answer in two forms at once: parts for the final message and a queue of events for
 * the consumer. Text and thinking deltas grow the last part while its kind matches and no boundary
 * is pending; signatures attach to the last thinking part, and tool calls and redacted data arrive
 * whole. Calls that add content also add to a running byte total, which a fallback recomputes
 * after dropping parts. `finish` moves the parts into a `Turn` and queues it, so the events must
 * be taken once more afterwards.
 */
#include "llm/chat/turn_builder.h"

#include <algorithm>
#include <utility>

#include "json/read.h"

namespace pelm::llm {
namespace {

// Roughly the length of the compact JSON text of `v`, walked without recursion.
size_t json_weight(const json::Value& v) {
  size_t total = 0;
  std::vector<const json::Value*> work{&v};
  while (!work.empty()) {
    const json::Value* x = work.back();
    work.pop_back();
    if (x->is_object()) {
      total += 2;
      for (const auto& [k, item] : x->items()) {
        // Example: {"a":1} weighs 2 for the object, 1 + 4 for the key and 8 for the number, 15 in
        // all.
        total += k.size() + 4;
        work.push_back(&item);
      }
    } else if (x->is_array()) {
      total += 2;
      for (const auto& item : *x) {
        total += 1;
        work.push_back(&item);
      }
    } else if (x->is_string()) {
      total += x->get_ref<const std::string&>().size() + 2;
    } else {
      // Numbers, booleans and null count a flat 8, whatever their printed length.
      total += 8;
    }
  }
  return total;
}

// Visitor with one overload per kind of part. A tool result applies it again to its own content,
// and `tool_use` calls it directly, so running totals and `recount` agree on a part's size.
struct PartWeight {
  size_t operator()(const TextPart& p) const { return p.text.size(); }
  size_t operator()(const ImagePart& p) const { return p.media_type.size() + p.data.size(); }
  size_t operator()(const ToolUse& u) const {
    return u.id.size() + u.name.size() + (u.invalid_input ? u.invalid_input->size() : 0) + json_weight(u.input);
  }
  size_t operator()(const ToolResult& r) const {
    size_t n = r.tool_use_id.size();
    for (const ResultPart& p : r.content) n += std::visit([](const auto& q) { return PartWeight{}(q); }, p);
    return n;
  }
  size_t operator()(const ThinkingPart& t) const { return t.text.size() + (t.signature ? t.signature->size() : 0); }
  size_t operator()(const RedactedThinking& r) const { return r.data.size(); }
};

// A count is taken only from a member that is an integer not below zero.
std::optional<uint64_t> count_of(const json::Value* obj, std::string_view key) {
  if (!obj) return std::nullopt;
  const json::Value* v = json::get(*obj, key);
  if (!v) return std::nullopt;
  // Tested before the signed branch so that counts above the int64_t maximum are not read through
  // a signed type.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer() && v->get<int64_t>() >= 0) return uint64_t(v->get<int64_t>());
  return std::nullopt;
}

void read_anthropic(const json::Value& u, Usage& c) {
  // Members that are absent or unusable leave the earlier count alone, so a later object may carry
  // only some of them. Values replace the old count; they are not added to it.
  if (auto n = count_of(&u, "input_tokens")) c.input = *n;
  if (auto n = count_of(&u, "output_tokens")) c.output = *n;
  if (auto n = count_of(&u, "cache_read_input_tokens")) c.cache_read = *n;
  if (auto n = count_of(&u, "cache_creation_input_tokens")) c.cache_write = *n;
}

void read_openai(const json::Value& u, Usage& c) {
  const uint64_t cached = count_of(json::get_object(u, "prompt_tokens_details"), "cached_tokens").value_or(0);
  if (auto prompt = count_of(&u, "prompt_tokens")) {
    // The prompt count includes the cached tokens, so they are taken out: 100 prompt tokens with
    // 30 cached give input 70 and cache_read 30. A cached count above the prompt gives 0 rather
    // than wrapping round.
    c.input = *prompt > cached ? *prompt - cached : 0;
    c.cache_read = cached;
  }
  if (auto n = count_of(&u, "completion_tokens")) c.output = *n;
  if (auto n = count_of(json::get_object(u, "completion_tokens_details"), "reasoning_tokens")) c.reasoning = *n;
}

}  // namespace

size_t part_bytes(const Part& p) { return std::visit(PartWeight{}, p); }

void TurnBuilder::started(std::string_view model) {
  if (model_seen_ && model == model_) return;
  model_seen_ = true;
  // Swaps the old name's bytes for the new one's; `min` keeps the unsigned subtraction from
  // wrapping.
  held_bytes_ = held_bytes_ - std::min(held_bytes_, model_.size()) + model.size();
  model_.assign(model);
  events_.emplace_back(event::Started{model_});
}

void TurnBuilder::text(std::string_view delta) {
  if (delta.empty()) return;
  has_output_ = true;
  TextPart* last = parts_.empty() ? nullptr : std::get_if<TextPart>(&parts_.back());
  if (last && !boundary_pending_) {
    last->text.append(delta);
  } else {
    parts_.emplace_back(TextPart{std::string(delta)});
    boundary_pending_ = false;
  }
  held_bytes_ += delta.size();
  events_.emplace_back(event::Text{shared(delta)});
}

void TurnBuilder::thinking(std::string_view delta) {
  ThinkingPart* last = parts_.empty() ? nullptr : std::get_if<ThinkingPart>(&parts_.back());
  if (last && !boundary_pending_) {
    last->text.append(delta);
  } else {
    parts_.emplace_back(ThinkingPart{std::string(delta), std::nullopt});
    boundary_pending_ = false;
  }
  // Returns only after the part exists, so an empty delta can open a part for a later signature
  // without queueing an event or setting `has_output_`.
  if (delta.empty()) return;
  held_bytes_ += delta.size();
  has_output_ = true;
  events_.emplace_back(event::Thinking{shared(delta)});
}

void TurnBuilder::begin_thinking(std::string_view text, std::optional<std::string> signature) {
  if (signature) held_bytes_ += signature->size();
  parts_.emplace_back(ThinkingPart{std::string(), std::move(signature)});
  // Cleared so that `thinking` appends to the part just opened; a boundary still pending would put
  // the text in a second part without the signature.
  boundary_pending_ = false;
  thinking(text);
}

void TurnBuilder::thinking_signature(std::string_view text) {
  ThinkingPart* last = parts_.empty() ? nullptr : std::get_if<ThinkingPart>(&parts_.back());
  if (!last) return;
  if (last->signature) last->signature->append(text);
  else last->signature = std::string(text);
  held_bytes_ += text.size();
}

void TurnBuilder::redacted_thinking(std::string data) {
  held_bytes_ += data.size();
  parts_.emplace_back(RedactedThinking{std::move(data)});
  boundary_pending_ = true;
}

void TurnBuilder::boundary() { boundary_pending_ = true; }

SharedText TurnBuilder::tool_id(std::string_view id) {
  // Successive fragments of one call repeat the same id, so the last copy is reused instead of
  // filling the arena with duplicates.
  if (last_tool_id_.view() != id) last_tool_id_ = shared(id);
  return last_tool_id_;
}

void TurnBuilder::tool_start(std::string_view id, std::string_view name) {
  has_output_ = true;
  events_.emplace_back(event::ToolStart{tool_id(id), shared(name)});
}

void TurnBuilder::tool_input(std::string_view id, std::string_view delta) {
  if (delta.empty()) return;
  events_.emplace_back(event::ToolInput{tool_id(id), shared(delta)});
}

void TurnBuilder::tool_use(ToolUse use) {
  has_output_ = true;
  // The weight and the event's copy are both taken before `use` is moved into the parts.
  held_bytes_ += PartWeight{}(use);
  events_.emplace_back(event::ToolUse{use});
  parts_.emplace_back(std::move(use));
  boundary_pending_ = true;
}

void TurnBuilder::stop(StopReason reason) { stop_reason_ = std::move(reason); }

void TurnBuilder::fallback(std::optional<std::string> from, std::optional<std::string> to) {
  // Text already streamed stays in the message; thinking, redacted data and tool calls go.
  std::erase_if(parts_, [](const Part& p) {
    return !std::holds_alternative<TextPart>(p) && !std::holds_alternative<ImagePart>(p);
  });
  // Dropping parts can leave a text part last, and the new model's text must not be appended to
  // it.
  boundary_pending_ = true;
  if (to) model_ = *to;
  // Needed after the erase and the model change, as neither adjusts the total itself.
  recount();
  events_.emplace_back(event::Fallback{std::move(from), std::move(to)});
}

void TurnBuilder::recount() {
  held_bytes_ = model_.size();
  for (const Part& p : parts_) held_bytes_ += part_bytes(p);
}

void TurnBuilder::usage(const json::Value& usage, UsageReader reader) {
  if (!usage.is_object()) return;
  const Usage before = counts_;
  if (reader == UsageReader::Anthropic) read_anthropic(usage, counts_);
  else read_openai(usage, counts_);
  if (counts_ != before) events_.emplace_back(event::Usage{counts_});
}

void TurnBuilder::finish() {
  if (finished_) return;
  finished_ = true;
  std::vector<Part> parts = std::exchange(parts_, {});
  std::erase_if(parts, [](const Part& p) {
    const auto* t = std::get_if<TextPart>(&p);
    return t && t->text.empty();
  });
  // Without a reason from `stop`, a turn holding a tool call ends as ToolUse and any other as
  // EndTurn. A reason that was given wins, even when there are tool calls.
  const bool any_tool = std::ranges::any_of(parts, [](const Part& p) { return std::holds_alternative<ToolUse>(p); });
  StopReason stop = any_tool ? StopReason(stop::ToolUse{}) : StopReason(stop::EndTurn{});
  if (stop_reason_) stop = *std::exchange(stop_reason_, std::nullopt);
  Turn turn{.model = std::exchange(model_, {}),
            .message = Message{.role = Role::Assistant, .parts = std::move(parts)},
            .stop = std::move(stop),
            .usage = counts_};
  events_.emplace_back(event::Finished{std::move(turn)});
}

void TurnBuilder::take_events(std::vector<StreamEvent>& into) {
  // An empty target takes over the whole queue by swap, with no move per event; otherwise events
  // go after those already there.
  if (into.empty()) {
    into.swap(events_);
  } else {
    for (StreamEvent& e : events_) into.push_back(std::move(e));
  }
  // After the loop the queue still holds moved-from events, which must not be delivered again.
  events_.clear();
}

}  // namespace pelm::llm
