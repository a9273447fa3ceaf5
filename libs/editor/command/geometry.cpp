// The geometry commands and the box primitive they end in.
#include "editor/command/geometry.h"

#include <algorithm>
#include <cmath>

#include "editor/command/box.h"
#include "editor/command/checks.h"
#include "editor/command/execute.h"
#include "editor/internal/round.h"
#include "editor/tool/moving.h"
#include "editor/tool/space.h"
#include "editor/tool/transform.h"

namespace pelm::editor::command {
namespace {

using internal::round4;
using session::EditorError;
using session::EditorResult;
using session::Matrix;
using session::Node;
using session::Session;
using session::StateMap;

// Differences up to this size count as no change, so rounding noise does not turn into an edit.
constexpr double EPS = 1e-9;

// The comparison is negated so that NaN on either side counts as different.
bool differs(double a, double b) {
  return !(std::fabs(a - b) <= EPS);
}

// A written coordinate: rounded and kept within ±1e9 (NaN stays NaN).
double coord(double v) {
  return std::clamp(round4(v), -LIMIT, LIMIT);
}

// A written size: NaN and negatives count as 0, rounded and kept within 1e9.
double dimension(double v) {
  // Written as a negated test so that NaN, for which every comparison is false, also ends up here.
  if (!(v > 0)) return 0;
  return std::min(round4(v), LIMIT);
}

// The factor by which the matrix scales areas, from its linear part alone. A negative result means
// that the matrix mirrors, which rotate relies on.
double det(const Matrix& m) {
  return m[0] * m[3] - m[1] * m[2];
}

// Rejects matrices that flatten the plane to a line or a point, as well as those with a NaN or
// infinite determinant. The limit is absolute, so a uniform scale well below 1e-6 is rejected too.
bool invertible(const Matrix& m) {
  const double d = det(m);
  return std::isfinite(d) && std::fabs(d) >= 1e-12;
}

// The inverse of a node's parent's world matrix (the identity at the top level), or none when
// the parent's matrix cannot be inverted.
std::optional<Matrix> parent_inverse(const session::SceneIndex& index, uint64_t i) {
  const Node& n = index.nodes[i];
  if (!n.parent) return doc::delta::IDENTITY;
  return index.nodes[*n.parent].inverse;
}

}  // namespace

namespace box {

// What must be added to a node's local box position to get the position written in the document:
// the parent's hug offset, less the node's own when own is set. With a parent offset of 10 and an
// own offset of 4, a box at x 20 is written as 26. A node without an entry counts as offset 0.
geom::Pt stored_offset(const Session& s, uint64_t node, bool own) {
  const auto offset = [&](uint64_t i) -> geom::Pt {
    const auto it = s.layout.hug_offsets.find(s.index.nodes[i].id);
    if (it == s.layout.hug_offsets.end()) return {0, 0};
    return {it->second.first, it->second.second};
  };
  const Node& n = s.index.nodes[node];
  geom::Pt out = n.parent ? offset(*n.parent) : geom::Pt{0, 0};
  if (own) {
    const geom::Pt mine = offset(node);
    out = {out.x - mine.x, out.y - mine.y};
  }
  return out;
}

}  // namespace box

namespace {

// The matrix is stored column by column, with the translation last: {1, 0, 0, 1, 10, 20} takes (3,
// 4) to (13, 24).
geom::Pt map_point(const Matrix& m, geom::Pt p) {
  return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]};
}

// The centre in world coordinates. Rotation and resizing work from it because an element turns
// about its centre, so it stays put whatever the angle.
geom::Pt centre_of(const Node& n) {
  return map_point(n.world, {n.width / 2, n.height / 2});
}

// Handles take the same factors as the nodes, so a curve keeps its shape relative to its end
// points.
void scale_network(doc::VectorNetwork& net, double fx, double fy) {
  for (doc::VNode& n : net.nodes) {
    n.x *= fx;
    n.y *= fy;
  }
  for (doc::VEdge& e : net.edges) {
    e.ha = {e.ha.first * fx, e.ha.second * fy};
    e.hb = {e.hb.first * fx, e.hb.second * fy};
  }
}

