// Why the model stopped, and its debug text (the variant name, with the fields of the two
// variants that have them): the agent's end-of-turn notice shows it for the reasons without a
// sentence of their own.
//
//   debug_text(StopReason{stop::MaxTokens{}})        // "MaxTokens"
//   debug_text(StopReason{stop::Other{"length"}})    // Other { reason: "length" }
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace pelm::llm {

namespace stop {
struct EndTurn {
  bool operator==(const EndTurn&) const = default;
};
struct ToolUse {
  bool operator==(const ToolUse&) const = default;
};
struct MaxTokens {
  bool operator==(const MaxTokens&) const = default;
};
struct StopSequence {
  bool operator==(const StopSequence&) const = default;
};
struct Refusal {
  std::optional<std::string> category;
  std::optional<std::string> explanation;
  bool operator==(const Refusal&) const = default;
};
struct ContentFilter {
  bool operator==(const ContentFilter&) const = default;
};
struct ContextWindowExceeded {
  bool operator==(const ContextWindowExceeded&) const = default;
};
struct PauseTurn {
  bool operator==(const PauseTurn&) const = default;
};
struct Other {
  std::string reason;
  bool operator==(const Other&) const = default;
};
}  // namespace stop

using StopReason = std::variant<stop::EndTurn, stop::ToolUse, stop::MaxTokens, stop::StopSequence, stop::Refusal,
                                stop::ContentFilter, stop::ContextWindowExceeded, stop::PauseTurn, stop::Other>;

// "EndTurn", …, "Refusal { category: Some(\"cyber\"), explanation: None }", "Other { reason: \"x\" }".
std::string debug_text(const StopReason& s);

}  // namespace pelm::llm
