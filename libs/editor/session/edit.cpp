/*
 * Finds the deepest level of a forest with an explicit stack, so deep nesting takes heap memory
 * instead of call frames.
 */
#include "editor/session/edit.h"

#include <algorithm>
#include <vector>

namespace pelm::editor::session {

EditorResult<void> check_depth(uint64_t start, std::span<const doc::Element> roots) {
  std::vector<std::pair<const doc::Element*, uint64_t>> stack;
  for (const doc::Element& r : roots) stack.emplace_back(&r, start + 1);
  // With no roots this stays 0, so the check passes whatever start is.
  uint64_t deepest = 0;
  while (!stack.empty()) {
    auto [e, depth] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, depth);
    for (const doc::Element& c : e->children) stack.emplace_back(&c, depth + 1);
  }
  if (deepest > MAX_DEPTH)
    return std::unexpected(EditorError(EditorError::TooDeep{deepest, MAX_DEPTH}));
  return {};
}

}  // namespace pelm::editor::session
