// Distance lines between two boxes and the session's measurement.
#include "editor/tool/measure.h"

#include <algorithm>
#include <cmath>

#include "editor/session/session.h"
#include "editor/tool/internal/common.h"
#include "editor/tool/overlay.h"
#include "editor/tool/tools.h"

namespace pelm::editor::measure {
namespace {

using geom::Pt;

// The shortest length that still gets a line. Extension lines are held to the same limit, so edges
// that touch (a gap of 0) leave no mark.
constexpr double SHORTEST = 0.005;

// One axis of the measurement, written for the horizontal case: `along` picks the measured
// coordinate, `pt` turns (along, across) into a point.
struct AxisView {
  // a and c belong to the subject, b and d to the reference. measure fills these by position, so
  // swapping a pair there still compiles but reverses the roles.
  double a0, a1, b0, b1;  // the two boxes along the axis
  double c0, c1, d0, d1;  // and across it
  bool horizontal;
  Pt pt(double along, double across) const {
    return horizontal ? Pt{along, across} : Pt{across, along};
  }
};

// Drops a length that is too short or not finite without reporting it; apart finds out by
// comparing the line count before and after.
void add_line(session::MeasureLines& out, const AxisView& v, double from, double to,
              double across) {
  const double len = std::fabs(to - from);
  // The finite check has to stand on its own: NaN < SHORTEST is false, so the length limit alone
  // would let NaN through to the label.
  if (!std::isfinite(len) || len < SHORTEST) return;
  out.lines.push_back({v.pt(from, across), v.pt(to, across), session::fmt_dim(len)});
}

// Apart: a line from the subject's edge `from` to the reference's edge `to`.
void apart(session::MeasureLines& out, const AxisView& v, double from, double to) {
  // e to f is the stretch that both boxes cover across the axis. For 0 to 20 against 10 to 40 it
  // is 10 to 20, and the line runs at 15. Boxes that just meet across (e == f) still count as
  // overlapping.
  const double e = std::max(v.c0, v.d0), f = std::min(v.c1, v.d1);
  if (e <= f) {
    add_line(out, v, from, to, (e + f) / 2);
    return;
  }
  const double c = (v.c0 + v.c1) / 2;
  // When add_line drops the line, the count stays the same and the extension is skipped too;
  // otherwise it would lead to a line that is not there.
  const size_t before = out.lines.size();
  add_line(out, v, from, to, c);
  if (out.lines.size() == before) return;
  // The boxes do not overlap across, so the reference lies wholly on one side of the subject's
  // centre c and its nearer edge faces c. With a subject from 0 to 20 and a reference from 40 to
  // 80, c is 10 and t is 40.
  const double t = v.d0 > c ? v.d0 : v.d1;
  if (std::fabs(t - c) >= SHORTEST && std::fabs(to - from) >= SHORTEST)
    out.extensions.push_back({v.pt(to, c), v.pt(to, t)});
}

// The subject lies before the reference, after it, or overlaps it. Touching edges count as apart,
// so they give a single line of length 0, which add_line drops.
void measure_axis(session::MeasureLines& out, const AxisView& v) {
  if (v.a1 <= v.b0) {
    apart(out, v, v.a1, v.b0);
  } else if (v.b1 <= v.a0) {
    apart(out, v, v.a0, v.b1);
  } else {
    const double e = std::max(v.c0, v.d0), f = std::min(v.c1, v.d1);
    // Written as a negation so that a NaN in the subject's extent across, which makes e <= f
    // false, also ends here.
    if (!(e <= f)) return;
    const double h = (e + f) / 2;
    // min and max make both lines run towards larger coordinates, whichever box is the outer one.
    // A subject from 10 to 40 inside 0 to 100 gives 0 to 10 and 40 to 100.
    add_line(out, v, std::min(v.a0, v.b0), std::max(v.a0, v.b0), h);
    add_line(out, v, std::min(v.a1, v.b1), std::max(v.a1, v.b1), h);
  }
}

std::optional<Box> box_of(const session::Node& n) {
  const auto r = tool::internal::node_bounds(n);
  if (!r) return std::nullopt;
  return Box{r->x, r->y, r->x + r->w, r->y + r->h};
}

// Subject box, reference node and subject id of the session, when they exist.
struct Parties {
  Box subject;
  // A position in SceneIndex::nodes, unlike id, which is a document id.
  uint64_t reference = 0;
  doc::Id id;
};

std::optional<Parties> parties(const session::Session& s) {
  const session::SceneIndex& index = s.index;
  const auto hovered = s.hovered ? index.get(*s.hovered) : std::nullopt;
  if (s.selection.ids.empty()) {
    // With nothing selected the hovered element becomes the subject and its parent the reference,
    // so a hovered top-level element has nothing to be measured against.
    if (!hovered) return std::nullopt;
    const auto box = box_of(index.nodes[*hovered]);
    const auto parent = index.nodes[*hovered].parent;
    if (!box || !parent) return std::nullopt;
    return Parties{*box, *parent, *s.hovered};
  }
  const session::Frame f = s.frame();
  if (!f.bounds) return std::nullopt;
  // A turned selection is measured by its axis-aligned bounds, not by its own edges.
  const session::Rect& r = f.bounds->aabb;
  Parties p{{r.x, r.y, r.x + r.w, r.y + r.h}, 0, s.selection.ids.front()};
  // Hovering a part of the selection does not make it the reference; the common parent is used as
  // if nothing were hovered.
  const bool selected_hover =
      s.hovered && std::ranges::find(s.selection.ids, *s.hovered) != s.selection.ids.end();
  if (hovered && !selected_hover) {
    p.reference = *hovered;
    return p;
  }
  // The outer optional says whether a parent has been recorded yet, the inner one is empty for a
  // top-level node. Two top-level nodes therefore agree with each other and are turned away after
  // the loop, while a mix of top-level and nested nodes fails inside it.
  std::optional<std::optional<uint64_t>> common;
  for (doc::Id id : s.selection.ids) {
    const auto n = index.get(id);
    if (!n) continue;
    const std::optional<uint64_t> parent = index.nodes[*n].parent;
    if (common && *common != parent) return std::nullopt;
    common = parent;
  }
  if (!common || !*common) return std::nullopt;
  p.reference = **common;
  return p;
}

}  // namespace

session::MeasureLines measure(const Box& a, const Box& b) {
  session::MeasureLines out;
  measure_axis(out, {a.x0, a.x1, b.x0, b.x1, a.y0, a.y1, b.y0, b.y1, true});
  // The vertical pass swaps x and y in every pair, and horizontal = false makes pt swap them back.
  measure_axis(out, {a.y0, a.y1, b.y0, b.y1, a.x0, a.x1, b.x0, b.x1, false});
  return out;
}

std::optional<session::Measurement> of_session(const session::Session& s) {
  if (!s.last_pointer || !s.last_pointer->alt) return std::nullopt;
  if (tool::tool_of(s) != tool::Tool::Move || s.gesture.kind != session::GestureKind::Idle)
    return std::nullopt;
  if (s.text_element || s.node_edit) return std::nullopt;
  const auto p = parties(s);
  if (!p) return std::nullopt;
  // The selection's frame may hold values that are not finite, and the subject's centre and edges
  // place the lines.
  if (!std::isfinite(p->subject.x0) || !std::isfinite(p->subject.x1) ||
      !std::isfinite(p->subject.y0) || !std::isfinite(p->subject.y1))
    return std::nullopt;
  const auto reference = box_of(s.index.nodes[p->reference]);
  if (!reference) return std::nullopt;
  auto outline = overlay::outline_of(s.index, s.index.nodes[p->reference].id);
  if (!outline) return std::nullopt;
  // Boxes that merely touch still give a measurement, with the outline but without lines.
  return session::Measurement{p->id, measure(p->subject, *reference), std::move(*outline)};
}

}  // namespace pelm::editor::measure
