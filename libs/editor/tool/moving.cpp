// Move targets and the quick settle of a moving preview.
#include "editor/tool/moving.h"

#include <algorithm>

namespace pelm::editor::moving {

session::EditorResult<std::vector<uint64_t>> transform_targets_of(const session::SceneIndex& index,
                                                                  std::span<const doc::Id> ids) {
  std::vector<uint64_t> nodes;
  nodes.reserve(ids.size());
  for (doc::Id id : ids) {
    const auto i = index.get(id);
    if (!i) return std::unexpected(session::EditorError{session::EditorError::NoElement{id}});
    nodes.push_back(*i);
  }
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::vector<uint64_t> out;
  uint64_t end = 0;
  for (uint64_t n : nodes) {
    if (n < end) continue;  // inside an earlier node's subtree
    end = index.nodes[n].end;
    if (!index.nodes[n].locked) out.push_back(n);
  }
  return out;
}

}  // namespace pelm::editor::moving
