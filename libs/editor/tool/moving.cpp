// Move targets and the quick settle of a moving preview.
#include "editor/tool/moving.h"

#include <algorithm>

#include "editor/session/session.h"
#include "editor/structure/settle.h"

namespace pelm::editor::moving {

// Relies on the index keeping each subtree as one run of nodes, from the node up to its end
// (exclusive). Sorted positions then put ancestors before their descendants, and a single running
// end is enough to detect nesting.
session::EditorResult<std::vector<uint64_t>> transform_targets_of(const session::SceneIndex& index,
                                                                  std::span<const doc::Id> ids) {
  std::vector<uint64_t> nodes;
  nodes.reserve(ids.size());
  for (doc::Id id : ids) {
    const auto i = index.get(id);
    // One unknown id fails the whole call; no partial list of targets is returned.
    if (!i) return std::unexpected(session::EditorError{session::EditorError::NoElement{id}});
    nodes.push_back(*i);
  }
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::vector<uint64_t> out;
  uint64_t end = 0;
  for (uint64_t n : nodes) {
    if (n < end) continue;  // inside an earlier node's subtree
    // The end moves on for a locked node as well, so ids below it are skipped with it. If node 2
    // ends at 5, the ids at 2, 4 and 7 give 2 and 7, or just 7 when node 2 is locked.
    end = index.nodes[n].end;
    if (!index.nodes[n].locked) out.push_back(n);
  }
  return out;
}

std::vector<doc::delta::Delta> settle_moving(session::Session& s,
                                             const std::vector<uint64_t>& moved) {
  s.pin_pass = 2;  // a moving preview runs no pin pass
  if (s.settle_marks) s.settle_marks->clear();
  std::vector<uint64_t> refresh = moved;
  for (uint64_t i : moved)
    if (const auto p = s.index.nodes[i].parent) refresh.push_back(*p);
  // Both start empty and go through relayout_and_refresh; the later steps read the visited nodes
  // from refreshed and pass old on to the deltas.
  structure::OldPlacements old;
  session::Refreshed refreshed;
  structure::relayout_and_refresh(s, moved, old, refresh, refreshed);
  if (s.txn) {
    std::vector<uint64_t> masters;
    for (uint64_t i : refreshed.visited)
      if (s.index.nodes[i].comp.bits == session::Comp::MASTER) masters.push_back(i);
    std::ranges::sort(masters);
    masters.erase(std::unique(masters.begin(), masters.end()), masters.end());
    if (!masters.empty()) {
      session::StateMap states;
      std::vector<uint64_t> changed =
          structure::refresh_obb_of(s.document, s.index, s.layout,
                                    structure::Placements{&s.txn->layout_at_begin, nullptr},
                                    states, masters);
      // Merged before the deltas are built, so that they cover these masters too.
      if (!changed.empty()) refreshed.merge(s.index.refresh(s.document, s.layout, changed));
      // try_emplace keeps a state that an earlier step has saved. Overwriting it would replace the
      // state from before the gesture with one from the middle of it.
      for (auto& [id, state] : states) s.txn->base.try_emplace(id, std::move(state));
    }
  }
  const session::StateMap unchanged;
  std::vector<doc::delta::Delta> deltas = structure::scene::deltas_refreshed(
      s, s.index, refreshed, structure::Placements{&s.layout, &old}, s.layout, unchanged, nullptr);
  structure::settled(s, deltas, false, false);
  return deltas;
}

}  // namespace pelm::editor::moving
