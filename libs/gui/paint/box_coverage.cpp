/*
 * Works out by area arithmetic, not sampling, how much of a pixel a rounded box covers, and keeps
 * the results for small boxes. The constructor scales the box to device pixels and records a
 * square for each rounded corner. `at` starts from the pixel's overlap with the box and subtracts
 * what the corners cut off, while `full_span` finds the run of a row that is clear of the corner
 * squares. `CoverageCache::find` fills a tile by calling `at` for its pixels and hands the same
 * tile out again when a later box has an equal key.
 */
#include "gui/paint/box_coverage.h"

#include <algorithm>
#include <cmath>

#include "gui/internal/numbers.h"

namespace pelm::gui {

namespace {

// ∫ sqrt(1 - x²) dx.
double arc_integral(double x) {
  // Rounding can push an argument slightly past 1, where both `sqrt` and `asin` would leave their
  // domain.
  x = std::clamp(x, 0.0, 1.0);
  return 0.5 * (x * std::sqrt(std::max(0.0, 1 - x * x)) + std::asin(x));
}

// The area of the unit quarter disc inside [a, b] × [c, d], all within 0..1.
double quarter_disc_area(double a, double b, double c, double d) {
  // (a, c) is the rectangle's point nearest the centre and (b, d) the farthest, so one test of
  // each settles the two easy cases.
  if (a * a + c * c >= 1) return 0;                 // wholly outside
  if (b * b + d * d <= 1) return (b - a) * (d - c);  // wholly inside
  // Left of x_top the arc is above the rectangle; between x_top and x_bottom it crosses it.
  double x_top = d >= 1 ? 0 : std::sqrt(1 - d * d);
  // For the whole unit square x_top is 0 and x_bottom is 1, so `full` is 0 and `crossing` is
  // arc_integral(1) = π/4, the area of the quarter disc.
  double x_bottom = std::sqrt(std::max(0.0, 1 - c * c));
  double full = (d - c) * std::max(0.0, std::min(b, x_top) - a);
  double lo = std::max(a, x_top), hi = std::min(b, x_bottom);
  double crossing = hi > lo ? arc_integral(hi) - arc_integral(lo) - c * (hi - lo) : 0;
  return full + crossing;
}

}  // namespace

BoxCoverage::BoxCoverage(const Bounds& box, const EllipticCorners& radii, float scale) {
  double s = scale;
  x0_ = double(box.x) * s;
  y0_ = double(box.y) * s;
  x1_ = double(box.right()) * s;
  y1_ = double(box.bottom()) * s;
  auto corner = [&](Point r, bool right, bool bottom) {
    double rx = std::max(0.0, double(r.x) * s), ry = std::max(0.0, double(r.y) * s);
    // One zero radius is enough to make the corner square; rx = 0 is the mark by which `at` and
    // `full_span` skip it.
    if (!(rx > 0 && ry > 0)) return Corner{0, 0, 0, 0, 0, 0, 0, 0};
    double zx0 = right ? x1_ - rx : x0_, zy0 = bottom ? y1_ - ry : y0_;
    return Corner{zx0,
                  zy0,
                  zx0 + rx,
                  zy0 + ry,
                  right ? zx0 : zx0 + rx,
                  bottom ? zy0 : zy0 + ry,
                  rx,
                  ry};
  };
  corners_ = {corner(radii.top_left, false, false), corner(radii.top_right, true, false),
              corner(radii.bottom_right, true, true), corner(radii.bottom_left, false, true)};
}

float BoxCoverage::at(int32_t x, int32_t y) const {
  double px0 = x, px1 = double(x) + 1, py0 = y, py1 = double(y) + 1;
  double w = std::min(px1, x1_) - std::max(px0, x0_);
  double h = std::min(py1, y1_) - std::max(py0, y0_);
  if (!(w > 0 && h > 0)) return 0;
  double area = w * h;
  for (const Corner& c : corners_) {
    if (!(c.rx > 0)) continue;
    double xa = std::max(px0, c.x0), xb = std::min(px1, c.x1);
    double ya = std::max(py0, c.y0), yb = std::min(py1, c.y1);
    if (!(xb > xa && yb > ya)) continue;
    // The part of the pixel in the corner square, in the ellipse's unit coordinates.
    double ua = std::abs(xa - c.cx) / c.rx, ub = std::abs(xb - c.cx) / c.rx;
    double va = std::abs(ya - c.cy) / c.ry, vb = std::abs(yb - c.cy) / c.ry;
    // In a left or top corner the distance to the centre shrinks as the coordinate grows, so the
    // ends arrive reversed, and the area formula needs a <= b and c <= d.
    if (ua > ub) std::swap(ua, ub);
    if (va > vb) std::swap(va, vb);
    ua = std::min(ua, 1.0), ub = std::min(ub, 1.0), va = std::min(va, 1.0), vb = std::min(vb, 1.0);
    double inside = c.rx * c.ry * quarter_disc_area(ua, ub, va, vb);
    // The cut is floored at zero so that rounding in `inside` cannot add area to the pixel.
    area -= std::max(0.0, (xb - xa) * (yb - ya) - inside);
  }
  return float(std::clamp(area, 0.0, 1.0));
}

std::pair<int32_t, int32_t> BoxCoverage::full_span(int32_t y) const {
  double py0 = y, py1 = double(y) + 1;
  // A row that the top or bottom edge cuts through has no fully covered pixel.
  if (!(py0 >= y0_ && py1 <= y1_)) return {0, 0};
  double left = x0_, right = x1_;
  for (size_t i = 0; i < corners_.size(); ++i) {
    const Corner& c = corners_[i];
    if (!(c.rx > 0) || !(py1 > c.y0 && py0 < c.y1)) continue;
    bool on_right = i == 1 || i == 2;
    if (on_right) {
      // The run stops at the corner's whole square, not at the arc, so pixels inside the arc but
      // within the square are left for `at` to value.
      right = std::min(right, c.x0);
    } else {
      left = std::max(left, c.x1);
    }
  }
  // Rounding goes inwards: edges at 4.6 and 72.6 give the pixels [5, 72).
  return {internal::ceil_i32(left), internal::floor_i32(right)};
}

raster::IntRect BoxCoverage::device_rect() const {
  return {internal::floor_i32(x0_), internal::floor_i32(y0_), internal::ceil_i32(x1_),
          internal::ceil_i32(y1_)};
}

std::array<double, 12> BoxCoverage::key(int32_t ox, int32_t oy) const {
  const Corner& a = corners_[0];
  const Corner& b = corners_[1];
  const Corner& c = corners_[2];
  const Corner& d = corners_[3];
  return {x0_ - ox, y0_ - oy, x1_ - ox, y1_ - oy, a.rx, a.ry, b.rx, b.ry, c.rx, c.ry, d.rx, d.ry};
}

namespace {
// Tiles up to this many pixels are kept; at most this many tiles.
constexpr int64_t MAX_TILE_PIXELS = 1 << 14;
constexpr size_t MAX_TILES = 32;
}  // namespace

const CoverageCache::Tile* CoverageCache::find(const BoxCoverage& outer,
                                               const BoxCoverage* inner) {
  raster::IntRect r = outer.device_rect();
  if (r.is_empty() || r.width() * r.height() > MAX_TILE_PIXELS) return nullptr;
  std::array<double, 24> key{};
  // Both keys are taken from the outer box's origin, because the inner coverage is sampled over
  // the outer rectangle too.
  auto ok = outer.key(r.x0, r.y0);
  std::copy(ok.begin(), ok.end(), key.begin());
  if (inner) {
    auto ik = inner->key(r.x0, r.y0);
    std::copy(ik.begin(), ik.end(), key.begin() + 12);
  }
  // Part of the match, since a tile stored without an inner box has an empty `inner` vector, which
  // a caller who passed one would index.
  bool has_inner = inner != nullptr;
  for (Entry& e : entries_) {
    if (e.has_inner == has_inner && e.key == key &&
        e.tile.rect.width() == r.width() && e.tile.rect.height() == r.height()) {
      // The stored tile itself is moved, so a pointer returned earlier for it now shows the new
      // rectangle. A caller should finish with one tile before asking for the next.
      e.tile.rect = r;
      return &e.tile;
    }
  }
  Tile t{r, {}, {}};
  size_t n = size_t(r.width() * r.height());
  t.outer.resize(n);
  if (inner) t.inner.resize(n);
  size_t i = 0;
  for (int32_t y = r.y0; y < r.y1; ++y) {
    for (int32_t x = r.x0; x < r.x1; ++x, ++i) {
      t.outer[i] = outer.at(x, y);
      if (inner) t.inner[i] = inner->empty() ? 0.0f : inner->at(x, y);
    }
  }
  Entry e{key, has_inner, std::move(t)};
  entries_.reserve(MAX_TILES);  // tiles handed out stay where they are
  if (entries_.size() < MAX_TILES) {
    entries_.push_back(std::move(e));
    return &entries_.back().tile;
  }
  // Once full, the slots are overwritten in turn, oldest first, and a pointer into the slot then
  // sees another box's tile.
  Entry& slot = entries_[next_];
  next_ = (next_ + 1) % MAX_TILES;
  slot = std::move(e);
  return &slot.tile;
}

}  // namespace pelm::gui