doc::VectorNetwork scaled(const doc::VectorNetwork& net, double fx, double fy) {
  doc::VectorNetwork out = net;
  scale_network(out, fx, fy);
  return out;
}

// The network a vector gets at its new size, remembering the shape of one squashed flat.
std::optional<doc::VectorNetwork> resized_network(Session& s, const doc::Element& el,
                                                  const Node& n, double w, double h) {
  const auto* v = el.kind.get_if<doc::ElementKind::Vector>();
  if (!v) return std::nullopt;
  const doc::VectorNetwork* base = &*v->network;
  double bw = n.width, bh = n.height;
  if (const auto it = s.network_origins.find(el.id); it != s.network_origins.end()) {
    const session::NetworkOrigin& o = it->second;
    // A remembered shape counts only while scaling it to the node's present size still gives the
    // present network; after any other edit to the network the current one is the base. Say a
    // vector 100 wide was squashed to width 0: the origin scaled by 0 / 100 matches the flat
    // network, so a new width of 200 scales the origin by 2 and the shape returns.
    if (o.width != 0 && o.height != 0 &&
        same_network(scaled(o.network, n.width / o.width, n.height / o.height), *base)) {
      base = &o.network;
      bw = o.width;
      bh = o.height;
    }
  }
  // A base without extent on an axis cannot be scaled to a size, so its coordinates are kept and
  // no division by zero occurs.
  const double fx = bw > 0 ? w / bw : 1;
  const double fy = bh > 0 ? h / bh : 1;
  doc::VectorNetwork out = scaled(*base, fx, fy);
  const bool flat_x = w == 0 && bw > 0;
  const bool flat_y = h == 0 && bh > 0;
  // On a flattened axis the unscaled coordinates and the old extent are remembered; the other axis
  // takes its new size. The new entry is a full copy made before the map is touched, which matters
  // because base may point into the entry being replaced.
  if (flat_x || flat_y)
    s.network_origins.insert_or_assign(
        el.id, session::NetworkOrigin{scaled(*base, flat_x ? 1 : fx, flat_y ? 1 : fy),
                                      flat_x ? bw : w, flat_y ? bh : h});
  return out;
}

// A relative tolerance that becomes absolute below magnitude 1: 1000 and 1000.0005 are near, since
// the allowance there is 0.001, while 0 and 0.0005 are not. NaN is near nothing.
bool near(double p, double q) {
  return std::fabs(p - q) <= std::max({std::fabs(p), std::fabs(q), 1.0}) * 1e-6;
}

}  // namespace

// Structure must match exactly and in the same order; coordinates and handles need only be near,
// because scaling a remembered network leaves rounding differences.
bool same_network(const doc::VectorNetwork& a, const doc::VectorNetwork& b) {
  if (a.nodes.size() != b.nodes.size() || a.edges.size() != b.edges.size()) return false;
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const doc::VNode& p = a.nodes[i];
    const doc::VNode& q = b.nodes[i];
    if (p.index != q.index || p.kind != q.kind || p.cap != q.cap || !near(p.x, q.x) ||
        !near(p.y, q.y))
      return false;
  }
  for (size_t i = 0; i < a.edges.size(); ++i) {
    const doc::VEdge& p = a.edges[i];
    const doc::VEdge& q = b.edges[i];
    if (p.id != q.id || p.a != q.a || p.b != q.b || p.implicit_handles != q.implicit_handles ||
        p.explicit_zero != q.explicit_zero || !near(p.ha.first, q.ha.first) ||
        !near(p.ha.second, q.ha.second) || !near(p.hb.first, q.hb.first) ||
        !near(p.hb.second, q.hb.second))
      return false;
  }
  return a.icon == b.icon && a.closed == b.closed && a.no_regions == b.no_regions &&
         a.regions == b.regions;
}

