/*
 * Turns a laid-out document into paste-ready roots, each paired by index with its matrix, size and
 * hug offset. The bounds are then worked out from those stored placements alone, without the
 * layout.
 */
#include "editor/clipboard/clip.h"

#include <cmath>

#include "editor/tool/space.h"

namespace pelm::editor::clipboard {
namespace {

// The (cos, sin) of θ degrees reduced into [0, 360), exact for quarter turns.
std::pair<double, double> turn(double theta) {
  double t = std::fmod(theta, 360.0);
  // fmod keeps the sign of its input, so -90 becomes 270 here and gets the exact pair (0, -1).
  if (t < 0) t += 360.0;
  if (t == 0) return {1, 0};
  if (t == 90) return {0, 1};
  if (t == 180) return {-1, 0};
  if (t == 270) return {0, -1};
  const double r = t * M_PI / 180.0;
  return {std::cos(r), std::sin(r)};
}

RootPlacement placement_of(const doc::Element& el, const doc::layout::Layout& layout) {
  const doc::layout::Placement* p = layout.get(el.id);
  if (!p) return {};
  const auto [x, y, w, h] = p->local;
  const double sx = el.flip && el.flip->first ? -1 : 1;
  const double sy = el.flip && el.flip->second ? -1 : 1;
  const auto [cos, sin] = turn(p->rotation);
  const double a = sx * cos, b = sx * sin, c = -sy * sin, d = sy * cos;
  // Chosen so the box's centre stays put. A 100 by 40 box at (10, 20) turned by 90 gives tx = 10 +
  // 50 + 20 = 80 and ty = 20 + 20 - 50 = -10, and (50, 20) still lands on (60, 40).
  const double tx = x + (w / 2) * (1 - a) - (h / 2) * c;
  const double ty = y + (h / 2) * (1 - d) - (w / 2) * b;
  const auto hug = layout.hug_offsets.find(el.id);
  return {{a, b, c, d, tx, ty},
          w,
          h,
          hug == layout.hug_offsets.end() ? std::pair{0.0, 0.0} : hug->second};
}

}  // namespace

Clip Clip::from(doc::Document doc, const doc::layout::Layout& layout) {
  Clip clip;
  clip.roots.reserve(doc.roots.size());
  clip.placements.reserve(doc.roots.size());
  for (doc::Element& root : doc.roots) {
    if (root.kind.is<doc::ElementKind::Directive>()) continue;
    // Must come before the move below, since it reads the root's id and flip.
    clip.placements.push_back(placement_of(root, layout));
    clip.roots.push_back(std::move(root));
  }
  return clip;
}

std::optional<Box> Clip::bounds() const {
  space::Bounds b;
  for (const RootPlacement& p : placements)
    for (const space::Pt& pt : space::quad(p.matrix, p.width, p.height)) b.add(pt);
  return b.rect();
}

}  // namespace pelm::editor::clipboard
