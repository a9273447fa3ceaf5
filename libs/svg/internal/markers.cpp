// Markers: each vertex that a marker property asks for gets a group holding the marker's
// content, placed at the vertex, turned by its orientation, scaled to the stroke width, fitted
// by the marker's viewBox and, unless its overflow is visible, clipped to its viewport.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "svg/internal/grammar.h"
#include "svg/internal/resolver.h"
#include "svg/internal/shapes.h"

namespace pelm::svg::internal {
namespace {

struct Vertex {
  Point at;
  // Directions of the segments arriving and leaving, in radians; absent at open ends.
  std::optional<double> in;
  std::optional<double> out;
};

std::optional<double> direction(Point a, Point b) {
  if (a.x == b.x && a.y == b.y) return std::nullopt;
  return std::atan2(double(b.y) - a.y, double(b.x) - a.x);
}

// The first direction among the control polygon's legs that has a length.
std::optional<double> first_direction(std::initializer_list<std::pair<Point, Point>> legs) {
  for (const auto& [a, b] : legs)
    if (auto d = direction(a, b)) return d;
  return std::nullopt;
}

// The vertices of the path; a verb listed in `arc_pieces` continues an arc, so the vertex it
// starts from is dropped (the arc's own ends keep their directions).
std::vector<Vertex> vertices_of(const PathData& d, const std::vector<size_t>& arc_pieces) {
  std::vector<Vertex> v;
  std::vector<bool> inside;  // per vertex: it lies inside an arc
  size_t next_piece = 0;
  size_t verb_index = 0;
  size_t pi = 0;
  Point cur{}, start{};
  size_t start_index = 0;
  auto add_segment = [&](Point to, std::optional<double> out_dir, std::optional<double> in_dir) {
    if (!v.empty()) v.back().out = out_dir;
    while (next_piece < arc_pieces.size() && arc_pieces[next_piece] < verb_index) ++next_piece;
    if (next_piece < arc_pieces.size() && arc_pieces[next_piece] == verb_index && !inside.empty())
      inside.back() = true;
    v.push_back({to, in_dir, std::nullopt});
    inside.push_back(false);
  };
  for (; verb_index < d.verbs.size(); ++verb_index) {
    const Verb verb = d.verbs[verb_index];
    switch (verb) {
      case Verb::Move:
        cur = start = d.points[pi++];
        start_index = v.size();
        v.push_back({cur, std::nullopt, std::nullopt});
        inside.push_back(false);
        break;
      case Verb::Line: {
        const Point to = d.points[pi++];
        const auto dir = direction(cur, to);
        add_segment(to, dir, dir);
        cur = to;
        break;
      }
      case Verb::Quad: {
        const Point c = d.points[pi], to = d.points[pi + 1];
        pi += 2;
        add_segment(to, first_direction({{cur, c}, {cur, to}}),
                    first_direction({{c, to}, {cur, to}}));
        cur = to;
        break;
      }
      case Verb::Cubic: {
        const Point c1 = d.points[pi], c2 = d.points[pi + 1], to = d.points[pi + 2];
        pi += 3;
        add_segment(to, first_direction({{cur, c1}, {cur, c2}, {cur, to}}),
                    first_direction({{c2, to}, {c1, to}, {cur, to}}));
        cur = to;
        break;
      }
      case Verb::Close: {
        // A closing segment of no length (a circle's, a rounded rect's) still ends at a vertex
        // of its own, arriving the way the segment before it arrived.
        auto dir = direction(cur, start);
        if (!dir && v.size() > start_index + 1) dir = v.back().in;
        add_segment(start, dir, dir);
        // The closing vertex leaves along the subpath's first segment.
        if (start_index + 1 < v.size()) v.back().out = v[start_index + 1].in;
        if (start_index < v.size() && !v[start_index].in) v[start_index].in = v.back().in;
        cur = start;
        break;
      }
    }
  }
  // An inner vertex of an arc passes its leaving direction on to the one before it: that one
  // already leaves along the arc's first piece, so dropping the inner vertex loses nothing.
  size_t keep = 0;
  for (size_t i = 0; i < v.size(); ++i)
    if (!inside[i]) v[keep++] = v[i];
  v.resize(keep);
  return v;
}

double bisect(std::optional<double> in, std::optional<double> out) {
  if (!in) return out.value_or(0);
  if (!out) return *in;
  double a = *in, b = *out;
  if (std::abs(b - a) > std::numbers::pi) b += b < a ? 2 * std::numbers::pi : -2 * std::numbers::pi;
  return (a + b) / 2;
}

}  // namespace

void Resolver::add_markers(pugi::xml_node el, const PathData& data,
                           const std::vector<size_t>& arc_pieces, const Ctx& ctx, const Style& s) {
  (void)el;
  const std::vector<Vertex> vs = vertices_of(data, arc_pieces);
  if (vs.empty()) return;
  // What does not depend on the vertex, once per marker: its style, viewport, fit, reference
  // point, scale and clip.
  struct Setup {
    pugi::xml_node m;
    Style style;
    float width = 0, height = 0;
    std::string_view orient;
    double scale = 1;
    std::optional<Rect> vb;
    Transform vbt;
    Point ref;
    std::optional<ClipPathId> clip;
  };
  const std::string_view ids[3] = {s.marker_start, s.marker_mid, s.marker_end};
  std::optional<Setup> setups[3];
  for (int k = 0; k < 3; ++k) {
    const pugi::xml_node m = doc_.by_id(ids[k]);
    // A marker whose content is being walked around this path would draw itself: drop it.
    if (!m || local_name(m) != "marker" ||
        std::find(open_refs_.begin(), open_refs_.end(), key_of(m)) != open_refs_.end())
      continue;
    Setup su;
    su.m = m;
    su.style = style_chain(m);
    if (su.style.display_none) continue;
    su.width = length_attr(m, "markerWidth", Axis::X, su.style, ctx.vp, 3);
    su.height = length_attr(m, "markerHeight", Axis::Y, su.style, ctx.vp, 3);
    if (!(su.width > 0) || !(su.height > 0)) continue;
    su.orient = trim(m.attribute("orient").value());
    su.scale = trim(m.attribute("markerUnits").value()) == "userSpaceOnUse" ? 1.0 : s.stroke_width;
    su.vb = parse_view_box(m.attribute("viewBox").value());
    if (su.vb)
      su.vbt =
          view_box_transform(*su.vb, parse_aspect_ratio(m.attribute("preserveAspectRatio").value()),
                             {su.width, su.height});
    su.ref = su.vbt.map({length_attr(m, "refX", Axis::X, su.style, ctx.vp),
                         length_attr(m, "refY", Axis::Y, su.style, ctx.vp)});
    if (!su.style.overflow_visible.value_or(false)) {
      su.clip = ClipPathId{uint32_t(tree_.clip_paths.size())};
      const NodeId root = synthetic_clip_root(Rect{0, 0, su.width, su.height});
      tree_.clip_paths.push_back(ClipPath{"", Transform{}, std::nullopt, root});
    }
    setups[k] = std::move(su);
  }
  for (size_t i = 0; i < vs.size(); ++i) {
    const int kind = i == 0 ? 0 : i + 1 == vs.size() ? 2 : 1;
    if (!setups[kind]) continue;
    const Setup& su = *setups[kind];
    double angle = 0;
    if (su.orient == "auto" || su.orient == "auto-start-reverse") {
      angle = kind == 0   ? vs[i].out.value_or(vs[i].in.value_or(0))
              : kind == 2 ? vs[i].in.value_or(vs[i].out.value_or(0))
                          : bisect(vs[i].in, vs[i].out);
      angle = angle * 180 / std::numbers::pi;
      if (kind == 0 && su.orient == "auto-start-reverse") angle += 180;
    } else if (auto a = parse_angle(su.orient)) {
      angle = *a;
    }
    const double rad = angle * std::numbers::pi / 180;
    const float c = float(std::cos(rad) * su.scale), sn = float(std::sin(rad) * su.scale);
    const Transform place = Transform{c, sn, -sn, c, vs[i].at.x, vs[i].at.y}.pre_concat(
        Transform::translate(-su.ref.x, -su.ref.y));
    if (!place.is_finite()) continue;
    Group outer;
    outer.transform = place;
    outer.abs_transform = ctx.abs.pre_concat(place);
    outer.clip_path = su.clip;
    const Transform abs = outer.abs_transform;
    auto outer_id = add_node(std::move(outer), ctx.parent);
    if (!outer_id) return;
    // The viewBox fit sits on a group of its own, when there is one to make.
    std::optional<NodeId> inner_id = outer_id;
    const Transform inner_abs = abs.pre_concat(su.vbt);
    if (!su.vbt.is_identity()) {
      Group inner;
      inner.transform = su.vbt;
      inner.abs_transform = inner_abs;
      inner_id = add_node(std::move(inner), *outer_id);
      if (!inner_id) return;
    }
    // The content inherits from the marker's ancestors, not from the path.
    const uint32_t mark = uint32_t(styles_.size());
    const uint32_t si = push_style(su.style);
    open_refs_.push_back(key_of(su.m));
    Work done{Work::Kind::ContentDone, su.m, Ctx{}};
    done.style_mark = mark;
    work_.push_back(done);
    const Viewport vp =
        su.vb ? Viewport{su.vb->width, su.vb->height} : Viewport{su.width, su.height};
    push_children(su.m.first_child(),
                  Ctx{si, *inner_id, inner_abs, ctx.depth + 1, 0, vp, Mode::Normal, ctx.context},
                  false);
  }
}

}  // namespace pelm::svg::internal