namespace box {

// Returns the sine first. Quarter turns get exact values, as the computed cosine of 90 degrees is
// a tiny number other than 0 that would leak into coordinates. Negative angles are wrapped first:
// -90 becomes 270 and gives (-1, 0).
std::pair<double, double> sin_cos(double degrees) {
  double g = std::fmod(degrees, 360.0);
  if (g < 0) g += 360.0;
  if (g == 0) return {0, 1};
  if (g == 90) return {1, 0};
  if (g == 180) return {0, -1};
  if (g == 270) return {-1, 0};
  const double r = degrees * M_PI / 180.0;
  return {std::sin(r), std::cos(r)};
}

// The minimum is applied after the maximum and so wins when the two conflict: with a maximum of 50
// and a minimum of 80, 60 becomes 80. Limits that are not finite are ignored.
double bounded(const doc::Element* el, bool vertical, double v) {
  if (!el) return v;
  if (el->rare->max) {
    const std::optional<double>& m = vertical ? el->rare->max->second : el->rare->max->first;
    if (m && std::isfinite(*m)) v = std::min(v, *m);
  }
  if (el->rare->min) {
    const std::optional<double>& m = vertical ? el->rare->min->second : el->rare->min->first;
    if (m && std::isfinite(*m)) v = std::max(v, *m);
  }
  return v;
}

// Writes one node's box to its element and queues a job for its children when the size changed.
// The caller must run drain afterwards, or the children do not follow. Infinite input and a NaN
// position are refused; a NaN size passes and is written as 0.
bool put(Session& s, StateMap& before, uint64_t node, BoxXYWH b, std::vector<PinJob>& jobs) {
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || std::isinf(b.w) || std::isinf(b.h))
    return false;
  // A copy, because the old size is still needed for the job after the edit has run.
  const Node n = s.index.nodes[node];
  const double x = coord(b.x), y = coord(b.y);
  const double w = dimension(b.w), h = dimension(b.h);
  const doc::Element* el = s.index.element(s.document, node);
  if (!el) return false;
  // Each field is written only when it differs, so changing the height of an element that hugs its
  // content leaves its width hugging.
  const bool cw = differs(w, n.width), ch = differs(h, n.height);
  const bool cx = differs(x, n.local_box.x), cy = differs(y, n.local_box.y);
  std::optional<doc::VectorNetwork> net;
  // Done before the edit, since it scales from the network and size the element has until then.
  if (cw || ch) net = resized_network(s, *el, n, w, h);
  // A new size is written as Fixed, so the node's own hug offset is left out; a pure move keeps
  // the size and must count it.
  const geom::Pt off = stored_offset(s, node, !cw && !ch);
  const bool changed = edit(s, before, node, [&](doc::Element& e) {
    // An element in the flow is placed by its parent's layout, so no position is written for it,
    // though its size still is.
    if ((cx || cy) && !n.in_flow) {
      doc::Position p =
          e.position.value_or(doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{0.0}});
      if (cx) p.x = doc::Coord::Value{coord(x + off.x)};
      if (cy) p.y = doc::Coord::Value{coord(y + off.y)};
      e.position = std::move(p);
    }
    if (cw || ch) {
      // Starting from Hug on both axes keeps the axis that did not change as it was.
      if (!e.size) e.size = doc::Size{doc::Dim::Hug{}, doc::Dim::Hug{}, std::nullopt};
      if (cw) e.size->w = doc::Dim::Fixed{w};
      if (ch) e.size->h = doc::Dim::Fixed{h};
    }
    if (net)
      if (auto* v = e.kind.get_if<doc::ElementKind::Vector>()) *v->network = std::move(*net);
  });
  if (cw || ch) jobs.push_back(PinJob{node, n.width, n.height, w, h});
  return changed;
}

