// Helpers the canvas tools' files share (not part of the library's interface): updates with
// flags, matrix application, the board title and the element under a pointer, and the command a
// step built (kept in the session for checks).
#pragma once

#include <cmath>
#include <optional>

#include "doc/delta/matrix.h"
#include "editor/command/command.h"
#include "editor/session/session.h"
#include "geom/path/pt.h"

namespace pelm::editor::tool::internal {

inline session::Update flags(bool overlay, bool rows) {
  session::Update u;
  u.overlay = overlay;
  u.rows = rows;
  return u;
}

inline geom::Pt apply(const doc::delta::Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The node's local point of a page point, when its matrix can be inverted.
inline std::optional<geom::Pt> local_of(const session::Node& n, double x, double y) {
  if (!n.inverse) return std::nullopt;
  return apply(*n.inverse, x, y);
}

// ASCII white space, as shown names and board titles trim it.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The axis-aligned bounds of the finite corners of the node's world quad, or none.
std::optional<session::Rect> node_bounds(const session::Node& n);

inline bool in_box(const session::Node& n, geom::Pt q) {
  return q.x >= 0 && q.x <= n.width && q.y >= 0 && q.y <= n.height;
}

// The board whose title lies under the pointer.
std::optional<doc::Id> title_at(const session::Session& s, const session::Pointer& p);

// The element under the pointer as a click takes it: with command the front-most leaf (a
// top-level board hit on its own background counts as nothing), else the leaf resolved to the
// current scope. A scene-index node.
std::optional<uint64_t> target_under(const session::Session& s, const session::Pointer& p);

// The top-level board with children whose background the front-most leaf is.
std::optional<uint64_t> board_hit(const session::Session& s, const session::Pointer& p);

// Runs a command as one undo step; a refusal leaves its sentence in the notice.
session::Update execute_noting(session::Session& s, command::Command c);
// Previews a command in the open transaction; an error gives an empty update.
session::Update preview_quietly(session::Session& s, command::Command c);

// Selection changes: `after_select`, and the overlay and rows flags when `changed`.
session::Update selected(session::Session& s, bool changed);

}  // namespace pelm::editor::tool::internal
