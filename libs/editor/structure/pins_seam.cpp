/*
 * Compares container sizes before and after a relayout and applies the resulting pin jobs with the
 * new index in place.
 */
#include "editor/structure/pins_seam.h"

namespace pelm::editor::structure {

bool pins_after_layout(session::Session& s, session::SceneIndex& index, bool previewing,
                       session::StateMap& touched) {
  if (index.nodes.empty()) return false;
  // May refer to `s.index` itself, so `pin_todo` has to read the earlier sizes before the swap
  // below.
  const session::SceneIndex& earlier = previewing && s.txn ? s.txn->base_index : s.index;
  const SizeBefore before = [&earlier](doc::Id id) -> std::optional<std::pair<double, double>> {
    const session::Node* n = earlier.node_of(id);
    if (!n) return std::nullopt;
    return std::pair{n->width, n->height};
  };
  const std::vector<PinJob> jobs = pin_todo(s, index, before);
  if (jobs.empty()) return false;
  // Swapping lends the new index to the session without a copy; the second swap returns both to
  // their owners.
  std::swap(s.index, index);
  const bool changed = apply_pin_todo(s, jobs, touched);
  std::swap(s.index, index);
  return changed;
}

}  // namespace pelm::editor::structure