// Works through the jobs until none are left. pin_children may add jobs for nodes it resizes, so
// changes travel down the tree without recursion.
bool drain(Session& s, StateMap& before, std::vector<PinJob>& jobs) {
  bool changed = false;
  while (!jobs.empty()) {
    // Copied and removed before the call, because jobs added to the vector may move its storage.
    const PinJob job = jobs.back();
    jobs.pop_back();
    changed |= pin_children(s, before, job, jobs);
  }
  return changed;
}

}  // namespace box

// The way to change a box together with everything below it: the result is true when the node or
// any descendant was changed.
bool apply_box(Session& s, StateMap& before, uint64_t node, BoxXYWH b) {
  std::vector<box::PinJob> jobs;
  bool changed = box::put(s, before, node, b, jobs);
  changed |= box::drain(s, before, jobs);
  return changed;
}

bool set_size(Session& s, StateMap& before, uint64_t node, double w, double h) {
  const Node& n = s.index.nodes[node];
  return apply_box(s, before, node, {n.local_box.x, n.local_box.y, w, h});
}

// The other dimension is passed at its current value, which put sees as no change and leaves
// unwritten.
void set_dimension(Session& s, StateMap& before, std::span<const uint64_t> nodes, bool width,
                   double value) {
  for (uint64_t i : nodes) {
    const Node& n = s.index.nodes[i];
    set_size(s, before, i, width ? value : n.width, width ? n.height : value);
  }
}

// Moves by a distance in world units. Each element's own parent decides what that means locally,
// so elements under differently scaled or rotated parents still move together on the page.
void move_by(Session& s, StateMap& before, std::span<const uint64_t> targets, double dx,
             double dy) {
  for (uint64_t i : targets) {
    const Node& n = s.index.nodes[i];
    if (n.in_flow) continue;
    const Matrix p = s.index.parent_matrix(i);
    const double d = det(p);
    if (!invertible(p)) continue;
    // Solves for the local step using the inverse of the parent's linear part. Under a parent
    // scaled by 2 the determinant is 4, so dx = 10 gives 2 * 10 / 4 = 5.
    const double ldx = (p[3] * dx - p[2] * dy) / d;
    const double ldy = (-p[1] * dx + p[0] * dy) / d;
    const geom::Pt off = box::stored_offset(s, i, true);
    const double rx = n.local_box.x + off.x + ldx, ry = n.local_box.y + off.y + ldy;
    // An axis that does not move is not written, so a value there that is not finite does not
    // block the other axis.
    if ((ldx != 0 && !std::isfinite(rx)) || (ldy != 0 && !std::isfinite(ry))) continue;
    const double x = coord(rx), y = coord(ry);
    edit(s, before, i, [&](doc::Element& e) {
      doc::Position pos =
          e.position.value_or(doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{0.0}});
      if (ldx != 0) pos.x = doc::Coord::Value{x};
      if (ldy != 0) pos.y = doc::Coord::Value{y};
      e.position = std::move(pos);
    });
  }
}

