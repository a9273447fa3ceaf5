#include "raster/fill.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/internal/curve.h"
#include "raster/internal/exact_cell.h"

namespace pelm::raster {

namespace {

using internal::RowPiece;
using internal::Vec2;

// Fixed point: 8 fractional bits. A cell's doubled area unit: a full pixel is 2·256·256.
constexpr int32_t ONE = 256;
constexpr uint32_t FULL = 2 * 256 * 256;
// Cells per band: larger windows are swept in bands of rows so memory stays bounded.
constexpr int64_t BAND_CELLS = int64_t{1} << 21;
// Bounds on the exact treatment of pixels where edges overlap, per band: pieces gathered and
// pieces examined. Past them the accumulated coverage stands (still deterministic).
constexpr uint64_t EXACT_PIECES = uint64_t{1} << 20;
constexpr uint64_t EXACT_WORK = uint64_t{1} << 26;
// Cell owner words: the id of the last edge that crossed the cell, and a flag for a cell that
// two edges which are not neighbours on a contour both cross.
constexpr uint32_t CONFLICT = 0x80000000u;
constexpr uint32_t SECOND = 0x40000000u;  // a second source, the first one's neighbour
constexpr uint32_t MANY = 0x20000000u;    // a chain of three or more neighbouring sources
constexpr uint32_t UP = 0x10000000u;      // pieces running up (y decreasing) crossed the cell
constexpr uint32_t DOWN = 0x08000000u;    // pieces running down crossed the cell
constexpr uint32_t ID_MASK = 0x07ffffffu;

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  if ((a % b) < 0) --q;
  return q;
}

uint8_t div255(uint32_t x) {
  x += 128;
  return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

uint8_t coverage_non_zero(uint32_t acc) {
  const uint32_t m = static_cast<int32_t>(acc) < 0 ? 0u - acc : acc;
  return m >= FULL ? 255 : static_cast<uint8_t>((m * 255u + FULL / 2) >> 17);
}

uint8_t coverage_even_odd(uint32_t acc) {
  uint32_t m = acc & (2 * FULL - 1);
  if (m > FULL) m = 2 * FULL - m;
  return static_cast<uint8_t>((m * 255u + FULL / 2) >> 17);
}

// Adds coverage c to mask byte m: their union, m + c - m·c/255.
void put(uint8_t& m, uint8_t c) {
  if (c == 0) return;
  if (m == 0 || c == 255) {
    m = c;
  } else {
    m = static_cast<uint8_t>(m + c - div255(uint32_t{m} * c));
  }
}

// Signed-area accumulation over one band of rows. Each cell of a row holds, per edge piece
// inside it, dy·(2 - fx0 - fx1) for its own pixel and dy·(fx0 + fx1) for the next one (in fixed
// point), so the running sum along a row is the integral of the winding number over each pixel
// (doubled). Arithmetic is modular (unsigned), which keeps even-odd exact under any winding and
// makes overflow harmless.
//
// The sum maps to coverage exactly wherever a pixel holds at most two neighbouring winding
// numbers, which one source of edges (a line, or the chords of a curve that cannot loop), two
// sources meeting at a vertex, or a chain of neighbouring sources all running the same way in y
// (which cannot cross itself) always gives. Any other cell is flagged; in a second sweep the
// edge pieces of its row are gathered and the pixel is computed exactly.
class Accumulator {
 public:
  Accumulator(int32_t width, int32_t band_rows)
      : width_(width),
        stride_(static_cast<size_t>(width) + 2),
        cells_(stride_ * static_cast<size_t>(band_rows), 0u),
        owner_(stride_ * static_cast<size_t>(band_rows), 0u),
        row_min_(static_cast<size_t>(band_rows), INT32_MAX),
        row_max_(static_cast<size_t>(band_rows), -1),
        row_state_(static_cast<size_t>(band_rows), 0),
        row_pieces_(static_cast<size_t>(band_rows), 0) {}

  void set_band(int32_t top, int32_t rows) {
    top_ = top;
    rows_ = rows;
    collecting_ = false;
    any_conflict_ = false;
    next_id_ = 0;
    pieces_.clear();
  }
  int32_t top() const { return top_; }
  int32_t bottom() const { return top_ + rows_; }

  // Called before the first segment of each contour.
  void begin_contour() {
    first_of_contour_ = true;
    if (next_id_ < ID_MASK) ++next_id_;  // a gap: contours are no neighbours of each other
  }

  // Starts the edges of one source: one segment of the path, or one chord of a curve that may
  // loop. Every source takes an id, so neighbours on a contour have consecutive ids; `closing`
  // marks the segment back to the contour's start, the neighbour of its first.
  void begin_source(bool closing = false) {
    id_ = next_id_ < ID_MASK ? ++next_id_ : ID_MASK;
    if (first_of_contour_) contour_first_ = id_;
    first_of_contour_ = false;
    closing_ = closing;
  }

  // An edge of the current source in window coordinates (pixels, doubles). Clipped to the band;
  // parts left of the window are pressed onto x = 0 (only their winding matters there), parts
  // right of it onto x = width (they touch no visible pixel).
  void edge(Vec2 a, Vec2 b) {
    if (a.y == b.y) {
      horizontal(a.x, b.x, a.y);
      return;
    }
    int dir = 1;
    if (a.y > b.y) {
      std::swap(a, b);
      dir = -1;
    }
    const double top = static_cast<double>(top_), bottom = top + rows_;
    if (b.y <= top || a.y >= bottom) return;
    Vec2 p = a, q = b;
    if (a.y < top) p = {a.x + (b.x - a.x) * ((top - a.y) / (b.y - a.y)), top};
    if (b.y > bottom) q = {a.x + (b.x - a.x) * ((bottom - a.y) / (b.y - a.y)), bottom};
    // Split where the edge crosses x = 0 and x = width, so that clamping changes no area.
    const double w = width_;
    Vec2 pts[4] = {p, {}, {}, {}};
    int n = 1;
    auto split_at = [&](double x) {
      const Vec2 s = pts[n - 1];
      if ((s.x < x && q.x > x) || (s.x > x && q.x < x)) {
        const double t = (x - s.x) / (q.x - s.x);
        pts[n++] = {x, s.y + (q.y - s.y) * t};
      }
    };
    if (p.x <= q.x) {
      split_at(0.0);
      split_at(w);
    } else {
      split_at(w);
      split_at(0.0);
    }
    pts[n++] = q;
    int32_t fx[4], fy[4];
    for (int i = 0; i < n; ++i) {
      fx[i] = static_cast<int32_t>(std::floor(std::clamp(pts[i].x, 0.0, w) * ONE + 0.5));
      const double y = std::clamp(pts[i].y - top, 0.0, static_cast<double>(rows_));
      fy[i] = static_cast<int32_t>(std::floor(y * ONE + 0.5));
    }
    for (int i = 0; i + 1 < n; ++i) {
      if (fy[i] < fy[i + 1]) line(fx[i], fy[i], fx[i + 1], fy[i + 1], dir);
    }
    // Flat after rounding: still a boundary through the cells it passes.
    if (fy[0] == fy[n - 1]) horizontal(pts[0].x, pts[n - 1].x, pts[0].y);
  }

  bool has_conflicts() const { return any_conflict_; }

  // A horizontal edge adds nothing to the sums (the winding changes it makes are carried by the
  // edges at its ends), but where it runs through a pixel that another edge also crosses, that
  // pixel can hold three winding numbers: it takes part in overlap detection.
  void horizontal(double xa, double xb, double y) {
    if (collecting_) return;
    const double top = static_cast<double>(top_);
    const double fy = std::floor((y - top) * ONE + 0.5);
    if (!(fy > 0) || !(fy < static_cast<double>(rows_) * ONE)) return;
    const int32_t r = static_cast<int32_t>(fy) >> 8;
    if (static_cast<int32_t>(fy) == r * ONE) return;  // on a row border: inside no pixel
    const double w = width_;
    const int32_t x0 =
        static_cast<int32_t>(std::floor(std::clamp(std::min(xa, xb), 0.0, w) * ONE + 0.5));
    const int32_t x1 =
        static_cast<int32_t>(std::floor(std::clamp(std::max(xa, xb), 0.0, w) * ONE + 0.5));
    if (x1 <= x0) return;
    const int32_t cl = x0 >> 8, cr = (x1 - 1) >> 8;
    uint32_t* owner = owner_row(r);
    for (int32_t c = cl; c <= cr; ++c) own(r, owner, c, 0);
    touch(r, cl, cr);
  }

  // Chooses the rows whose flagged pixels will be computed exactly (in order, while the pieces
  // to gather stay within bounds) and switches `edge` to gathering their pieces.
  // Returns false when no row fits (then there is nothing to gather).
  bool start_collecting() {
    uint64_t total = 0;
    bool any = false;
    for (int32_t r = 0; r < rows_; ++r) {
      if (row_state_[r] != CONFLICTED) continue;
      if (total + row_pieces_[r] > EXACT_PIECES) break;
      total += row_pieces_[r];
      row_state_[r] = EXACT;
      any = true;
    }
    if (!any) return false;
    gathered_.reserve(total);
    collecting_ = true;
    return true;
  }

  // Turns the band's cells into coverage, adds it into the target rows and clears the cells.
  void resolve(const MaskView& target, FillRule rule) {
    if (collecting_) group_pieces();
    uint64_t work = 0;
    for (int32_t r = 0; r < rows_; ++r) {
      const int32_t lo = row_min_[r], hi = row_max_[r];
      const uint8_t state = row_state_[r];
      row_state_[r] = 0;
      row_pieces_[r] = 0;
      if (lo > hi) continue;
      row_min_[r] = INT32_MAX;
      row_max_[r] = -1;
      uint32_t* cells = cells_.data() + static_cast<size_t>(r) * stride_;
      uint32_t* owner = owner_.data() + static_cast<size_t>(r) * stride_;
      uint8_t* out = target.row(top_ + r).data();
      const int32_t last = std::min(hi, width_ - 1);
      uint32_t acc = 0;
      if (state == EXACT) {
        const std::span<const RowPiece> row(pieces_.data() + row_start_[r],
                                            row_start_[r + 1] - row_start_[r]);
        for (int32_t x = lo; x <= last; ++x) {
          acc += cells[x];
          cells[x] = 0;
          uint8_t c = rule == FillRule::NonZero ? coverage_non_zero(acc) : coverage_even_odd(acc);
          if ((owner[x] & CONFLICT) && work < EXACT_WORK) {
            c = internal::exact_cell_coverage(row, x, rule, work).value_or(c);
          }
          owner[x] = 0;
          put(out[x], c);
        }
      } else if (rule == FillRule::NonZero) {
        for (int32_t x = lo; x <= last; ++x) {
          acc += cells[x];
          cells[x] = 0;
          owner[x] = 0;
          put(out[x], coverage_non_zero(acc));
        }
      } else {
        for (int32_t x = lo; x <= last; ++x) {
          acc += cells[x];
          cells[x] = 0;
          owner[x] = 0;
          put(out[x], coverage_even_odd(acc));
        }
      }
      for (int32_t x = std::max(lo, last + 1); x <= hi; ++x) {
        cells[x] = 0;
        owner[x] = 0;
      }
      // Past the last touched cell the sum no longer changes.
      if (last < width_ - 1 && acc != 0) {
        const uint8_t c =
            rule == FillRule::NonZero ? coverage_non_zero(acc) : coverage_even_odd(acc);
        for (int32_t x = std::max(lo, last + 1); x < width_; ++x) put(out[x], c);
      }
    }
    pieces_.clear();
    collecting_ = false;
  }

 private:
  static constexpr uint8_t CONFLICTED = 1;
  static constexpr uint8_t EXACT = 2;

  // Sorts the gathered pieces by row (stably, so the result does not depend on the sort).
  void group_pieces() {
    row_start_.assign(static_cast<size_t>(rows_) + 1, 0);
    for (const Gathered& g : gathered_) ++row_start_[g.row + 1];
    for (int32_t r = 0; r < rows_; ++r) row_start_[r + 1] += row_start_[r];
    pieces_.resize(gathered_.size());
    std::vector<size_t> next(row_start_.begin(), row_start_.end() - 1);
    for (const Gathered& g : gathered_) pieces_[next[g.row]++] = g.piece;
    gathered_.clear();
  }

  void touch(int32_t r, int32_t lo, int32_t hi) {
    row_min_[r] = std::min(row_min_[r], lo);
    row_max_[r] = std::max(row_max_[r], hi);
  }

  // Notes that the current source crosses cell c of row r, running up (dir < 0), down
  // (dir > 0) or flat (dir 0).
  void own(int32_t r, uint32_t* owner, int32_t c, int dir) {
    uint32_t& o = owner[c];
    const uint32_t way = dir > 0 ? DOWN : dir < 0 ? UP : 0u;
    const uint32_t prev = o & ID_MASK;
    if (prev == 0) {
      o = id_ | way;
      return;
    }
    if (prev == id_) {
      o |= way;
      if ((o & MANY) && (o & UP) && (o & DOWN)) conflict(r, o);
      return;
    }
    const bool neighbour = prev + 1 == id_ || (closing_ && prev == contour_first_);
    if (!neighbour) {
      conflict(r, o);
    } else if (!(o & SECOND)) {
      o |= SECOND;
    } else {
      o |= MANY;
      if ((o | way) & UP && (o | way) & DOWN) conflict(r, o);
    }
    o = (o & ~ID_MASK) | way | id_;
  }

  void conflict(int32_t r, uint32_t& o) {
    o |= CONFLICT;
    if (row_state_[r] == 0) row_state_[r] = CONFLICTED;
    any_conflict_ = true;
  }

  // Cell c of `row` gets a piece with signed height sd whose ends sit at fx0 and fx1 inside it
  // (fsum = fx0 + fx1, each 0..256).
  static void add(uint32_t* row, int32_t c, int32_t sd, int32_t fsum) {
    row[c] += static_cast<uint32_t>(sd * (2 * ONE - fsum));
    row[c + 1] += static_cast<uint32_t>(sd * fsum);
  }

  // A fixed-point edge inside the band, y0 < y1, x within 0 .. width·256.
  void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int dir) {
    const int32_t r0 = y0 >> 8, r1 = (y1 - 1) >> 8;
    if (x0 == x1) {
      for (int32_t r = r0; r <= r1; ++r) {
        row_piece(r, x0, std::max(y0, r * ONE) - r * ONE, x0, std::min(y1, (r + 1) * ONE) - r * ONE,
                  dir);
      }
      return;
    }
    if (r0 == r1) {
      row_piece(r0, x0, y0 - r0 * ONE, x1, y1 - r0 * ONE, dir);
      return;
    }
    // x at each row boundary, exactly floor(x0 + (y - y0)·dx/dy), stepped without division.
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const int64_t num = (int64_t{r0 + 1} * ONE - y0) * dx;
    const int64_t q = floor_div(num, dy);
    int64_t rem = num - q * dy;
    int32_t x = static_cast<int32_t>(x0 + q);
    row_piece(r0, x0, y0 - r0 * ONE, x, ONE, dir);
    const int64_t step = floor_div(int64_t{ONE} * dx, dy);
    const int64_t step_rem = int64_t{ONE} * dx - step * dy;
    for (int32_t r = r0 + 1; r < r1; ++r) {
      const int32_t prev = x;
      x += static_cast<int32_t>(step);
      rem += step_rem;
      if (rem >= dy) {
        rem -= dy;
        ++x;
      }
      row_piece(r, prev, 0, x, ONE, dir);
    }
    row_piece(r1, x, 0, x1, y1 - r1 * ONE, dir);
  }

  uint32_t* cell_row(int32_t r) { return cells_.data() + static_cast<size_t>(r) * stride_; }
  uint32_t* owner_row(int32_t r) { return owner_.data() + static_cast<size_t>(r) * stride_; }

  // A piece inside row r, local heights 0 <= ya <= yb <= 256.
  void row_piece(int32_t r, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int dir) {
    if (ya == yb) return;
    if (collecting_) {
      if (row_state_[r] == EXACT) gathered_.push_back({r, {xa, ya, xb, yb, dir}});
      return;
    }
    ++row_pieces_[r];
    uint32_t* cells = cell_row(r);
    // Pieces pressed onto the window's left or right border only carry winding: they are
    // not inside any visible pixel, so they take no part in overlap detection.
    const bool border = xa == xb && (xa == 0 || xa == width_ * ONE);
    uint32_t* owner = border ? nullptr : owner_row(r);
    if (xa == xb) {
      const int32_t c = xa >> 8;
      add(cells, c, dir * (yb - ya), 2 * (xa - c * ONE));
      if (owner) own(r, owner, c, dir);
      touch(r, c, c + 1);
      return;
    }
    const int32_t lo = std::min(xa, xb), hi = std::max(xa, xb);
    const int32_t cl = lo >> 8, cr = (hi - 1) >> 8;
    touch(r, cl, cr + 1);
    if (cl == cr) {
      add(cells, cl, dir * (yb - ya), (xa - cl * ONE) + (xb - cl * ONE));
      if (owner) own(r, owner, cl, dir);
      return;
    }
    // Crosses cell borders: y at each border, stepped exactly like the rows above.
    const int64_t dxp = hi - lo, dyp = yb - ya;
    const int64_t step = (int64_t{ONE} * dyp) / dxp, step_rem = (int64_t{ONE} * dyp) % dxp;
    if (xa < xb) {
      const int64_t num = (int64_t{cl + 1} * ONE - xa) * dyp;
      int32_t y = static_cast<int32_t>(ya + num / dxp);
      int64_t rem = num % dxp;
      add(cells, cl, dir * (y - ya), (xa - cl * ONE) + ONE);
      own(r, owner, cl, dir);
      for (int32_t c = cl + 1; c < cr; ++c) {
        const int32_t prev = y;
        y += static_cast<int32_t>(step);
        rem += step_rem;
        if (rem >= dxp) {
          rem -= dxp;
          ++y;
        }
        add(cells, c, dir * (y - prev), ONE);
        own(r, owner, c, dir);
      }
      add(cells, cr, dir * (yb - y), xb - cr * ONE);
      own(r, owner, cr, dir);
    } else {
      const int64_t num = (int64_t{xa} - int64_t{cr} * ONE) * dyp;
      int32_t y = static_cast<int32_t>(ya + num / dxp);
      int64_t rem = num % dxp;
      add(cells, cr, dir * (y - ya), xa - cr * ONE);
      own(r, owner, cr, dir);
      for (int32_t c = cr - 1; c > cl; --c) {
        const int32_t prev = y;
        y += static_cast<int32_t>(step);
        rem += step_rem;
        if (rem >= dxp) {
          rem -= dxp;
          ++y;
        }
        add(cells, c, dir * (y - prev), ONE);
        own(r, owner, c, dir);
      }
      add(cells, cl, dir * (yb - y), ONE + (xb - cl * ONE));
      own(r, owner, cl, dir);
    }
  }

  struct Gathered {
    int32_t row;
    RowPiece piece;
  };

  int32_t width_;
  size_t stride_;
  int32_t top_ = 0;
  int32_t rows_ = 0;
  std::vector<uint32_t> cells_;
  std::vector<uint32_t> owner_;
  std::vector<int32_t> row_min_;
  std::vector<int32_t> row_max_;
  std::vector<uint8_t> row_state_;
  std::vector<uint64_t> row_pieces_;
  uint32_t next_id_ = 0;
  uint32_t id_ = 0;
  uint32_t contour_first_ = 0;
  bool first_of_contour_ = false;
  bool closing_ = false;
  bool any_conflict_ = false;
  bool collecting_ = false;
  std::vector<Gathered> gathered_;
  std::vector<RowPiece> pieces_;
  std::vector<size_t> row_start_;
};

// Feeds the edges of the transformed path, curves flattened, to the accumulator for one band.
class EdgeFeeder {
 public:
  EdgeFeeder(Accumulator& acc, double width, double tol) : acc_(acc), width_(width), tol_(tol) {}

