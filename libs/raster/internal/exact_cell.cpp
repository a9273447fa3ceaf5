#include "raster/internal/exact_cell.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelm::raster::internal {

namespace {

struct Seg {  // a piece clipped to the pixel, y0 < y1
  double x0, y0, x1, y1;
  int dir;
  double x_at(double y) const { return x0 + (x1 - x0) * ((y - y0) / (y1 - y0)); }
};

struct Span {  // a piece (or part) left of the pixel: adds dir to the winding over y0 .. y1
  double y0, y1;
  int dir;
};

bool inside(int winding, FillRule rule) {
  return rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
}

}  // namespace

std::optional<uint8_t> exact_cell_coverage(std::span<const RowPiece> row, int32_t column,
                                           FillRule rule, uint64_t& work) {
  const double X0 = 256.0 * column, X1 = X0 + 256.0;
  std::vector<Seg> segs;
  std::vector<Span> spans;
  std::vector<double> ys = {0.0, 256.0};
  int base = 0;  // winding from pieces left of the pixel over the whole row
  work += row.size();

  auto add_left = [&](double y0, double y1, int dir) {
    if (!(y1 > y0)) return;
    if (y0 <= 0.0 && y1 >= 256.0) {
      base += dir;
    } else {
      spans.push_back({y0, y1, dir});
      ys.push_back(y0);
      ys.push_back(y1);
    }
  };

  for (const RowPiece& p : row) {
    const double xa = p.xa, xb = p.xb, ya = p.ya, yb = p.yb;
    if (std::max(xa, xb) <= X0) {
      add_left(ya, yb, p.dir);
      continue;
    }
    if (std::min(xa, xb) >= X1) continue;
    // The piece meets the pixel: cut off what lies left or right of it.
    double y_lo = ya, y_hi = yb;  // the part inside, in y
    if (xa != xb) {
      auto y_at = [&](double x) { return ya + (yb - ya) * ((x - xa) / (xb - xa)); };
      if (xa < X0) {  // starts left, moving right
        const double y = y_at(X0);
        add_left(ya, y, p.dir);
        y_lo = y;
      } else if (xb < X0) {  // ends left, moving left
        const double y = y_at(X0);
        add_left(y, yb, p.dir);
        y_hi = y;
      }
      if (xa > X1) y_lo = std::max(y_lo, y_at(X1));
      if (xb > X1) y_hi = std::min(y_hi, y_at(X1));
    }
    if (!(y_hi > y_lo)) continue;
    const auto x_of = [&](double y) {
      return xa == xb ? xa : std::clamp(xa + (xb - xa) * ((y - ya) / (yb - ya)), X0, X1);
    };
    if (segs.size() == MAX_EXACT_CELL_PIECES) return std::nullopt;
    segs.push_back({x_of(y_lo), y_lo, x_of(y_hi), y_hi, p.dir});
    ys.push_back(y_lo);
    ys.push_back(y_hi);
  }

  // Where two pieces inside the pixel cross, their order changes: split the rows there.
  for (size_t i = 0; i < segs.size(); ++i) {
    for (size_t j = i + 1; j < segs.size(); ++j) {
      const double lo = std::max(segs[i].y0, segs[j].y0), hi = std::min(segs[i].y1, segs[j].y1);
      if (!(hi > lo)) continue;
      const double d_lo = segs[i].x_at(lo) - segs[j].x_at(lo);
      const double d_hi = segs[i].x_at(hi) - segs[j].x_at(hi);
      if ((d_lo < 0 && d_hi > 0) || (d_lo > 0 && d_hi < 0)) {
        ys.push_back(lo + (hi - lo) * (d_lo / (d_lo - d_hi)));
      }
    }
  }
  work += segs.size() * segs.size();
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  // Between breaks the pieces keep their order: the covered width is linear in y, so each slab
  // adds the mean of its covered widths at top and bottom times its height.
  struct Active {
    double xm, xt, xb;
    int dir;
  };
  std::vector<Active> active;
  double area = 0.0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const double y0 = std::max(ys[k], 0.0), y1 = std::min(ys[k + 1], 256.0);
    if (!(y1 > y0)) continue;
    const double ym = 0.5 * (y0 + y1);
    int winding = base;
    for (const Span& s : spans) {
      if (s.y0 < ym && ym < s.y1) winding += s.dir;
    }
    active.clear();
    for (const Seg& s : segs) {
      if (s.y0 < ym && ym < s.y1) {
        active.push_back(
            {s.x_at(ym), std::clamp(s.x_at(y0), X0, X1), std::clamp(s.x_at(y1), X0, X1), s.dir});
      }
    }
    std::sort(active.begin(), active.end(),
              [](const Active& a, const Active& b) { return a.xm < b.xm; });
    double top = 0.0, bottom = 0.0, from_t = X0, from_b = X0;
    for (const Active& a : active) {
      if (inside(winding, rule)) {
        top += a.xt - from_t;
        bottom += a.xb - from_b;
      }
      from_t = a.xt;
      from_b = a.xb;
      winding += a.dir;
    }
    if (inside(winding, rule)) {
      top += X1 - from_t;
      bottom += X1 - from_b;
    }
    area += 0.5 * (top + bottom) * (y1 - y0);
  }
  const double cov = std::clamp(area / 65536.0, 0.0, 1.0);
  return static_cast<uint8_t>(std::floor(cov * 255.0 + 0.5));
}

}  // namespace pelm::raster::internal