// Turns elements about one shared point: the given pivot, else the centre of a single element,
// else the middle of the box around all corners. That point is fixed before the first edit, so
// later elements are not affected by earlier ones.
void rotate(Session& s, StateMap& before, std::span<const uint64_t> targets,
            std::optional<std::pair<double, double>> pivot, double degrees) {
  if (targets.empty() || degrees == 0) return;
  geom::Pt c0;
  if (pivot) {
    c0 = {pivot->first, pivot->second};
  } else if (targets.size() == 1) {
    c0 = centre_of(s.index.nodes[targets[0]]);
  } else {
    space::Bounds b;
    for (uint64_t i : targets)
      for (geom::Pt q : space::quad(s.index.nodes[i].world, s.index.nodes[i].width,
                                    s.index.nodes[i].height))
        b.add(q);
    if (const auto r = b.rect()) c0 = {r->x + r->w / 2, r->y + r->h / 2};
  }
  const auto [sn, cs] = box::sin_cos(degrees);
  for (uint64_t i : targets) {
    const Node& n = s.index.nodes[i];
    const Matrix pm = s.index.parent_matrix(i);
    // Under a mirrored parent a positive local angle shows as a turn the other way, so the sign is
    // reversed to make all elements turn alike on the page.
    const double turn = det(pm) < 0 ? -degrees : degrees;
    const double r = internal::normal_angle(turn + n.rotation);
    std::optional<geom::Pt> pos;
    if (!n.in_flow) {
      const geom::Pt c = centre_of(n);
      const geom::Pt d{c.x - c0.x, c.y - c0.y};
      const geom::Pt turned{c0.x + cs * d.x - sn * d.y, c0.y + sn * d.x + cs * d.y};
      // An element whose centre lies on the pivot turns in place, and its position is left
      // unwritten to avoid rounding drift.
      if (std::hypot(turned.x - c.x, turned.y - c.y) > EPS) {
        const std::optional<Matrix> inv = parent_inverse(s.index, i);
        const geom::Pt local = inv ? map_point(*inv, turned) : turned;
        // The local box is the unrotated one, so its corner is half the size away from the centre
        // whatever the angle.
        pos = geom::Pt{local.x - n.width / 2, local.y - n.height / 2};
        if (!pos->is_finite()) continue;
        pos = geom::Pt{coord(pos->x), coord(pos->y)};
      }
    }
    if (!std::isfinite(r)) continue;
    // An angle of 0 is stored as no rotation at all. The early returns inside skip just the
    // position; the angle has been set by then.
    edit(s, before, i, [&](doc::Element& e) {
      if (r == 0)
        e.rare.mut().rotation.reset();
      else
        e.rare.mut().rotation = r;
      if (!pos) return;
      const bool cx = differs(pos->x, n.local_box.x), cy = differs(pos->y, n.local_box.y);
      if (!cx && !cy) return;
      const geom::Pt off = box::stored_offset(s, i, true);
      doc::Position p =
          e.position.value_or(doc::Position{doc::Coord::Value{0.0}, doc::Coord::Value{0.0}});
      if (cx) p.x = doc::Coord::Value{coord(pos->x + off.x)};
      if (cy) p.y = doc::Coord::Value{coord(pos->y + off.y)};
      e.position = std::move(p);
    });
  }
}

