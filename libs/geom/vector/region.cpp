// Region fills: the outer loop with its holes cut out, by the even-odd rule when the holes are
// plainly inside and apart, else by boolean operations checked against the even-odd reading.
#include <algorithm>
#include <cmath>

#include "geom/boolean/operand.h"
#include "geom/vector/network.h"
#include "geom/vector/plain_holes.h"

namespace pelm::geom {

namespace {

// The length of `p` flattened at `tol`, each polyline measured with its closing edge.
double closed_length(const Path& p, double tol) {
  double len = 0;
  for (const Polyline& pl : p.flatten(tol)) {
    const std::vector<Pt>& q = pl.points;
    for (size_t i = 0; i < q.size(); ++i) len += (q[(i + 1) % q.size()] - q[i]).len();
  }
  return len;
}

double abs_area(const Shapes& s) {
  double a = 0;
  for (const Shape& shape : s) {
    for (const Contour& c : shape) a += twice_signed_area(c) * 0.5;
  }
  return std::abs(a);
}

Operand leaf(Path p) {
  std::vector<Path> v;
  v.push_back(std::move(p));
  return Operand::paths(std::move(v));
}

Operand pair(doc::BoolOp op, Operand a, Operand b) {
  std::vector<Operand> kids;
  kids.push_back(std::move(a));
  kids.push_back(std::move(b));
  return Operand::op(op, std::move(kids));
}

// The boolean road: the subtraction, unless the even-odd reading of the combined path agrees
// with it within the flattening error.
Path boolean_fill(const Operand& subtract, const Path& combined, double e, double tol) {
  const Shapes r = evaluate(subtract, tol);
  const Shapes eo = evaluate(leaf(combined), tol);
  const Shapes x = evaluate(pair(doc::BoolOp::Exclude, leaf(to_path(r)), leaf(to_path(eo))), tol);
  const double len = closed_length(combined, tol);
  const double a = abs_area(x);
  if (!std::isfinite(a) || a > e * (e * 1e-9) + (2 * tol) * len) return to_path(r);
  return combined;
}

}  // namespace

std::optional<Path> VectorGeom::region_fill(size_t r, bool allow_plain) const {
  std::optional<RegionLoops> loops = region_loops(r);
  if (!loops) return std::nullopt;
  if (loops->holes.empty()) {
    if (loops->outer.segs.empty()) return std::nullopt;
    return std::move(loops->outer);
  }
  Path combined = loops->outer;
  for (const Path& h : loops->holes) combined.push_path(h);
  combined.even_odd = true;
  // The extent of the subtraction's operands: the box of all their points, which the combined
  // path holds too.
  const std::optional<Box> box = combined.bounds();
  const double e = box ? std::max((*box)[2] - (*box)[0], (*box)[3] - (*box)[1]) : 0;
  const double tol = e > 0 && std::isfinite(e) ? std::max(e * 0x1p-14, 1e-9) : 0.001;
  if (allow_plain && plain_holes(loops->outer, loops->holes, tol)) return combined;
  const Operand subtract = pair(doc::BoolOp::Subtract, leaf(std::move(loops->outer)),
                                Operand::paths(std::move(loops->holes)));
  Path out = boolean_fill(subtract, combined, e, tol);
  if (out.segs.empty()) return std::nullopt;
  return out;
}

}  // namespace pelm::geom
