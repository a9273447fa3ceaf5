/*
 * Renders a stop reason as its variant name, followed by the fields of `Refusal` and `Other`.
 * Optional fields appear as None or as a quoted Some(...), so an absent text differs from an empty
 * one.
 */
#include "llm/chat/stop_reason.h"

#include "llm/internal/text.h"

namespace pelm::llm {
namespace {

void append_option(std::string& out, const std::optional<std::string>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  internal::append_debug_quoted(out, *v);
  out += ')';
}

}  // namespace

std::string debug_text(const StopReason& s) {
  // Looked up by variant index, so the names must stay in the order of the `StopReason`
  // alternatives; reordering only one of them mislabels reasons.
  static constexpr const char* NAMES[] = {"EndTurn",       "ToolUse",
                                          "MaxTokens",     "StopSequence",
                                          "Refusal",       "ContentFilter",
                                          "ContextWindowExceeded", "PauseTurn",
                                          "Other"};
  std::string out = NAMES[s.index()];
  if (const auto* r = std::get_if<stop::Refusal>(&s)) {
    out += " { category: ";
    append_option(out, r->category);
    out += ", explanation: ";
    append_option(out, r->explanation);
    out += " }";
  } else if (const auto* o = std::get_if<stop::Other>(&s)) {
    out += " { reason: ";
    internal::append_debug_quoted(out, o->reason);
    out += " }";
  }
  return out;
}

}  // namespace pelm::llm