namespace {

// One dimension's edges after the element's limits: the clamped size keeps the sign of the drag
// and the edges move about the middle, or the side opposite the handle stays.
void clamp_axis(const doc::Element* el, bool vertical, bool about_middle, bool end_moves,
                double& start, double& end, double& size) {
  // For edges 0 and 30 with a minimum of 50, a moving end goes to 50, a moving start goes to -20,
  // and about the middle they become -10 and 40. A drag past the fixed side, 0 to -30, ends at
  // -50.
  const double raw = std::fabs(end - start);
  size = box::bounded(el, vertical, raw);
  if (size == raw) return;
  const double signed_size = end - start < 0 ? -size : size;
  if (about_middle) {
    const double mid = (start + end) / 2;
    start = mid - signed_size / 2;
    end = mid + signed_size / 2;
  } else if (end_moves) {
    end = start + signed_size;
  } else {
    start = end - signed_size;
  }
}

void resize_one(Session& s, StateMap& before, uint64_t i, transform::Handle handle,
                bool proportional, bool from_center, double dx, double dy) {
  using transform::Handle;
  // A copy, so that the matrix and old size used below do not depend on the index after edits.
  const Node n = s.index.nodes[i];
  if (!n.inverse) return;
  const Matrix& inv = *n.inverse;
  // The drag is a distance, not a point, so the translation part of the inverse is left out.
  const double lx = inv[0] * dx + inv[2] * dy, ly = inv[1] * dx + inv[3] * dy;
  transform::Edges e =
      transform::resize_edges(handle, proportional, from_center, n.width, n.height, lx, ly);
  const doc::Element* el = s.index.element(s.document, i);
  double w = 0, h = 0;
  // A top or bottom handle has no side of its own on this axis, so a limit on the width is applied
  // evenly about the middle.
  clamp_axis(el, false, from_center || handle == Handle::Top || handle == Handle::Bottom,
             handle == Handle::TopRight || handle == Handle::Right ||
                 handle == Handle::BottomRight,
             e.left, e.right, w);
  clamp_axis(el, true, from_center || handle == Handle::Right || handle == Handle::Left,
             handle == Handle::BottomRight || handle == Handle::Bottom ||
                 handle == Handle::BottomLeft,
             e.top, e.bottom, h);
  // After a drag past the opposite side the left edge is greater than the right, so the smaller
  // one is the start: edges 0 and -30 give a centre of -15.
  const geom::Pt c{std::min(e.left, e.right) + w / 2, std::min(e.top, e.bottom) + h / 2};
  const auto [sn, cs] = box::sin_cos(n.rotation);
  const bool flip_x = el && el->flip && el->flip->first;
  const bool flip_y = el && el->flip && el->flip->second;
  const double fx = flip_x ? -1 : 1, fy = flip_y ? -1 : 1;
  const geom::Pt d{c.x - n.width / 2, c.y - n.height / 2};
  // M = R·F applied to d.
  const geom::Pt md{cs * fx * d.x - sn * fy * d.y, sn * fx * d.x + cs * fy * d.y};
  // Placing the box by its shifted centre keeps the opposite side still even when rotated. For an
  // unrotated width of 100 with edges 0 and 120, the centre moves by 10 and half the width grows
  // by 10, so x stays the same.
  apply_box(s, before, i,
            {n.local_box.x + n.width / 2 + md.x - w / 2, n.local_box.y + n.height / 2 + md.y - h / 2,
             w, h});
}

void resize_group(Session& s, StateMap& before, std::span<const uint64_t> targets,
                  transform::Handle handle, bool proportional, bool from_center, double dx,
                  double dy) {
  space::Bounds b;
  for (uint64_t i : targets)
    for (geom::Pt q :
         space::quad(s.index.nodes[i].world, s.index.nodes[i].width, s.index.nodes[i].height))
      b.add(q);
  const auto r = b.rect();
  if (!r) return;
  const transform::Edges e =
      transform::resize_edges(handle, proportional, from_center, r->w, r->h, dx, dy);
  // A box without width or height, such as one around elements in a straight line, keeps scale 1
  // on that axis instead of dividing by zero.
  double sx = 1, sy = 1, x1 = r->x, y1 = r->y;
  if (r->w > 0) {
    sx = (e.right - e.left) / r->w;
    x1 = r->x + e.left;
  }
  if (r->h > 0) {
    sy = (e.bottom - e.top) / r->h;
    y1 = r->y + e.top;
  }
  for (uint64_t i : targets) {
    const Node n = s.index.nodes[i];
    // The direction of the element's own x axis in the world, as a unit vector; one scaled to
    // nothing counts as unrotated.
    geom::Pt u{n.world[0], n.world[1]};
    const double len = std::hypot(u.x, u.y);
    u = len > 0 ? geom::Pt{u.x / len, u.y / len} : geom::Pt{1, 0};
    const doc::Element* el = s.index.element(s.document, i);
    // Each side grows by as much as the group's scale stretches its direction. With sx = 2 and sy
    // = 1, an unrotated element doubles its width, while one turned by 90 degrees doubles its
    // height. The angle is kept, and a negative scale gives no negative size.
    const double w = box::bounded(el, false, n.width * std::hypot(sx * u.x, sy * u.y));
    const double h = box::bounded(el, true, n.height * std::hypot(-sx * u.y, sy * u.x));
    const geom::Pt c = centre_of(n);
    // Centres follow the group's box: if it starts at x 100 and is stretched by 1.5 with its left
    // edge still, a centre at 200 moves to 250.
    const geom::Pt c1{x1 + sx * (c.x - r->x), y1 + sy * (c.y - r->y)};
    const std::optional<Matrix> inv = parent_inverse(s.index, i);
    if (!inv) continue;
    const geom::Pt local = map_point(*inv, c1);
    apply_box(s, before, i, {local.x - w / 2, local.y - h / 2, w, h});
  }
}

EditorResult<std::vector<uint64_t>> targets_of(const Session& s, std::span<const doc::Id> ids) {
  return moving::transform_targets_of(s.index, ids);
}

// Repeated ids count as one element, so a list naming the same id twice still resizes along that
// element's own axes.
bool one_distinct(std::span<const doc::Id> ids) {
  if (ids.empty()) return false;
  return std::ranges::all_of(ids, [&](doc::Id id) { return id == ids.front(); });
}

}  // namespace

