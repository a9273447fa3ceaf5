#include "editor/structure/pins_seam.h"

#include "editor/command/pins.h"

namespace pelm::editor::structure {

std::vector<PinJob> pin_todo(const session::Session& s, const session::SceneIndex& index,
                             const SizeBefore& before) {
  std::vector<PinJob> out;
  for (const command::PinTodo& j : command::pin_todo(s, index, before))
    out.push_back(PinJob{j.old_w, j.old_h, j.node, j.id, j.new_w, j.new_h});
  return out;
}

bool apply_pin_todo(session::Session& s, const std::vector<PinJob>& jobs,
                    session::StateMap& touched) {
  std::vector<command::PinTodo> todo;
  todo.reserve(jobs.size());
  for (const PinJob& j : jobs)
    todo.push_back(command::PinTodo{j.old_width, j.old_height, j.node, j.id, j.width, j.height});
  return command::apply_pin_todo(s, todo, touched);
}

bool pins_after_layout(session::Session& s, session::SceneIndex& index, bool previewing,
                       session::StateMap& touched) {
  if (index.nodes.empty()) return false;
  const session::SceneIndex& earlier = previewing && s.txn ? s.txn->base_index : s.index;
  const SizeBefore before = [&earlier](doc::Id id) -> std::optional<std::pair<double, double>> {
    const session::Node* n = earlier.node_of(id);
    if (!n) return std::nullopt;
    return std::pair{n->width, n->height};
  };
  const std::vector<PinJob> jobs = pin_todo(s, index, before);
  if (jobs.empty()) return false;
  std::swap(s.index, index);
  const bool changed = apply_pin_todo(s, jobs, touched);
  std::swap(s.index, index);
  return changed;
}

}  // namespace pelm::editor::structure