  void run(const Path& path, const std::vector<Vec2>& pts) {
    size_t pi = 0;
    Vec2 cur{}, start{};
    bool open = false;
    for (Verb verb : path.verbs()) {
      const Vec2* p = pts.data() + pi;
      switch (verb) {
        case Verb::Move:
          if (open) close(cur, start);
          cur = start = p[0];
          open = true;
          acc_.begin_contour();
          break;
        case Verb::Line:
          acc_.begin_source();
          acc_.edge(cur, p[0]);
          cur = p[0];
          break;
        case Verb::Quad:
          // A quadratic never crosses itself: its chords are one source.
          acc_.begin_source();
          if (outside({cur, p[0], p[1]})) {
            acc_.edge(cur, p[1]);
          } else {
            internal::emit_quad(cur, p[0], p[1], internal::quad_steps(cur, p[0], p[1], tol_),
                                [&](Vec2 q) { lineto(cur, q); });
          }
          cur = p[1];
          break;
        case Verb::Cubic:
          acc_.begin_source();
          if (outside({cur, p[0], p[1], p[2]})) {
            acc_.edge(cur, p[2]);
          } else {
            // A cubic whose control polygon turns by more than half a turn may loop or double
            // back: each of its chords is then a source of its own.
            const bool may_loop = internal::control_turn(cur, p[0], p[1], p[2]) > 3.14159;
            internal::emit_cubic(cur, p[0], p[1], p[2],
                                 internal::cubic_steps(cur, p[0], p[1], p[2], tol_), [&](Vec2 q) {
                                   lineto(cur, q);
                                   if (may_loop) acc_.begin_source();
                                 });
          }
          cur = p[2];
          break;
        case Verb::Close:
          close(cur, start);
          cur = start;
          open = false;
          break;
      }
      pi += static_cast<size_t>(verb_points(verb));
    }
    if (open) close(cur, start);
  }

