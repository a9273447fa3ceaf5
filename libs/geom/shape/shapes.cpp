/*
 * Builds box and ellipse outlines from straight lines and cubic quarter turns. box_path and
 * per_side_ring pass radii through fit_radii before push_box, which draws what it is given without
 * checking, so a new caller must fit them first or neighbouring curves can overlap. Unusable sizes
 * end the work early, while bad radii and widths merely count as 0.
 */
#include "geom/shape/shapes.h"

#include <algorithm>
#include <cmath>

namespace pelm::geom {

namespace {

double non_negative(double v) {
  return v > 0 && std::isfinite(v) ? v : 0.0;
}

bool usable_side(double v) {
  return v >= 0 && std::isfinite(v);
}

}  // namespace

Radii fit_radii(const Radii& radii, double w, double h) {
  Radii r;
  for (int i = 0; i < 4; ++i) r[i] = non_negative(radii[i]);
  double f = 1;
  const double lengths[4] = {w, h, w, h};
  // Edge order is top, right, bottom, left, matching lengths. Radii {60, 60, 0, 0} on 100 × 40
  // give 100/120, 40/60 and 40/60, so f ends at 2/3 and both become 40.
  const double sums[4] = {r[0] + r[1], r[1] + r[2], r[2] + r[3], r[0] + r[3]};
  for (int i = 0; i < 4; ++i) {
    // A NaN length leaves no room; an infinite one sets no limit.
    const double len = lengths[i] > 0 ? lengths[i] : 0.0;
    // Skipping a zero sum avoids 0/0; a sum that overflows to infinity brings f to 0 for a finite
    // length.
    if (sums[i] > 0) f = std::min(f, len / sums[i]);
  }
  if (f < 1) {
    for (double& v : r) v *= f;
  }
  return r;
}

void push_box(Path& path, const Radii& radii, double x, double y, double w, double h) {
  const double k = CIRCLE_K;
  const auto [tl, tr, br, bl] = radii;
  path.segs.reserve(path.segs.size() + 10);
  path.move_to(x + tl, y);
  path.line_to(x + w - tr, y);
  if (tr > 0) path.cubic_to(x + w - tr + k * tr, y, x + w, y + tr - k * tr, x + w, y + tr);
  path.line_to(x + w, y + h - br);
  if (br > 0) {
    path.cubic_to(x + w, y + h - br + k * br, x + w - br + k * br, y + h, x + w - br, y + h);
  }
  path.line_to(x + bl, y + h);
  if (bl > 0) path.cubic_to(x + bl - k * bl, y + h, x, y + h - bl + k * bl, x, y + h - bl);
  path.line_to(x, y + tl);
  if (tl > 0) path.cubic_to(x, y + tl - k * tl, x + tl - k * tl, y, x + tl, y);
  path.close();
}

std::optional<Path> box_path(const Radii& radii, double w, double h) {
  if (!usable_side(w) || !usable_side(h)) return std::nullopt;
  Path p;
  push_box(p, fit_radii(radii, w, h), 0, 0, w, h);
  return p;
}

std::optional<Path> ellipse_path(double w, double h) {
  if (!(w > 0 && std::isfinite(w) && h > 0 && std::isfinite(h))) return std::nullopt;
  const double k = CIRCLE_K, rx = w / 2, ry = h / 2;
  Path p;
  p.segs.reserve(6);
  p.move_to(rx, 0);
  p.cubic_to(rx + k * rx, 0, w, ry - k * ry, w, ry);
  p.cubic_to(w, ry + k * ry, rx + k * rx, h, rx, h);
  p.cubic_to(rx - k * rx, h, 0, ry + k * ry, 0, ry);
  p.cubic_to(0, ry - k * ry, rx - k * rx, 0, rx, 0);
  p.close();
  return p;
}

Path per_side_ring(const Radii& radii, const SideWidths& widths, doc::StrokePos pos, double w,
                   double h) {
  Path ring;
  ring.even_odd = true;
  if (!usable_side(w) || !usable_side(h)) return ring;
  double outer_k = 0.5, inner_k = 0.5;
  // The factors add up to 1: the share of each width outside the box edge and the share inside it.
  if (pos == doc::StrokePos::Inside) {
    outer_k = 0;
    inner_k = 1;
  } else if (pos == doc::StrokePos::Outside) {
    outer_k = 1;
    inner_k = 0;
  }
  const double t = non_negative(widths[0]), r = non_negative(widths[1]),
               b = non_negative(widths[2]), l = non_negative(widths[3]);
  const Radii fitted = fit_radii(radii, w, h);
  // Mean width at each corner: top-left, top-right, bottom-right, bottom-left.
  const Radii corner_width = {(t + l) / 2, (t + r) / 2, (b + r) / 2, (b + l) / 2};

  const double ow = w + (l + r) * outer_k, oh = h + (t + b) * outer_k;
  Radii outer = fitted;
  if (pos != doc::StrokePos::Inside) {
    for (int i = 0; i < 4; ++i) outer[i] = std::max(fitted[i] + outer_k * corner_width[i], 0.0);
  }
  // Grown radii are fitted again because a thick top can outgrow a short edge: widths {8, 0, 0, 0}
  // outside a square-cornered box 4 wide give 4 + 4 on a top edge of 4.
  push_box(ring, fit_radii(outer, ow, oh), -l * outer_k, -t * outer_k, ow, oh);

  const double iw = w - (l + r) * inner_k, ih = h - (t + b) * inner_k;
  if (iw > 0 && ih > 0) {
    Radii inner = fitted;
    if (pos != doc::StrokePos::Outside) {
      for (int i = 0; i < 4; ++i) inner[i] = std::max(fitted[i] - inner_k * corner_width[i], 0.0);
    }
    // Runs the same way round as the outer box, so it is the even-odd rule that makes it a hole.
    push_box(ring, fit_radii(inner, iw, ih), l * inner_k, t * inner_k, iw, ih);
  }
  return ring;
}

}  // namespace pelm::geom
