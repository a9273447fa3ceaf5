/*
 * Works out which position, angle and horizontal flip give an element its old world placement
 * under a new parent, then writes them in a single edit. The placement is computed and compared
 * with what the element already says before the edit starts, so a placement that can't be computed
 * or changes nothing leaves the element untouched.
 */
#include "editor/clipboard/rehome.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "doc/layout/results.h"
#include "editor/internal/round.h"

namespace pelm::editor::clipboard {
namespace {

using internal::round4;

// The limit the geometry commands hold positions to.
constexpr double POSITION_LIMIT = 1e9;

// Holds a position, an angle in degrees and at most one horizontal flip; a scale or skew left in
// the local matrix has no place here.
struct Placed {
  double x = 0, y = 0, rotation = 0;
  bool mirrored = false;
};

// The element's placement under the parent, or none when any number is not finite.
std::optional<Placed> placed_in(const Matrix& world, const Matrix& p, double w, double h,
                                std::pair<double, double> stored) {
  const auto [a, b, c, d, e, f] = p;
  const double det = a * d - b * c;
  // The finite test is needed because a NaN determinant would pass the comparison. A parent scaled
  // by 1e-5 has determinant 1e-10 and is accepted; one scaled by 1e-7 has 1e-14 and is refused.
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  const auto [aw, bw, cw, dw, txw, tyw] = world;
  // The local matrix is the parent's inverse times the world matrix; (la, lb) is where it sends
  // the x axis.
  const double la = (d * aw - c * bw) / det, lb = (a * bw - b * aw) / det;
  const double lc = (d * cw - c * dw) / det, ld = (a * dw - b * cw) / det;
  const double ltx = (d * (txw - e) - c * (tyw - f)) / det;
  const double lty = (a * (tyw - f) - b * (txw - e)) / det;
  Placed out;
  out.mirrored = la * ld < lb * lc;
  // A flip reverses the x axis, so the sign is undone before the angle is taken. A vertical flip
  // leaves the axis at (1, 0), which becomes (-1, 0): half a turn.
  const double sign = out.mirrored ? -1.0 : 1.0;
  out.rotation =
      internal::normal_angle(std::atan2(sign * lb, sign * la) * 180.0 / std::numbers::pi);
  // Turns and flips go about the centre of the box, so the centre is mapped and half the size
  // taken off. A 100 × 50 box at (10, 20), flipped vertically, has its centre at (60, 45) and
  // gives (10, 20) again.
  out.x = round4((w / 2) * la + (h / 2) * lc + ltx - w / 2 + stored.first);
  out.y = round4((w / 2) * lb + (h / 2) * ld + lty - h / 2 + stored.second);
  if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.rotation))
    return std::nullopt;
  // Clamping comes after the finite test, so an infinite position is refused instead of becoming
  // the limit.
  out.x = std::clamp(out.x, -POSITION_LIMIT, POSITION_LIMIT);
  out.y = std::clamp(out.y, -POSITION_LIMIT, POSITION_LIMIT);
  return out;
}

// The size with fill dimensions made fixed at the laid-out size; none stays none.
std::optional<doc::Size> fixed_fills(const std::optional<doc::Size>& size, double w, double h) {
  if (!size) return std::nullopt;
  doc::Size s = *size;
  if (s.w.is<doc::Dim::Fill>()) s.w = doc::Dim::Fixed{round4(w)};
  if (s.h.is<doc::Dim::Fill>()) s.h = doc::Dim::Fixed{round4(h)};
  return s;
}

bool same_position(const doc::Element& el, const Placed& p, bool in_flow) {
  if (in_flow) return !el.position;
  if (!el.position) return false;
  const auto* x = el.position->x.get_if<doc::Coord::Value>();
  const auto* y = el.position->y.get_if<doc::Coord::Value>();
  return x && y && x->value == p.x && y->value == p.y;
}

bool unchanged(const doc::Element& el, const Placed& p, bool in_flow,
               const std::optional<doc::Size>& size) {
  if (!same_position(el, p, in_flow)) return false;
  if (internal::normal_angle(el.rare->rotation.value_or(0)) != p.rotation) return false;
  const bool fx = el.flip && el.flip->first, fy = el.flip && el.flip->second;
  // A stored vertical flip counts as a change even when the placement is the same, since it is to
  // be rewritten as a horizontal flip with half a turn.
  if (fx != p.mirrored || fy) return false;
  if (!(size == el.size)) return false;
  return bool(el.rare->obb) == (p.rotation != 0);
}

std::array<double, 8> turned_box(const Placed& p, double w, double h) {
  std::array<double, 8> c = doc::layout::corners_of({p.x, p.y, w, h}, p.rotation);
  for (double& v : c) v = round4(v);
  return c;
}

}  // namespace

std::optional<Matrix> invert(const Matrix& m) {
  const auto [a, b, c, d, e, f] = m;
  const double det = a * d - b * c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  // For example, {2, 0, 0, 2, 10, 20} gives {0.5, 0, 0, 0.5, -5, -10}.
  return Matrix{d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
}

void rehome(doc::Element& el, const Matrix& world, const Matrix& parent, bool in_flow, double w,
            double h, std::pair<double, double> stored) {
  const std::optional<Placed> p = placed_in(world, parent, w, h, stored);
  if (!p) return;
  std::optional<doc::Size> size = fixed_fills(el.size, w, h);
  if (unchanged(el, *p, in_flow, size)) return;
  el.edit([&](doc::Element& e) {
    if (in_flow)
      e.position.reset();
    else
      e.position = doc::Position{doc::Coord::Value{p->x}, doc::Coord::Value{p->y}};
    if (p->rotation == 0) {
      if (e.rare->rotation) e.rare.mut().rotation.reset();
    } else {
      e.rare.mut().rotation = p->rotation;
    }
    if (p->mirrored)
      e.flip = std::pair{true, false};
    else if (e.flip)
      e.flip = std::pair{false, false};
    e.size = std::move(size);
    if (e.rare->obb) {
      if (p->rotation != 0)
        e.rare.mut().obb = turned_box(*p, w, h);
      else
        e.rare.mut().obb = std::nullopt;
    }
  });
}

}  // namespace pelm::editor::clipboard
