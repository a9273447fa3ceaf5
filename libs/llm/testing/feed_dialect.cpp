/*
 * Renders stream events and finished turns as plain text, one entry to a line, so a whole stream
 * can be compared as one string. Both describe functions visit a variant with a struct of
 * overloads, Line for events and PartLine for message parts, and share usage_text and use_text for
 * the common pieces.
 */
#include "llm/testing/feed_dialect.h"

#include <variant>

#include "json/write.h"

namespace pelm::llm::testing {
namespace {

// The numbers carry no labels, so their order is the format: input 10, output 5 and reasoning 2
// with no cache use give "10 5 0 0 2".
std::string usage_text(const Usage& u) {
  return std::to_string(u.input) + " " + std::to_string(u.output) + " " + std::to_string(u.cache_read) + " " +
         std::to_string(u.cache_write) + " " + std::to_string(u.reasoning);
}

std::string use_text(const ToolUse& u) {
  std::string s = u.id + " " + u.name + " " + json::write(u.input);
  if (u.invalid_input) s += " invalid " + *u.invalid_input;
  return s;
}

// std::visit needs an overload for each alternative, so a new event type without one here stops
// the build.
struct Line {
  std::string operator()(const event::Started& e) const { return "Started " + e.model; }
  std::string operator()(const event::Text& e) const { return "Text " + std::string(e.delta.view()); }
  std::string operator()(const event::Thinking& e) const { return "Thinking " + std::string(e.delta.view()); }
  std::string operator()(const event::ToolStart& e) const {
    return "ToolStart " + std::string(e.id.view()) + " " + std::string(e.name.view());
  }
  std::string operator()(const event::ToolInput& e) const {
    return "ToolInput " + std::string(e.id.view()) + " " + std::string(e.delta.view());
  }
  std::string operator()(const event::ToolUse& e) const { return "ToolUse " + use_text(e.use); }
  std::string operator()(const event::Fallback& e) const {
    // "-" stands for an absent name; a present but empty one prints as nothing.
    return "Fallback " + e.from.value_or("-") + " " + e.to.value_or("-");
  }
  std::string operator()(const event::Usage& e) const { return "Usage " + usage_text(e.usage); }
  std::string operator()(const event::Retrying&) const { return "Retrying"; }
  // Shows the stop reason alone; the turn's parts and usage need describe on the turn.
  std::string operator()(const event::Finished& e) const { return "Finished " + debug_text(e.turn.stop); }
};

struct PartLine {
  std::string operator()(const TextPart& p) const { return "text " + p.text; }
  // The image data is left out, as is a tool result's content below, so a difference there does
  // not show in the text.
  std::string operator()(const ImagePart& p) const { return "image " + p.media_type; }
  std::string operator()(const ToolUse& p) const { return "tool_use " + use_text(p); }
  std::string operator()(const ToolResult& p) const { return "tool_result " + p.tool_use_id; }
  std::string operator()(const ThinkingPart& p) const {
    return "thinking " + p.text + (p.signature ? " sig " + *p.signature : "");
  }
  std::string operator()(const RedactedThinking& p) const { return "redacted " + p.data; }
};

}  // namespace

std::string describe(const std::vector<StreamEvent>& events) {
  std::string out;
  for (const StreamEvent& e : events) out += std::visit(Line{}, e) + "\n";
  return out;
}

std::string describe(const Turn& turn) {
  std::string out = "model " + turn.model + "\n";
  for (const Part& p : turn.message.parts) out += std::visit(PartLine{}, p) + "\n";
  out += "stop " + debug_text(turn.stop) + "\nusage " + usage_text(turn.usage) + "\n";
  return out;
}

// Returns a copy of the first finished turn, or nothing when the stream never finished.
std::optional<Turn> finished_turn(const std::vector<StreamEvent>& events) {
  for (const StreamEvent& e : events)
    if (const auto* f = std::get_if<event::Finished>(&e)) return f->turn;
  return std::nullopt;
}

}  // namespace pelm::llm::testing
