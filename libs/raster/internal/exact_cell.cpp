#include "raster/internal/exact_cell.h"

#include <algorithm>
#include <cmath>

namespace pelm::raster::internal {

namespace {

bool inside(int winding, FillRule rule) {
  return rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
}

int32_t min_x(const RowPiece& p) {
  return std::min(p.xa, p.xb);
}
int32_t max_x(const RowPiece& p) {
  return std::max(p.xa, p.xb);
}

}  // namespace

void ExactRow::add_span(int& base, std::vector<Event>& events, double y0, double y1, int dir) {
  auto add = [&](double y, int delta) {
    if (y <= 0.0) {
      base += delta;
      return;
    }
    if (y >= 256.0) return;
    const auto it = std::lower_bound(events.begin(), events.end(), y,
                                     [](const Event& e, double v) { return e.y < v; });
    if (it != events.end() && it->y == y) {
      it->delta += delta;
      if (it->delta == 0) events.erase(it);  // a vertex's two edges cancel out
    } else {
      events.insert(it, {y, delta});
    }
  };
  add(y0, dir);
  add(y1, -dir);
}

void ExactRow::reset(std::span<const RowPiece> pieces) {
  pieces_ = pieces;
  // Keys of (x, index): the order is total, so the result does not depend on the sort.
  keys_.resize(pieces.size());
  auto sorted = [&](std::vector<uint32_t>& out, auto x_of) {
    for (uint32_t i = 0; i < pieces.size(); ++i) {
      keys_[i] = (uint64_t{static_cast<uint32_t>(x_of(pieces[i]))} << 32) | i;
    }
    std::sort(keys_.begin(), keys_.end());
    out.resize(pieces.size());
    for (size_t i = 0; i < keys_.size(); ++i) out[i] = static_cast<uint32_t>(keys_[i]);
  };
  sorted(by_max_, max_x);
  sorted(by_min_, min_x);
  next_left_ = next_open_ = 0;
  base_ = 0;
  left_.clear();
  open_.clear();
}

std::optional<uint8_t> ExactRow::coverage(int32_t column, FillRule rule, uint64_t& work) {
  const int32_t X0i = column * 256, X1i = X0i + 256;
  const double X0 = X0i, X1 = X1i;
  // Pieces now wholly left of the pixel add to the winding from the left.
  while (next_left_ < by_max_.size() && max_x(pieces_[by_max_[next_left_]]) <= X0i) {
    const RowPiece& p = pieces_[by_max_[next_left_++]];
    add_span(base_, left_, p.ya, p.yb, p.dir);
  }
  while (next_open_ < by_min_.size() && min_x(pieces_[by_min_[next_open_]]) < X1i) {
    open_.push_back(by_min_[next_open_++]);
  }
  std::erase_if(open_, [&](uint32_t i) { return max_x(pieces_[i]) <= X0i; });
  work += open_.size() + left_.size() + 1;

  segs_.clear();
  ys_.clear();
  events_.assign(left_.begin(), left_.end());
  int base = base_;
  auto add_left = [&](double y0, double y1, int dir) {
    if (y1 > y0) add_span(base, events_, y0, y1, dir);
  };

  for (uint32_t i : open_) {
    const RowPiece& p = pieces_[i];
    const double xa = p.xa, xb = p.xb, ya = p.ya, yb = p.yb;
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
    if (segs_.size() == MAX_EXACT_CELL_PIECES) return std::nullopt;
    segs_.push_back({x_of(y_lo), y_lo, x_of(y_hi), y_hi, p.dir});
    ys_.push_back(y_lo);
    ys_.push_back(y_hi);
  }

  // Where two pieces inside the pixel cross, their order changes: split the rows there.
  for (size_t i = 0; i < segs_.size(); ++i) {
    for (size_t j = i + 1; j < segs_.size(); ++j) {
      const Seg& a = segs_[i];
      const Seg& b = segs_[j];
      const double lo = std::max(a.y0, b.y0), hi = std::min(a.y1, b.y1);
      if (!(hi > lo)) continue;
      const double d_lo = a.x_at(lo) - b.x_at(lo);
      const double d_hi = a.x_at(hi) - b.x_at(hi);
      if ((d_lo < 0 && d_hi > 0) || (d_lo > 0 && d_hi < 0)) {
        ys_.push_back(lo + (hi - lo) * (d_lo / (d_lo - d_hi)));
      }
    }
  }
  work += segs_.size() * segs_.size();
  ys_.push_back(0.0);
  ys_.push_back(256.0);
  for (const Event& e : events_) ys_.push_back(e.y);
  std::sort(ys_.begin(), ys_.end());
  ys_.erase(std::unique(ys_.begin(), ys_.end()), ys_.end());

  // Between breaks the pieces keep their order: the covered width is linear in y, so each slab
  // adds the mean of its covered widths at top and bottom times its height.
  double area = 0.0;
  size_t next_event = 0;
  int left_winding = base;
  for (size_t k = 0; k + 1 < ys_.size(); ++k) {
    const double y0 = std::max(ys_[k], 0.0), y1 = std::min(ys_[k + 1], 256.0);
    if (!(y1 > y0)) continue;
    const double ym = 0.5 * (y0 + y1);
    while (next_event < events_.size() && events_[next_event].y < ym) {
      left_winding += events_[next_event++].delta;
    }
    int winding = left_winding;
    active_.clear();
    for (const Seg& s : segs_) {
      if (s.y0 < ym && ym < s.y1) {
        active_.push_back(
            {s.x_at(ym), std::clamp(s.x_at(y0), X0, X1), std::clamp(s.x_at(y1), X0, X1), s.dir});
      }
    }
    std::sort(active_.begin(), active_.end(),
              [](const Active& a, const Active& b) { return a.xm < b.xm; });
    double top = 0.0, bottom = 0.0, from_t = X0, from_b = X0;
    for (const Active& a : active_) {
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
