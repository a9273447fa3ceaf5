/*
 * Turns a line description into a path with optional fill, style and caps. line_geometry picks the
 * vector, box or connector builder. For a connector, route_points finds a reference point for both
 * ends, resolves each end against the other's reference, then lays out the route; connector_line
 * shifts the points to the given origin and adds the intent's look. Input that gives no usable
 * line yields nullopt, or an empty point list from route_points. Y grows downwards, as the outward
 * direction of the top side is (0, -1).
 */
#include "geom/line/line.h"

#include <algorithm>
#include <cmath>

#include "geom/internal/curve.h"

namespace pelm::geom {

namespace {

// route_points reads only the route, connector_line only the style and caps. Empty caps leave
// those of LineGeom untouched.
struct IntentDefaults {
  doc::Route route;
  IntentStyle style;
  std::optional<CapPair> caps;
};

IntentDefaults defaults_of(doc::Intent intent) {
  switch (intent) {
    case doc::Intent::Dependency:
      return {doc::Route::Elbow, {1.0, {0x9C, 0xA3, 0xAF}}, CapPair{Cap::None, Cap::Arrow}};
    case doc::Intent::Flow:
      return {doc::Route::Elbow, {2.0, {0x1F, 0x29, 0x37}}, CapPair{Cap::None, Cap::Arrow}};
    case doc::Intent::Annotation:
      break;
  }
  return {doc::Route::Straight, {0.5, {0x9C, 0xA3, 0xAF}}, std::nullopt};
}

std::optional<LineGeom> vector_line(const doc::LineSpec::Vector& v) {
  const double angle = v.angle.value_or(0.0);
  // A negative length is accepted and draws the opposite way; a zero or non-finite one gives no
  // line.
  if (v.len == 0 || !std::isfinite(v.len) || !std::isfinite(angle)) return std::nullopt;
  LineGeom g;
  g.path.move_to(0, 0);
  // The angle is in degrees and turns from +x towards +y: length 10 at 90 ends at about (0, 10).
  g.path.line_to(v.len * std::cos(angle * internal::DEG_TO_RAD),
                 v.len * std::sin(angle * internal::DEG_TO_RAD));
  return g;
}

std::optional<LineGeom> box_line(const doc::LineSpec::Box& b) {
  // Written as a negated conjunction so that NaN, which fails every comparison, is rejected along
  // with negative sizes.
  if (!(b.w >= 0 && std::isfinite(b.w) && b.h >= 0 && std::isfinite(b.h))) return std::nullopt;
  LineGeom g;
  // The line runs through the middle along the longer side, and a square counts as horizontal. A
  // 40 by 10 box gives (0, 5) to (40, 5).
  if (b.h <= b.w) {
    g.path.move_to(0, b.h / 2);
    g.path.line_to(b.w, b.h / 2);
  } else {
    g.path.move_to(b.w / 2, 0);
    g.path.line_to(b.w / 2, b.h);
  }
  if (b.w > 0 && b.h > 0) {
    Path fill;
    fill.move_to(0, 0);
    fill.line_to(b.w, 0);
    fill.line_to(b.w, b.h);
    fill.line_to(0, b.h);
    fill.close();
    g.fill = std::move(fill);
  }
  return g;
}

std::optional<AnchorRect> finite_rect(const Anchors& anchors, const doc::Target& target) {
  std::optional<AnchorRect> r = anchors.rect(target);
  if (!r || !std::isfinite(r->x) || !std::isfinite(r->y) || !std::isfinite(r->w) ||
      !std::isfinite(r->h)) {
    return std::nullopt;
  }
  return r;
}

// The point an end refers to before it is placed: a point itself, an anchor its box's centre.
std::optional<Pt> reference(const doc::Endpoint& end, const Anchors& anchors) {
  if (const auto* p = end.get_if<doc::Endpoint::Point>()) return Pt{p->x, p->y};
  const auto& a = *end.get_if<doc::Endpoint::Anchor>();
  const std::optional<AnchorRect> r = anchors.rect(a.target);
  // Only a missing box is refused here. Non-finite numbers are caught when resolve handles the
  // same end, and route_points then returns no points.
  if (!r) return std::nullopt;
  return Pt{r->x + r->w / 2, r->y + r->h / 2};
}

// Offsets are divided by the box size, so the box's diagonals separate the sides. For a 100 by 20
// box centred on (50, 10), the target (80, 30) gives 0.3 across and 1 down, hence Bottom. Ties go
// to Right or Left, and the 1e-9 floor avoids dividing by zero for a flat box.
doc::Side facing_side(const AnchorRect& r, Pt t) {
  const Pt c{r.x + r.w / 2, r.y + r.h / 2};
  const double hx = std::fabs((t.x - c.x) / std::max(r.w, 1e-9));
  const double vy = std::fabs((t.y - c.y) / std::max(r.h, 1e-9));
  if (hx >= vy) return t.x >= c.x ? doc::Side::Right : doc::Side::Left;
  return t.y >= c.y ? doc::Side::Bottom : doc::Side::Top;
}

// `f` runs left to right or top to bottom along a side and is ignored for corners and the centre.
// Those also have no outward direction, so the router has to choose one itself.
ResolvedEnd on_side(const AnchorRect& r, doc::Side side, double f) {
  const double x = r.x, y = r.y, w = r.w, h = r.h;
  switch (side) {
    case doc::Side::TopLeft:
      return {{x, y}, std::nullopt};
    case doc::Side::Top:
      return {{x + f * w, y}, Pt{0, -1}};
    case doc::Side::TopRight:
      return {{x + w, y}, std::nullopt};
    case doc::Side::Left:
      return {{x, y + f * h}, Pt{-1, 0}};
    case doc::Side::Center:
      return {{x + w / 2, y + h / 2}, std::nullopt};
    case doc::Side::Right:
      return {{x + w, y + f * h}, Pt{1, 0}};
    case doc::Side::BottomLeft:
      return {{x, y + h}, std::nullopt};
    case doc::Side::Bottom:
      return {{x + f * w, y + h}, Pt{0, 1}};
    case doc::Side::BottomRight:
      break;
  }
  return {{x + w, y + h}, std::nullopt};
}

void drop_repeats(std::vector<Pt>& pts) {
  // std::unique removes only neighbouring duplicates, so a route that returns to an earlier point
  // keeps it.
  pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
}

// Zero counts as positive, so the fallback direction in bezier_points is never a zero vector.
double sign_of(double v) {
  return v < 0 ? -1.0 : 1.0;
}

std::vector<Pt> bezier_points(const ResolvedEnd& from, const ResolvedEnd& to, bool horizontal) {
  const Pt p0 = from.point, p1 = to.point, delta = p1 - p0;
  const double handle = delta.len() / 2;
  const Pt fallback = horizontal ? Pt{sign_of(delta.x), 0} : Pt{0, sign_of(delta.y)};
  const Pt d0 = from.dir.value_or(fallback);
  // End directions point out of their box, so the fallback at the far end is reversed to face the
  // start. Between free points (0, 0) and (100, 0) the handles are 50 long and both controls land
  // on (50, 0).
  const Pt d1 = to.dir.value_or(fallback * -1.0);
  const Pt c1 = p0 + d0 * handle, c2 = p1 + d1 * handle;
  std::vector<Pt> pts;
  pts.reserve(17);
  // Seventeen samples make sixteen segments, with both end points included.
  for (int j = 0; j <= 16; ++j) pts.push_back(internal::cubic_at(p0, c1, c2, p1, j / 16.0));
  return pts;
}

}  // namespace

std::optional<ResolvedEnd> resolve(const doc::Endpoint& end, const Anchors& anchors, Pt faces) {
  if (const auto* p = end.get_if<doc::Endpoint::Point>()) {
    if (!std::isfinite(p->x) || !std::isfinite(p->y)) return std::nullopt;
    return ResolvedEnd{{p->x, p->y}, std::nullopt};
  }
  const auto& a = *end.get_if<doc::Endpoint::Anchor>();
  const std::optional<AnchorRect> r = finite_rect(anchors, a.target);
  if (!r) return std::nullopt;
  // A missing or non-finite fraction means the middle of the side; others are clamped, so 1.7
  // becomes 1.
  const double f = a.frac && std::isfinite(*a.frac) ? std::clamp(*a.frac, 0.0, 1.0) : 0.5;
  return on_side(*r, a.side ? *a.side : facing_side(*r, faces), f);
}

std::vector<Pt> route_points(const doc::Connector& c, const Anchors& anchors) {
  // Both references are needed before either end is resolved, because an anchor without a side
  // picks the one facing the other end.
  const std::optional<Pt> ref_from = reference(c.from, anchors);
  const std::optional<Pt> ref_to = reference(c.to, anchors);
  if (!ref_from || !ref_to) return {};
  const std::optional<ResolvedEnd> from = resolve(c.from, anchors, *ref_to);
  const std::optional<ResolvedEnd> to = resolve(c.to, anchors, *ref_from);
  if (!from || !to) return {};
  // An explicit route wins over the intent's default, which wins over Elbow for anchored ends; two
  // bare points stay Straight.
  doc::Route route = doc::Route::Straight;
  if (c.route) {
    route = *c.route;
  } else if (c.intent) {
    route = defaults_of(*c.intent).route;
  } else if (c.from.is<doc::Endpoint::Anchor>() || c.to.is<doc::Endpoint::Anchor>()) {
    route = doc::Route::Elbow;
  }
  const Pt p0 = from->point, p1 = to->point;
  // The first leg leaves along the start side's direction. Without one, the longer axis decides
  // and a tie is horizontal.
  const bool horizontal =
      from->dir ? from->dir->x != 0 : std::fabs(p1.x - p0.x) >= std::fabs(p1.y - p0.y);
  std::vector<Pt> pts;
  switch (route) {
    case doc::Route::Straight:
      pts = {p0, p1};
      break;
    case doc::Route::Elbow:
      // From (0, 0) to (100, 40) the horizontal corner is (100, 0). With aligned ends the corner
      // equals an end, and drop_repeats removes it.
      pts = {p0, horizontal ? Pt{p1.x, p0.y} : Pt{p0.x, p1.y}, p1};
      drop_repeats(pts);
      break;
    case doc::Route::Elbow2:
      if (horizontal) {
        // The crossing leg sits halfway: the same ends give (0, 0), (50, 0), (50, 40), (100, 40).
        const double m = (p0.x + p1.x) / 2;
        pts = {p0, {m, p0.y}, {m, p1.y}, p1};
      } else {
        const double m = (p0.y + p1.y) / 2;
        pts = {p0, {p0.x, m}, {p1.x, m}, p1};
      }
      drop_repeats(pts);
      break;
    case doc::Route::Bezier:
      pts = bezier_points(*from, *to, horizontal);
      break;
  }
  return pts;
}

namespace {

std::optional<LineGeom> connector_line(const doc::Connector& c, const Anchors& anchors, Pt origin) {
  if (!origin.is_finite()) return std::nullopt;
  const std::vector<Pt> pts = route_points(c, anchors);
  if (pts.size() < 2) return std::nullopt;
  bool all_same = true, finite = true;
  for (const Pt& p : pts) {
    all_same = all_same && p == pts[0];
    finite = finite && p.is_finite();
  }
  // Coincident ends leave one point after drop_repeats and fail the size test above, but a
  // Straight route still holds two equal points and is caught here.
  if (all_same || !finite) return std::nullopt;
  LineGeom g;
  g.path.segs.reserve(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    const Pt p = pts[i] - origin;
    if (i == 0) {
      g.path.move_to(p.x, p.y);
    } else {
      g.path.line_to(p.x, p.y);
    }
  }
  // Style and caps come from the intent even when an explicit route replaced its default route.
  if (c.intent) {
    const IntentDefaults d = defaults_of(*c.intent);
    g.intent_style = d.style;
    if (d.caps) {
      g.cap_start = d.caps->first;
      g.cap_end = d.caps->second;
    }
  }
  return g;
}

}  // namespace

// The origin matters only to connectors, since vectors and boxes are already built from (0, 0).
std::optional<LineGeom> line_geometry(const doc::LineSpec& spec, const Anchors& anchors,
                                      double origin_x, double origin_y) {
  if (const auto* v = spec.get_if<doc::LineSpec::Vector>()) return vector_line(*v);
  if (const auto* b = spec.get_if<doc::LineSpec::Box>()) return box_line(*b);
  return connector_line(spec.get_if<doc::LineSpec::Connector>()->connector, anchors,
                        {origin_x, origin_y});
}

}  // namespace pelm::geom
