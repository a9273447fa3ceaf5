/*
 * Rebuilds the deltas that lead from a remembered page to the new one and compares them in order
 * with those sent. `delta_check_of` seeds that memory and `check_settled` replaces it after each
 * comparison, so a skipped settle would make the next diff start too early.
 */
#include "editor/structure/delta_check.h"

#include <optional>
#include <string>

#include "doc/delta/diff.h"

namespace pelm::editor::structure {

using doc::delta::Delta;

session::DeltaCheck delta_check_of(const session::Session& s) {
  return session::DeltaCheck{s.document, s.layout, std::nullopt};
}

void check_settled(session::DeltaCheck& check, const doc::Document& doc,
                   const doc::layout::Layout& layout, std::span<const Delta> sent) {
  if (!check.first_error) {
    const bool full = !sent.empty() && sent.front().get_if<Delta::Clear>();
    const std::vector<Delta> expected =
        full ? doc::delta::full_scene(doc, layout)
             : doc::delta::diff(check.previous_document, check.previous_layout, doc, layout);
    const size_t shorter = std::min(sent.size(), expected.size());
    size_t i = 0;
    while (i < shorter && sent[i] == expected[i]) ++i;
    // With 3 sent, 4 expected and the first 3 equal, `i` stops at 3 and the sent side of the text
    // is an empty optional.
    if (i < shorter || sent.size() != expected.size()) {
      const auto at = [i](auto list) {
        return i < list.size() ? std::optional<Delta>(list[i]) : std::nullopt;
      };
      check.first_error = std::to_string(sent.size()) + " sent, " +
                          std::to_string(expected.size()) + " expected; first difference at " +
                          std::to_string(i) + ": " + doc::debug_text(at(sent)) + ", " +
                          doc::debug_text(at(std::span<const Delta>(expected))) + " expected";
    }
  }
  // Also runs once an error is held, so the memory keeps up with the page.
  check.previous_document = doc;
  check.previous_layout = layout;
}

}  // namespace pelm::editor::structure
