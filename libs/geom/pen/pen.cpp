/*
 * Builds one subpath from pointer and key events and hands it back as an editable path. A press
 * adds a node, picks up the last one or begins closing on the first; a drag shapes that node's
 * handles; the release returns to idle or, when closing, finishes. Continuing an existing path
 * edits a copy of one subpath, which finishing puts back in its slot. The preview only reads this
 * state, and after finishing, further events change nothing.
 */
#include "geom/pen/pen.h"

#include <cmath>
#include <numbers>
#include <utility>

#include "geom/internal/vec.h"

namespace pelm::geom {

namespace {

using internal::is_zero;

double usable_zoom(double zoom) {
  return zoom > 0 && std::isfinite(zoom) ? zoom : 1.0;
}

// Within r screen units: zoom · d ≤ r.
bool within(Pt a, Pt b, double r, double zoom) {
  // At zoom 2, points 4 apart are 8 screen units apart, so a radius of 8 still hits.
  return zoom * (a - b).len() <= r;
}

Path rubber_band(Pt from, Pt c1, Pt c2, Pt to) {
  Path out;
  out.move_to(from.x, from.y);
  if (c1 == from && c2 == to) {
    out.line_to(to.x, to.y);
  } else {
    out.cubic_to(c1.x, c1.y, c2.x, c2.y, to.x, to.y);
  }
  return out;
}

}  // namespace

Pt snap45(Pt v) {
  if (is_zero(v) || !v.is_finite()) return v;
  constexpr double step = std::numbers::pi / 4;
  // atan2 lies in [-π, π], so the step count is within [-4, 4].
  long k = std::lround(std::atan2(v.y, v.x) / step);
  double c = 0, s = 0;
  // Even steps are the axis directions. The tables hold exact zeros, which cos and sin of a
  // rounded π/2 would not give, so axis-aligned handles stay exactly aligned.
  if (k % 2 == 0) {
    static constexpr double cos_table[4] = {1, 0, -1, 0};
    static constexpr double sin_table[4] = {0, 1, 0, -1};
    // Adding 4 makes a negative remainder a valid index: k = -2 gives -1, then 3, the direction
    // (0, -1).
    size_t i = static_cast<size_t>(((k / 2) % 4 + 4) % 4);
    c = cos_table[i];
    s = sin_table[i];
  } else {
    double a = static_cast<double>(k) * step;
    c = std::cos(a);
    s = std::sin(a);
  }
  // The vector is projected onto the direction, not rotated, so its length can shrink: (3, 4)
  // snaps to about (3.5, 3.5).
  double p = v.x * c + v.y * s;
  return {p * c, p * s};
}

std::optional<PenBuilder> PenBuilder::continue_path(EditPath base_path, size_t index, bool at_start,
                                                    double hit_radius, double drag_threshold) {
  if (index >= base_path.subpaths.size()) return std::nullopt;
  const EditSubpath& chain = base_path.subpaths[index];
  if (chain.closed || chain.nodes.empty()) return std::nullopt;
  PenBuilder b;
  b.subpath = chain;
  // Reversing puts the chosen end last, so new nodes can always be appended at the back.
  if (at_start) b.subpath.reverse();
  b.base_nodes = chain.nodes.size();
  // `chain` refers into `base_path`, so its nodes are copied and counted before this move.
  b.base = std::move(base_path);
  b.base_index = index;
  b.reversed = at_start;
  b.hit_radius = hit_radius;
  b.drag_threshold = drag_threshold;
  return b;
}

PenStep PenBuilder::pointer_down(bool constrain_key, bool alt_key, double x, double y,
                                 double zoom) {
  Pt p{x, y};
  if (state == PenState::Finished || !p.is_finite()) return PenStep::Pending{};
  double z = usable_zoom(zoom);
  cursor = p;
  constrain = constrain_key;
  alt = alt_key;
  dragging = false;
  press = p;
  std::vector<PathNode>& nodes = subpath.nodes;
  // Closing is tested first, so it wins when both end nodes are in reach. With a single node, a
  // press on it falls through to the re-pull case.
  if (nodes.size() >= 2 && within(nodes.front().pos, p, hit_radius, z)) {
    state = PenState::Closing;
    broken = alt_key;
    repull = false;
  } else if (!nodes.empty() && within(nodes.back().pos, p, hit_radius, z)) {
    state = PenState::Placing;
    broken = true;
    repull = true;
  } else {
    PathNode fresh;
    fresh.pos = p;
    if (constrain_key && !nodes.empty()) {
      Pt snapped = nodes.back().pos + snap45(p - nodes.back().pos);
      if (snapped.is_finite()) fresh.pos = snapped;
    }
    nodes.push_back(std::move(fresh));
    held_in = {};
    state = PenState::Placing;
    broken = alt_key;
    repull = false;
  }
  return PenStep::Pending{};
}

PenStep PenBuilder::pointer_move(bool constrain_key, bool alt_key, double x, double y,
                                 double zoom) {
  Pt p{x, y};
  // A finished drawing takes no more events, and its cursor stays where it was.
  if (state == PenState::Finished || !p.is_finite()) return PenStep::Pending{};
  double z = usable_zoom(zoom);
  cursor = p;
  constrain = constrain_key;
  alt = alt_key;
  std::vector<PathNode>& nodes = subpath.nodes;
  switch (state) {
    case PenState::Idle:
      near_first = nodes.size() >= 2 && within(nodes.front().pos, p, hit_radius, z);
      break;
    case PenState::Placing:
    case PenState::Closing: {
      // `dragging` and `broken` stay set until the next press, even if the pointer comes back or
      // alt is released.
      if (z * (p - press).len() > drag_threshold) dragging = true;
      if (alt_key) broken = true;
      if (!dragging || nodes.empty()) break;
      PathNode& n = state == PenState::Placing ? nodes.back() : nodes.front();
      Pt h = p - n.pos;
      if (constrain_key) h = snap45(h);
      // A pointer near the largest doubles can overflow the difference; keep the handles.
      if (!h.is_finite()) break;
      if (state == PenState::Closing) {
        n.handle_in = h * -1;
        if (!broken) n.handle_out = h;
        n.kind = broken ? NodeType::Disconnected : NodeType::Mirrored;
      } else if (repull) {
        n.handle_out = h;
        n.kind = NodeType::Disconnected;
      } else if (broken) {
        n.handle_out = h;
        // Alt pressed mid-drag freezes the incoming handle: after dragging to (10, 0), then alt
        // and (0, 10), out is (0, 10) and in stays (-10, 0).
        n.handle_in = held_in;
        n.kind = NodeType::Disconnected;
      } else {
        n.handle_out = h;
        n.handle_in = h * -1;
        n.kind = NodeType::Mirrored;
        held_in = n.handle_in;
      }
      break;
    }
    case PenState::Finished:
      break;
  }
  return PenStep::Pending{};
}

PenStep PenBuilder::pointer_up(bool constrain_key, bool alt_key, double x, double y, double zoom) {
  if (!Pt{x, y}.is_finite()) return PenStep::Pending{};
  // The release counts as a last move, so its position and modifier keys still shape the handles.
  PenStep moved = pointer_move(constrain_key, alt_key, x, y, zoom);
  if (state == PenState::Placing) {
    state = PenState::Idle;
    // The flag dates from before this press and would otherwise make the preview show closing
    // until the next move.
    near_first = false;
    return PenStep::Pending{};
  }
  if (state == PenState::Closing) {
    subpath.closed = true;
    return finish();
  }
  return moved;
}

PenStep PenBuilder::key(PenKey k) {
  if (state == PenState::Finished) return PenStep::Discarded{};
  if (k != PenKey::Delete) return finish();
  // A closing or re-pulling press added no node, so Delete then ends the gesture without removing
  // one. Nodes of the continued subpath are kept by the count test below.
  bool may_drop = state == PenState::Idle || (state == PenState::Placing && !repull);
  if (may_drop && subpath.nodes.size() > base_nodes) {
    subpath.nodes.pop_back();
    // This handle shaped the curve to the removed node; clearing it lets the next segment leave
    // straight.
    if (!subpath.nodes.empty()) subpath.nodes.back().handle_out = {};
  }
  state = PenState::Idle;
  return PenStep::Pending{};
}

PenStep PenBuilder::finish() {
  state = PenState::Finished;
  EditSubpath drawn = std::exchange(subpath, EditSubpath{});
  std::optional<EditPath> continued = std::exchange(base, std::nullopt);
  // A continued subpath of 3 nodes that still has 3 and is open gives no result; closing it does.
  bool has_result = drawn.nodes.size() >= 2 && (drawn.nodes.size() != base_nodes || drawn.closed);
  if (!has_result) return PenStep::Discarded{};
  if (reversed && !drawn.closed) drawn.reverse();
  drawn.normalize();
  bool closed = drawn.closed;
  if (!continued) {
    EditPath path;
    path.subpaths.push_back(std::move(drawn));
    return PenStep::Done{PenOutput{std::move(path), 0, false, closed}};
  }
  continued->subpaths[base_index] = std::move(drawn);
  return PenStep::Done{PenOutput{std::move(*continued), base_index, true, closed}};
}

PenPreview PenBuilder::preview() const {
  PenPreview out;
  if (state == PenState::Finished) return out;
  const std::vector<PathNode>& nodes = subpath.nodes;
  size_t n = nodes.size();
  if (subpath.closed) {
    EditSubpath open = subpath;
    open.closed = false;
    open.push_into(out.path);
  } else {
    subpath.push_into(out.path);
  }
  for (size_t i = 0; i < n; ++i) {
    uint8_t role = i == 0 ? 0 : i + 1 == n ? 2 : 1;
    out.nodes.push_back(PenNodeMark{nodes[i].pos, nodes[i].kind, role});
  }
  auto show = [&](const PathNode& node, Pt handle) {
    if (!is_zero(handle)) out.handles.push_back(PenHandleLine{node.pos, node.pos + handle});
  };
  // Handles are shown only around the newest segment: both of the last node's and the outgoing one
  // before it.
  if (n >= 1) {
    if (n >= 2) show(nodes[n - 1], nodes[n - 1].handle_in);
    show(nodes[n - 1], nodes[n - 1].handle_out);
    if (n >= 2) show(nodes[n - 2], nodes[n - 2].handle_out);
  }
  out.closing = state == PenState::Closing || (state == PenState::Idle && near_first);
  bool band_state = state == PenState::Idle || state == PenState::Closing;
  // While placing, the pointer is pulling a handle, not choosing the next node, so no band is
  // drawn.
  if (cursor && n >= 1 && band_state) {
    const PathNode& last = nodes.back();
    Pt c1 = last.pos + last.handle_out;
    if (out.closing) {
      const PathNode& first = nodes.front();
      out.rubber_band = rubber_band(last.pos, c1, first.pos + first.handle_in, first.pos);
    } else {
      Pt end = constrain ? last.pos + snap45(*cursor - last.pos) : *cursor;
      out.rubber_band = rubber_band(last.pos, c1, end, end);
    }
  }
  return out;
}

}  // namespace pelm::geom
