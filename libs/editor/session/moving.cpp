// The moving preview: once a plain move has previewed without structural steps, later moves of
// the same elements set their positions directly from the page at `begin` and settle only the
// touched nodes, instead of undoing the previous preview and running the command again.
#include <algorithm>
#include <cmath>

#include "editor/internal/round.h"
#include "editor/session/internal/driver.h"

namespace pelm::editor::session {

namespace {

// `node` is a position in the index taken at `begin` and means nothing in the current one; the
// live element is reached through `id`.
struct Target {
  uint64_t node = 0;
  doc::Id id;
  double dx = 0;  // in the parent's coordinates
  double dy = 0;
};

// Page-wide conditions for the short road. Ids must be unique because the preview finds, saves and
// restores elements by id alone.
bool plain_page(const Session& s) {
  return s.incremental_settle && !s.full_settle_next && !s.text_element && !s.node_edit &&
         s.index.duplicates.empty() && s.index.pinned_count == 0 && s.index.component_count == 0 &&
         s.layout.resumable();
}

// The targets of the move, or none when the move must take the full road.
std::optional<std::vector<Target>> targets_of(const Session& s, const Command& cmd) {
  // Boxes and inverses come from the index at `begin`, so each preview measures from the start and
  // never from the preview before it.
  const SceneIndex& base = s.txn->base_index;
  auto nodes = s.hooks->transform_targets_of ? s.hooks->transform_targets_of(base, cmd.move_ids)
                                             : transform_targets(base, cmd.move_ids);
  if (!nodes) return std::nullopt;
  std::vector<Target> out;
  for (uint64_t i : *nodes) {
    const Node& n = base.nodes[i];
    // Skipped, not refused: the other elements still move. If nothing is left, the list is empty,
    // which differs from none and does not send the move down the full road.
    if (n.in_flow) continue;
    std::optional<Matrix> inv = doc::delta::IDENTITY;
    if (n.parent) {
      const Node& p = base.nodes[*n.parent];
      if (p.kind == Kind::Group || p.kind == Kind::Mask || p.kind == Kind::Boolean)
        return std::nullopt;
      inv = p.inverse;
    }
    if (!inv) continue;
    const Matrix& m = *inv;
    // A displacement has no origin, so only the linear part of the inverse applies. Under a parent
    // scaled by 2 the factors are 0.5, and a move of (10, 0) becomes (5, 0).
    out.push_back({i, n.id, m[0] * cmd.dx + m[2] * cmd.dy, m[1] * cmd.dx + m[3] * cmd.dy});
  }
  return out;
}

// Works out one axis. A zero displacement keeps the stored coordinate in whatever form it has, or
// gives 0 when there was no position. Otherwise the box edge at `begin` is the base: with box 10,
// previews of 5 and then 7 give 15 and then 17, not 22.
doc::Coord moved(const std::optional<doc::Position>& base, bool x, double box, double d) {
  if (d == 0) {
    if (!base) return doc::Coord::Value{0.0};
    return x ? base->x : base->y;
  }
  return doc::Coord::Value{internal::round4(box + d)};
}

// Two coordinates that are not plain values count as equal. That holds for the caller because
// `moved` returns such a coordinate only by copying the base one.
bool same_coord(const doc::Coord& a, const doc::Coord& b) {
  const auto* va = a.get_if<doc::Coord::Value>();
  const auto* vb = b.get_if<doc::Coord::Value>();
  if (!va || !vb) return !va && !vb;
  return va->value == vb->value;
}

}  // namespace

// Sorting and removing repeats puts an ancestor before its descendants, so one pass can drop nodes
// inside a kept subtree and nothing is moved twice. Nodes 2, 5 and 9, with node 2 ending at 7,
// give 2 and 9. One unknown id fails the whole call.
EditorResult<std::vector<uint64_t>> transform_targets(const SceneIndex& index,
                                                      const std::vector<doc::Id>& ids) {
  std::vector<uint64_t> nodes;
  nodes.reserve(ids.size());
  for (doc::Id id : ids) {
    const auto i = index.get(id);
    if (!i) return std::unexpected(EditorError{EditorError::NoElement{id}});
    nodes.push_back(*i);
  }
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  std::vector<uint64_t> out;
  uint64_t end = 0;
  for (uint64_t n : nodes) {
    if (!out.empty() && n < end) continue;  // inside the previous kept node's subtree
    out.push_back(n);
    end = index.nodes[n].end;
  }
  return out;
}

// An empty optional means the shortcut does not apply. Those returns all come before the first
// write, so the caller can still take the full road from an unchanged preview.
std::optional<EditorResult<Update>> moving_preview(Session& s, const Command& cmd) {
  if (!std::isfinite(cmd.dx) || !std::isfinite(cmd.dy) || !plain_page(s) || !s.hooks->settle_moving)
    return std::nullopt;
  Txn& t = *s.txn;
  if (!t.steps.empty() || !t.hug_ids.empty() || !t.move_memo || *t.move_memo != cmd.move_ids)
    return std::nullopt;
  const std::optional<std::vector<Target>> targets = targets_of(s, cmd);
  if (!targets) return std::nullopt;

  std::vector<uint64_t> touched;
  // Settling gets positions in the current index, so ids are looked up there and not in the base
  // index.
  auto touch = [&](doc::Id id) {
    if (const auto i = s.index.get(id)) touched.push_back(*i);
  };
  // Elements no longer moved go back to their state at `begin`.
  IdSet moving_ids;
  for (const Target& tg : *targets) moving_ids.insert(tg.id);
  for (auto it = t.base.begin(); it != t.base.end();) {
    doc::Element* el = moving_ids.contains(it->first) ? nullptr : s.live(it->first);
    if (!el || !it->second) {
      ++it;
      continue;
    }
    // The entry goes once its element is restored, so `t.base` keeps listing just what the preview
    // has changed.
    swap_in(*el, *it->second);
    touch(it->first);
    it = t.base.erase(it);
  }
  for (const Target& tg : *targets) {
    doc::Element* el = s.live(tg.id);
    if (!el) continue;
    const auto held = t.base.find(tg.id);
    // This refers into the held state or the live element, so `same` has to be worked out before
    // either is written.
    const std::optional<doc::Position>& from =
        held != t.base.end() && held->second ? held->second->position : el->position;
    const LocalBox& box = t.base_index.nodes[tg.node].local_box;
    const doc::Position to{moved(from, true, box.x, tg.dx), moved(from, false, box.y, tg.dy)};
    const bool same = from && same_coord(from->x, to.x) && same_coord(from->y, to.y);
    if (held == t.base.end()) {
      if (same) continue;
      // The state is saved before the edit; the other way round, the moved position would be taken
      // for the one at `begin`.
      t.base.emplace(tg.id, boxed(*el));
      el->edit([&](doc::Element& e) { e.position = to; });
    } else if (same) {
      // Back at the starting place: the saved state returns and the entry is dropped, so the
      // element no longer counts as changed.
      swap_in(*el, *held->second);
      t.base.erase(held);
    } else {
      el->position = to;
      // The value from `begin` is put back even when it is empty; the test avoids asking for
      // writable rare data when both sides have none.
      if (el->rare->obb || held->second->rare->obb) el->rare.mut().obb = held->second->rare->obb;
    }
    touch(tg.id);
  }
  ++s.preview_generation;
  std::ranges::sort(touched);
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  Update u;
  u.deltas = s.hooks->settle_moving(s, touched);
  u.inspector = !t.base.empty() || !u.deltas.empty();
  u.overlay = true;
  return u;
}

}  // namespace pelm::editor::session
