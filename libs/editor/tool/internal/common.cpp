/*
 * Answers what lies under a pointer and runs commands on behalf of the canvas tools. The pointer
 * queries start from the front-most leaf in the session's scene index and then filter or resolve
 * it. The command helpers record the command in the session first and then execute or preview it,
 * handing back the update for the caller.
 */
#include "editor/tool/internal/common.h"

#include "editor/command/execute.h"
#include "editor/tool/boards.h"
#include "editor/tool/hit.h"
#include "editor/tool/space.h"

namespace pelm::editor::tool::internal {

std::optional<doc::Id> title_at(const session::Session& s, const session::Pointer& p) {
  return boards::at_session(s, p.x, p.y, p.zoom);
}

std::optional<uint64_t> target_under(const session::Session& s, const session::Pointer& p) {
  const auto leaf = hit::leaf_at(s.index, s.document, p.x, p.y, p.zoom);
  if (!leaf) return std::nullopt;
  if (p.command) return hit::is_board(s.index, *leaf) ? std::nullopt : leaf;
  // Built anew on each call, so the answer follows the current entered element and selection.
  const hit::Scope scope(s.index, s.entered, s.selection.ids);
  return hit::resolve(s.index, scope, *leaf);
}

std::optional<uint64_t> board_hit(const session::Session& s, const session::Pointer& p) {
  const auto leaf = hit::leaf_at(s.index, s.document, p.x, p.y, p.zoom);
  if (leaf && hit::is_board(s.index, *leaf)) return leaf;
  return std::nullopt;
}

std::optional<session::Rect> node_bounds(const session::Node& n) {
  const std::array<double, 8> q = n.quad();
  space::Bounds b;
  // The quad holds x, y pairs: corner 3 is q[6] and q[7].
  for (int k = 0; k < 4; ++k) b.add({q[2 * k], q[2 * k + 1]});
  if (const auto r = b.rect()) return session::Rect{r->x, r->y, r->w, r->h};
  return std::nullopt;
}

session::Update execute_noting(session::Session& s, command::Command c) {
  // Copied before the move below, so the step is recorded even when the command is refused.
  s.last_step = c;
  auto r = s.execute(command::wrap(std::move(c)));
  if (!r) {
    s.notice = r.error().message();
    return {};
  }
  return std::move(*r);
}

session::Update preview_quietly(session::Session& s, command::Command c) {
  s.last_step = c;
  // With no open transaction the command is still recorded, but nothing is previewed.
  if (!s.txn) return {};
  auto r = s.preview(command::wrap(std::move(c)));
  return r ? std::move(*r) : session::Update{};
}

session::Update selected(session::Session& s, bool changed) {
  if (!changed) return {};
  s.after_select();
  return flags(true, true);
}

}  // namespace pelm::editor::tool::internal