// Both conditions matter: one id may stand for several targets, and several ids may come down to
// one. Those cases go by the box around the targets, in world axes.
void resize(Session& s, StateMap& before, std::span<const uint64_t> targets, bool single,
            transform::Handle handle, bool proportional, bool from_center, double dx, double dy) {
  if (single && targets.size() == 1)
    resize_one(s, before, targets[0], handle, proportional, from_center, dx, dy);
  else
    resize_group(s, before, targets, handle, proportional, from_center, dx, dy);
}

// All checks and lookups come before the first edit, so a refused command has changed nothing and
// added nothing to before.
EditorResult<void> run_transform(Session& s, const Command& c, StateMap& before) {
  if (const auto* p = std::get_if<SetSize>(&c.v)) {
    if (auto r = check_size("width", p->width); !r) return r;
    if (auto r = check_size("height", p->height); !r) return r;
    const auto n = s.index.get(p->id);
    if (!n) return std::unexpected(EditorError::NoElement{p->id});
    set_size(s, before, *n, p->width, p->height);
    return {};
  }
  // Shared by MoveBy, which names its elements, and Nudge, which takes the current selection.
  const auto moving = [&](std::span<const doc::Id> ids, double dx,
                          double dy) -> EditorResult<void> {
    if (auto r = check_coord("dx", dx); !r) return r;
    if (auto r = check_coord("dy", dy); !r) return r;
    auto t = targets_of(s, ids);
    if (!t) return std::unexpected(std::move(t.error()));
    move_by(s, before, *t, dx, dy);
    return {};
  };
  if (const auto* p = std::get_if<MoveBy>(&c.v)) return moving(p->ids, p->dx, p->dy);
  if (const auto* p = std::get_if<Nudge>(&c.v)) return moving(s.selection.ids, p->dx, p->dy);
  if (const auto* p = std::get_if<ResizeBy>(&c.v)) {
    if (auto r = check_coord("dx", p->dx); !r) return r;
    if (auto r = check_coord("dy", p->dy); !r) return r;
    auto t = targets_of(s, p->ids);
    if (!t) return std::unexpected(std::move(t.error()));
    // Whether this is a single resize is judged from the ids in the command, not from the targets
    // they lead to.
    resize(s, before, *t, one_distinct(p->ids), p->handle, p->proportional, p->from_center, p->dx,
           p->dy);
    return {};
  }
  if (const auto* p = std::get_if<RotateBy>(&c.v)) {
    if (auto r = check_coord("rotation", p->degrees); !r) return r;
    if (p->pivot) {
      if (auto r = check_coord("pivot x", p->pivot->first); !r) return r;
      if (auto r = check_coord("pivot y", p->pivot->second); !r) return r;
    }
    auto t = targets_of(s, p->ids);
    if (!t) return std::unexpected(std::move(t.error()));
    rotate(s, before, *t, p->pivot, p->degrees);
    return {};
  }
  return std::unexpected(EditorError::NotAvailable{c.label_text()});
}

}  // namespace pelm::editor::command