 private:
  void lineto(Vec2& from, Vec2 to) {
    acc_.edge(from, to);
    from = to;
  }

  void close(Vec2 from, Vec2 to) {
    acc_.begin_source(true);
    acc_.edge(from, to);
  }

  // A curve whose control points all lie above or below the band, or all left or right of the
  // window, adds exactly what its chord adds: nothing, or only its winding on the left edge.
  bool outside(std::initializer_list<Vec2> hull) const {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Vec2& p : hull) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    return y1 <= acc_.top() || y0 >= acc_.bottom() || x1 <= 0.0 || x0 >= width_;
  }

  Accumulator& acc_;
  double width_;
  double tol_;
};

}  // namespace

void fill_path(const MaskView& target, const Path& path, FillRule rule, const Transform& ts,
               float tolerance) {
  if (!ts.is_finite() || target.width() <= 0 || target.height() <= 0) return;
  if (!(tolerance > 0.0f) || !std::isfinite(tolerance)) tolerance = FILL_TOLERANCE;

  // Device points in double: finite floats through a finite transform cannot overflow here.
  std::vector<Vec2> pts;
  pts.reserve(path.points().size());
  double min_y = INFINITY, max_y = -INFINITY, min_x = INFINITY;
  for (const Point& p : path.points()) {
    const Vec2 d{double{ts.sx} * p.x + double{ts.kx} * p.y + ts.tx,
                 double{ts.ky} * p.x + double{ts.sy} * p.y + ts.ty};
    min_y = std::min(min_y, d.y);
    max_y = std::max(max_y, d.y);
    min_x = std::min(min_x, d.x);
    pts.push_back(d);
  }
  const int32_t w = target.width(), h = target.height();
  if (!(max_y > 0.0) || !(min_y < h) || !(min_x < w)) return;
  const int32_t y_begin = static_cast<int32_t>(std::floor(std::max(min_y, 0.0)));
  const int32_t y_end = static_cast<int32_t>(std::ceil(std::min(max_y, static_cast<double>(h))));
  if (y_begin >= y_end) return;

  const int32_t band_rows = static_cast<int32_t>(
      std::clamp<int64_t>(BAND_CELLS / (int64_t{w} + 2), 1, int64_t{y_end} - y_begin));
  Accumulator acc(w, band_rows);
  EdgeFeeder feeder(acc, w, tolerance);
  for (int32_t top = y_begin; top < y_end; top += band_rows) {
    acc.set_band(top, std::min(band_rows, y_end - top));
    feeder.run(path, pts);
    if (acc.has_conflicts() && acc.start_collecting()) feeder.run(path, pts);
    acc.resolve(target, rule);
  }
}

}  // namespace pelm::raster
