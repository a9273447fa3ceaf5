/*
 * Derives what the host shows of a page from the session's index, selection and gesture. overlay()
 * brings much of it together: it gathers the inputs, taking the selection frame through the
 * frame() cache, hands them to the hooked builder or the plain one here, then adjusts the result
 * for text, node, pen, pencil and drag states. Hooks are optional; an unset one leaves its part
 * empty or falls back to a local function. frame() and layer_rows() are const yet fill caches
 * keyed on generation counters, so a change they must notice has to raise its counter.
 */
#include "editor/session/views.h"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "doc/delta/diff.h"
#include "editor/session/session.h"
#include "geom/pencil/pencil.h"

namespace pelm::editor::session {

std::string fmt_dim(double v) {
  if (!std::isfinite(v)) return "0";
  if (std::fabs(v) < 0.005) v = 0;
  // The largest double has 309 integer digits; two decimals, a sign and a point fit in 320.
  std::array<char, 330> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, 2);
  // Two fixed decimals guarantee a point, which stops the stripping before it reaches integer
  // zeros: 100.00 becomes "100." and then "100", while 12.50 stops at "12.5".
  std::string s(buf.data(), r.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Resizing and CornerRadius fall to the default, so the frame decoration stays up while they run.
bool busy(GestureKind k) {
  switch (k) {
    case GestureKind::Dragging:
    case GestureKind::BoxSelecting:
    case GestureKind::Drawing:
    case GestureKind::Pen:
    case GestureKind::Pencil:
    case GestureKind::NodeDragging:
      return true;
    default:
      return false;
  }
}

Overlay build_overlay(const OverlayInputs& in) {
  Overlay o;
  o.marquee = in.marquee;
  o.hide_mark = in.hide_mark;
  o.guides = in.guides;
  return o;
}

Frame Session::read_frame() const {
  Frame f;
  auto targets = hooks->transform_targets_of ? hooks->transform_targets_of(index, selection.ids)
                                             : transform_targets(index, selection.ids);
  // Counts the selected ids the index can resolve, not the targets, so one live selected element
  // counts as single even when it yields several targets.
  const auto held =
      std::ranges::count_if(selection.ids, [&](doc::Id id) { return index.get(id).has_value(); });
  if (targets && !targets->empty()) {
    f.bounds = SelectionBounds::of_nodes(index, *targets, held == 1);
    f.movable = true;
    return f;
  }
  // With nothing to transform, the bounds come from the inspected nodes and `movable` stays false.
  const std::vector<uint64_t> nodes = inspect();
  f.bounds = SelectionBounds::of_nodes(index, nodes, nodes.size() == 1);
  return f;
}

Frame Session::frame() const {
  // A hit needs the same ids in the same order; reordering the selection recomputes the frame.
  if (frame_cache && std::get<0>(*frame_cache) == index.generation &&
      std::get<1>(*frame_cache) == selection.ids)
    return std::get<2>(*frame_cache);
  Frame f = read_frame();
  frame_cache.emplace(index.generation, selection.ids, f);
  return f;
}

std::vector<LayerRow> Session::layer_rows() const {
  // Expanding or collapsing rows changes neither the page nor the selection, hence the separate
  // expansion counter. Without a hook the empty list is cached too.
  if (layer_rows_cache && std::get<0>(*layer_rows_cache) == edit_generation &&
      std::get<1>(*layer_rows_cache) == expansion_generation &&
      std::get<2>(*layer_rows_cache) == selection.ids)
    return std::get<3>(*layer_rows_cache);
  std::vector<LayerRow> rows =
      hooks->layer_rows ? hooks->layer_rows(*this) : std::vector<LayerRow>{};
  layer_rows_cache.emplace(edit_generation, expansion_generation, selection.ids, rows);
  return rows;
}

std::vector<doc::delta::Delta> Session::full_scene() const {
  std::vector<doc::delta::Delta> out = doc::delta::full_scene(document, layout);
  if (!text_element) return out;
  for (doc::delta::Delta& d : out)
    if (auto* up = d.get_if<doc::delta::Delta::Upsert>(); up && up->id == *text_element)
      if (auto* t = up->payload->kind.get_if<doc::ElementKind::Text>()) t->style->clamp = 0;
  return out;
}

std::optional<std::array<double, 4>> Session::content_bounds() const {
  // The box starts inside out, so the first finite corner sets all four sides. Corners spanning
  // (10, 20) to (40, 60) give {10, 20, 30, 40}.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  // Only top-level nodes are measured; a child reaching outside its root's quad adds nothing.
  for (uint64_t r : index.roots) {
    const Node& n = index.nodes[r];
    if (n.hidden) continue;
    const std::array<double, 8> q = n.quad();
    for (int k = 0; k < 4; ++k) {
      const double x = q[2 * k], y = q[2 * k + 1];
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  // Still inside out when no visible root had a finite corner. x and y are updated together, so
  // testing x is enough.
  if (!(x0 <= x1)) return std::nullopt;
  return std::array<double, 4>{x0, y0, x1 - x0, y1 - y0};
}

EditorResult<uint64_t> Session::node(doc::Id id) const {
  if (const auto i = index.get(id)) return *i;
  return std::unexpected(EditorError{EditorError::NoElement{id}});
}

bool Session::set_expanded(doc::Id id, bool on) {
  // insert and erase report whether the set really changed, so a repeated call leaves the
  // generation alone and the cached rows valid.
  const bool changed = on ? expanded.insert(id).second : expanded.erase(id) > 0;
  if (changed) ++expansion_generation;
  return changed;
}

bool Session::set_all_expanded(bool on) {
  bool changed = false;
  if (on) {
    for (const Node& n : index.nodes)
      if (!n.children.empty() && n.kind != Kind::Directive) changed |= expanded.insert(n.id).second;
  } else {
    // The whole set is emptied, including ids that have no node in the index.
    changed = !expanded.empty();
    expanded.clear();
  }
  if (changed) ++expansion_generation;
  return changed;
}

EditorResult<Update> Session::delete_key() {
  if (gesture.kind == GestureKind::Pen) {
    // The gesture is reset before the hook runs, so the hook owns the pen state and must store a
    // gesture again if drawing is to go on.
    Gesture pen = std::exchange(gesture, Gesture{});
    return hooks->pen_delete ? hooks->pen_delete(*this, std::move(pen)) : Update{};
  }
  if (node_edit) return hooks->delete_nodes ? hooks->delete_nodes(*this) : Update{};
  // During text editing the key changes nothing here, so the element holding the text is not
  // deleted along with its selection.
  if (!text_element) return hooks->delete_selection ? hooks->delete_selection(*this) : Update{};
  return Update{};
}

namespace {

PathOverlay pen_overlay(const geom::PenPreview& p) {
  PathOverlay o;
  o.path = p.path;
  for (size_t k = 0; k < p.nodes.size(); ++k)
    o.nodes.emplace_back(p.nodes[k].pos, k + 1 == p.nodes.size());
  // The pen closes on the first node, index 0, which exists only when the list is not empty.
  if (p.closing && !p.nodes.empty()) o.closing = 0;
  for (const geom::PenHandleLine& h : p.handles) o.handles.push_back({h.node, h.end});
  o.rubber_band = p.rubber_band;
  return o;
}

std::array<double, 4> box_of(const text::Rect& r) {
  return {r.x, r.y, r.w, r.h};
}

}  // namespace

TextEditOverlay text_edit_overlay(doc::Id id, const Matrix& world, const text::TextGeometry& geo,
                                  size_t anchor, size_t focus, bool upstream,
                                  std::optional<std::pair<size_t, size_t>> marked) {
  TextEditOverlay o{id, world, {}, anchor == focus, {}};
  if (o.caret) {
    const text::Caret c = geo.caret(focus, upstream);
    o.rects.push_back({c.x, c.top, 0, c.height});
  } else {
    // The focus may precede the anchor: anchor 7 and focus 3 ask for the range 3 to 7.
    for (const text::Rect& r : geo.selection_rects(std::min(anchor, focus), std::max(anchor, focus)))
      o.rects.push_back(box_of(r));
  }
  if (marked && marked->first != marked->second)
    for (const text::Rect& r : geo.selection_rects(std::min(marked->first, marked->second),
                                                   std::max(marked->first, marked->second)))
      o.marked.push_back(box_of(r));
  return o;
}

PathOverlay node_edit_overlay(geom::EditPath path, const Matrix& world,
                              std::span<const geom::NodeRef> selected) {
  // `path` is this function's own value, so transforming it in place leaves the caller's path
  // alone. Doing it first puts the positions and handle offsets read below in page coordinates.
  path.transform(world);
  PathOverlay o;
  o.path = path.to_path();
  std::vector<geom::NodeRef> chosen(selected.begin(), selected.end());
  // binary_search needs sorted input, and the selection may arrive in any order.
  std::ranges::sort(chosen);
  auto nonzero = [](geom::Pt h) { return h.x != 0 || h.y != 0; };
  for (size_t sp = 0; sp < path.subpaths.size(); ++sp) {
    const geom::EditSubpath& sub = path.subpaths[sp];
    for (size_t k = 0; k < sub.nodes.size(); ++k) {
      const geom::PathNode& n = sub.nodes[k];
      const bool on = std::ranges::binary_search(chosen, geom::NodeRef{sp, k});
      o.nodes.emplace_back(n.pos, on);
      if (!on) continue;
      // Handles are stored as offsets from their node, so the line ends at position plus offset.
      if (sub.has_in(k) && nonzero(n.handle_in)) o.handles.push_back({n.pos, n.pos + n.handle_in});
      if (sub.has_out(k) && nonzero(n.handle_out))
        o.handles.push_back({n.pos, n.pos + n.handle_out});
    }
  }
  return o;
}

// The drop indicator of a move drag: the moved flow children as ghosts shifted by the drag, and
// the target frame, slot and insertion line when the drag holds a drop target.
std::optional<DropOverlay> Session::drop_overlay() const {
  if (gesture.kind != GestureKind::Dragging || !gesture.drop_feedback) return std::nullopt;
  DropOverlay drop;
  const double dx = gesture.offset[0], dy = gesture.offset[1];
  for (doc::Id id : gesture.dragged) {
    const Node* n = index.node_of(id);
    // Moves leave flow children in place, so their quads lack the drag offset and need it added;
    // other dragged elements get no ghost.
    if (!n || !n->in_flow) continue;
    std::array<double, 8> q = n->quad();
    for (int c = 0; c < 4; ++c) {
      q[2 * c] += dx;
      q[2 * c + 1] += dy;
    }
    drop.ghosts.push_back(q);
  }
  const bool target = gesture.drop;
  // An index outside the node list yields no target quad, while the slot and line below are still
  // filled.
  if (target && gesture.drop_target && *gesture.drop_target < index.nodes.size())
    drop.target = index.nodes[*gesture.drop_target].quad();
  if (target) {
    drop.slot = gesture.drop_slot;
    if (const auto& m = gesture.insertion_marker)
      drop.line = std::array<geom::Pt, 2>{geom::Pt{(*m)[0], (*m)[1]}, geom::Pt{(*m)[2], (*m)[3]}};
  }
  if (drop.ghosts.empty() && !target) return std::nullopt;
  return drop;
}

Overlay Session::overlay(double zoom) const {
  const bool editing = text_element || node_edit;
  OverlayInputs in;
  in.frame = frame();
  in.selected = selection.ids;
  if (!editing) in.hovered = hovered;
  const GestureKind k = gesture.kind;
  if (k == GestureKind::Dragging || k == GestureKind::Resizing || k == GestureKind::Drawing)
    in.guides = gesture.guides;
  if ((k == GestureKind::BoxSelecting || k == GestureKind::NodeDragging) && gesture.box) {
    const auto& b = *gesture.box;
    // The gesture box is x, y, width, height: {10, 20, 30, 40} becomes the corners (10, 20) and
    // (40, 60).
    in.marquee = std::array<geom::Pt, 2>{geom::Pt{b[0], b[1]}, geom::Pt{b[0] + b[2], b[1] + b[3]}};
  }
  in.hide_mark = busy(k);
  Overlay o = hooks->build_overlay ? hooks->build_overlay(in, index) : build_overlay(in);
  // These edits follow the builder because they override what it produced: the frame stays in the
  // model but is neither drawn nor given handles.
  if (editing) {
    if (o.frame) {
      o.frame->state = FrameState::None;
      o.frame->show_handles = false;
    }
    o.size_label.reset();
  }
  if (text_element && index.get(*text_element) && hooks->text_edit_overlay)
    o.text_edit = hooks->text_edit_overlay(*this);
  if (node_edit && index.get(*node_edit) && hooks->node_edit_overlay)
    o.path = hooks->node_edit_overlay(*this);
  if (k == GestureKind::Pen) {
    // The pointer form of any_cast gives null when the tool state holds another type, and the path
    // is then left as it was.
    if (const auto* pen = std::any_cast<geom::PenBuilder>(&gesture.tool_state))
      o.path = pen_overlay(pen->preview());
  } else if (k == GestureKind::Pencil) {
    if (const auto* pencil = std::any_cast<geom::Pencil>(&gesture.tool_state)) {
      o.path = PathOverlay{};
      o.path->path = pencil->preview();
    }
  } else if (k == GestureKind::Dragging) {
    o.drop = drop_overlay();
  }
  if (hooks->corner_handles) o.corner_handles = hooks->corner_handles(*this, zoom);
  if (k == GestureKind::CornerRadius && std::isfinite(gesture.radius))
    o.radius_label =
        RadiusLabel{"Radius " + fmt_dim(gesture.radius), {gesture.label_at[0], gesture.label_at[1]}};
  if (hooks->measurement) o.measurement = hooks->measurement(*this);
  // Measuring takes precedence over the hover outline and size label, so it must run after the
  // builder has set them.
  if (o.measurement) {
    o.hover.reset();
    o.size_label.reset();
  }
  if (hooks->board_titles) o.board_titles = hooks->board_titles(*this, zoom);
  return o;
}

}  // namespace pelm::editor::session
