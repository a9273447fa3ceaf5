/*
 * Maintains an ordered list of distinct ids, and measures and hit-tests the frame around chosen
 * nodes. `of_nodes` yields a frame whose matrix maps box offsets to the page; `hit` inverts that
 * matrix to turn a page point into a handle, the body, a rotation zone or nothing, and `outward`
 * maps a handle's direction back to the page. Handles share one numbering: 0 to 7 in order around
 * the box from its low-x, low-y corner, corners even and sides odd.
 */
#include "editor/session/selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "base/flat_map.h"
#include "base/id_hash.h"
#include "editor/internal/zoom.h"

namespace pelm::editor::session {

namespace {

// Ids met so far: an open-addressing table, one allocation for the whole list.
using Seen = base::FlatMap<doc::Id, bool, base::IdHash>;

enum class Side { Low, Mid, High };

// Points beyond either end count as Low or High. The caller keeps `q` within a quarter of `len`,
// so at least half stays Mid: with len 8 and q 2, what lies between 2 and 6.
Side side_of(double t, double len, double q) {
  if (t <= q) return Side::Low;
  if (t >= len - q) return Side::High;
  return Side::Mid;
}

BoundsHit handle(uint8_t i) {
  return BoundsHit{BoundsHit::Handle{i}};
}

// The handle for sides (sx, sy) inside the box; Body in the middle.
BoundsHit inside_hit(Side sx, Side sy) {
  static constexpr int8_t TABLE[3][3] = {{0, 7, 6}, {1, -1, 5}, {2, 3, 4}};  // [sx][sy]
  const int8_t h = TABLE[static_cast<int>(sx)][static_cast<int>(sy)];
  return h < 0 ? BoundsHit{BoundsHit::Body{}} : handle(static_cast<uint8_t>(h));
}

// The rotation zone within 18 screen pixels of a corner; (u, v) are box coordinates and `m` maps
// box offsets to page offsets.
std::optional<BoundsHit> rotation_zone(const Matrix& m, double u, double v, double w, double h,
                                       double zoom) {
  const double reach = 18 / zoom;
  const double cx[4] = {0, w, w, 0};
  const double cy[4] = {0, 0, h, h};
  for (uint8_t k = 0; k < 4; ++k) {
    const double du = u - cx[k], dv = v - cy[k];
    // Measured after mapping the offset through the matrix, so the reach is a circle on the page
    // even when the box is scaled or skewed. The first corner in reach wins.
    if (std::hypot(m[0] * du + m[2] * dv, m[1] * du + m[3] * dv) <= reach)
      return BoundsHit{BoundsHit::Rotate{static_cast<uint8_t>(2 * k)}};
  }
  return std::nullopt;
}

// Axis-aligned bounds from the running min/max of finite corners.
struct Extent {
  // Starts inverted so the first finite corner sets all four limits; `rect` has meaning just when
  // `any` is true.
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  bool any = false;
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    any = true;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void add_quad(const std::array<double, 8>& q) {
    for (int i = 0; i < 4; ++i) add(q[2 * i], q[2 * i + 1]);
  }
  Rect rect() const { return {x0, y0, x1 - x0, y1 - y0}; }
};

}  // namespace

bool Selection::set(std::span<const doc::Id> given) {
  if (std::ranges::equal(given, ids)) return false;
  std::vector<doc::Id> next;
  next.reserve(given.size());
  Seen seen;
  seen.reserve(given.size());
  for (doc::Id id : given)
    if (seen.try_emplace(id, true).second) next.push_back(id);
  // Compared after deduplication: with ids 1, 2 a given 1, 2, 1 passes the early exit yet changes
  // nothing. Order counts, so 2, 1 is a change.
  const bool changed = next != ids;
  ids = std::move(next);
  return changed;
}

bool Selection::add(std::span<const doc::Id> given) {
  Seen seen;
  seen.reserve(ids.size() + given.size());
  for (doc::Id id : ids) seen.try_emplace(id, true);
  const size_t before = ids.size();
  for (doc::Id id : given)
    if (seen.try_emplace(id, true).second) ids.push_back(id);
  return ids.size() != before;
}

bool Selection::remove(std::span<const doc::Id> given) {
  Seen gone;
  gone.reserve(given.size());
  for (doc::Id id : given) gone.try_emplace(id, true);
  const size_t before = ids.size();
  std::erase_if(ids, [&](doc::Id id) { return gone.contains(id); });
  return ids.size() != before;
}

std::optional<SelectionBounds> SelectionBounds::of_nodes(const SceneIndex& index,
                                                         std::span<const uint64_t> nodes,
                                                         bool single) {
  if (nodes.empty()) return std::nullopt;
  SelectionBounds b;
  Extent ext;
  // A single node keeps its own rotated frame; with `single` false, even one node gets a
  // page-aligned box.
  if (nodes.size() == 1 && single) {
    const Node& n = index.nodes[nodes[0]];
    const auto q = n.quad();
    ext.add_quad(q);
    if (!ext.any) return std::nullopt;
    b.target = n.id;
    b.matrix = n.world;
    b.size = {n.width, n.height};
    for (int i = 0; i < 4; ++i) b.corners[i] = {q[2 * i], q[2 * i + 1]};
    b.aabb = ext.rect();
    // Degrees of the node's x axis: an axis of (0, 1) gives 90.
    b.angle = std::atan2(n.world[1], n.world[0]) * 57.29577951308232;
    return b;
  }
  for (uint64_t i : nodes) ext.add_quad(index.nodes[i].quad());
  if (!ext.any) return std::nullopt;
  const Rect r = ext.rect();
  b.matrix = {1, 0, 0, 1, r.x, r.y};
  b.size = {r.w, r.h};
  b.corners = {{{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}}};
  b.aabb = r;
  return b;
}

std::optional<BoundsHit> hit(const SelectionBounds& b, double x, double y, double zoom) {
  zoom = internal::effective_zoom(zoom);
  const auto& m = b.matrix;
  const double det = m[0] * m[3] - m[1] * m[2];
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return std::nullopt;
  const double px = x - m[4], py = y - m[5];
  const double u = (m[3] * px - m[2] * py) / det;
  const double v = (m[0] * py - m[1] * px) / det;
  const double w = b.size[0], h = b.size[1];
  // Tolerances are screen pixels: 6 along each frame axis, whatever the frame's own scale.
  const double sx = std::hypot(m[0], m[1]), sy = std::hypot(m[2], m[3]);
  // At zoom 2 on an axis scaled by 3, 6 / (2 × 3) is 1 box unit, which is 6 pixels on screen.
  const double rx = 6 / (zoom * sx), ry = 6 / (zoom * sy);
  const double qx = std::min(rx, w / 4), qy = std::min(ry, h / 4);
  const bool inside = -rx <= u && u <= w + rx && -ry <= v && v <= h + ry;
  Side sx_side = side_of(u, w, qx);
  Side sy_side = side_of(v, h, qy);
  const bool thin_h = h * zoom * sy < 8, thin_w = w * zoom * sx < 8;
  if (thin_h && !thin_w) {
    // Under 8 pixels tall, the top and bottom handles stay reachable just near the middle of the
    // width; elsewhere the row is forced to Mid, which leaves the side handles and the body.
    if (!(sx_side == Side::Mid && std::abs(u - w / 2) <= rx)) sy_side = Side::Mid;
  } else if (thin_w && !thin_h) {
    if (sy_side == Side::Mid && std::abs(v - h / 2) <= ry) {
      // the middle band keeps the side handles
    } else if (inside) {
      // Away from the middle band a narrow box gives up its corners, so its ends answer as handles
      // 1 and 5 across the full width.
      if (sy_side == Side::Low) return handle(1);
      if (sy_side == Side::High) return handle(5);
      return BoundsHit{BoundsHit::Body{}};
    } else {
      return rotation_zone(m, u, v, w, h, zoom);
    }
  }
  if (inside) return inside_hit(sx_side, sy_side);
  return rotation_zone(m, u, v, w, h, zoom);
}

std::array<double, 2> outward(const SelectionBounds& b, uint8_t i) {
  static constexpr int8_t DX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
  static constexpr int8_t DY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
  const double dx = DX[i % 8], dy = DY[i % 8];
  const auto& m = b.matrix;
  const double ox = m[0] * dx + m[2] * dy, oy = m[1] * dx + m[3] * dy;
  const double len = std::hypot(ox, oy);
  // A collapsed matrix can map the direction to zero; it is returned as it is, since dividing
  // would give NaN.
  return len == 0 ? std::array{ox, oy} : std::array{ox / len, oy / len};
}

}  // namespace pelm::editor::session
