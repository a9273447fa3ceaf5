#include "raster/fill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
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
constexpr int64_t BAND_CELLS = int64_t{1} << 17;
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
// One cell: the accumulated sum, and the owner word of overlap detection (kept together, as
// both are touched at once).
struct Cell {
  uint32_t area = 0;
  uint32_t owner = 0;
};

class Accumulator {
 public:
  Accumulator(int32_t width, int32_t band_rows)
      : width_(width),
        stride_(static_cast<size_t>(width) + 2),
        cells_(stride_ * static_cast<size_t>(band_rows), Cell{}),
        words_((stride_ + 63) / 64),
        touched_(words_ * static_cast<size_t>(band_rows), 0u),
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

  // Marks the current source as the one that closes its contour (its last edge meets the
  // contour's first source at the contour's start).
  void set_closing() { closing_ = true; }

  // Called at the start point of each contour.
  void begin_contour(Vec2 start) {
    first_of_contour_ = true;
    if (next_id_ < ID_MASK) ++next_id_;  // a gap: contours are no neighbours of each other
    start_cell_ = cell_of(start);
  }

  // Starts a source at point `at`: a run of edges that cannot cross each other (one segment of
  // the path, the chords of a curve that cannot loop, or a convex run of lines). Every edge
  // takes an id, so edges meeting at a vertex have consecutive ids; `closing` marks the source
  // whose last edge meets the contour's first source.
  void begin_source(Vec2 at, bool closing = false) {
    prev_run_first_ = run_first_;
    run_first_ = next_id_ + 1;
    junction_cell_ = cell_of(at);
    closing_ = closing;
  }

  // An edge of the current source in window coordinates (pixels, doubles). Clipped to the band;
  // parts left of the window are pressed onto x = 0 (only their winding matters there), parts
  // right of it onto x = width (they touch no visible pixel).
  void edge(Vec2 a, Vec2 b) { edge(a.x, a.y, b.x, b.y); }

  // An edge that lies wholly above or below the band: it only takes its id, so that the edges
  // around it are not taken for neighbours.
  void skip_edge() { next_edge_id(); }

  // (Scalars rather than points: packed points here cost a store-forwarding stall per edge.)
  void edge(double ax, double ay, double bx, double by) {
    next_edge_id();
    if (ay == by) {
      horizontal(ax, bx, ay);
      return;
    }
    int dir = 1;
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
      dir = -1;
    }
    const double top = static_cast<double>(top_), bottom = top + rows_;
    if (by <= top || ay >= bottom) return;
    const double w = width_;
    if (ay >= top && by <= bottom && ax >= 0 && ax <= w && bx >= 0 && bx <= w) {
      // Wholly inside: no clipping. (Truncation rounds here: the values are not negative.)
      const int32_t fy0 = static_cast<int32_t>((ay - top) * ONE + 0.5);
      const int32_t fy1 = static_cast<int32_t>((by - top) * ONE + 0.5);
      const int32_t fx0 = static_cast<int32_t>(ax * ONE + 0.5);
      const int32_t fx1 = static_cast<int32_t>(bx * ONE + 0.5);
      if (fy0 < fy1) {
        line(fx0, fy0, fx1, fy1, dir);
      } else {
        horizontal(ax, bx, ay);
      }
      return;
    }
    clipped_edge({ax, ay}, {bx, by}, dir);
  }

  // An edge (a above b) reaching outside the band or the window.
  void clipped_edge(Vec2 a, Vec2 b, int dir) {
    const double top = static_cast<double>(top_), bottom = top + rows_, w = width_;
    Vec2 p = a, q = b;
    if (a.y < top) p = {a.x + (b.x - a.x) * ((top - a.y) / (b.y - a.y)), top};
    if (b.y > bottom) q = {a.x + (b.x - a.x) * ((bottom - a.y) / (b.y - a.y)), bottom};
    // Split where the edge crosses x = 0 and x = width, so that clamping changes no area.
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
      fx[i] = static_cast<int32_t>(std::clamp(pts[i].x, 0.0, w) * ONE + 0.5);
      const double y = std::clamp(pts[i].y - top, 0.0, static_cast<double>(rows_));
      fy[i] = static_cast<int32_t>(y * ONE + 0.5);
    }
    for (int i = 0; i + 1 < n; ++i) {
      if (fy[i] < fy[i + 1]) line(fx[i], fy[i], fx[i + 1], fy[i + 1], dir);
    }
    // Flat after rounding: still a boundary through the cells it passes.
    if (fy[0] == fy[n - 1]) horizontal(pts[0].x, pts[n - 1].x, pts[0].y);
  }

  bool has_conflicts() const { return any_conflict_; }

  void next_edge_id() {
    id_ = next_id_ < ID_MASK ? ++next_id_ : ID_MASK;
    if (first_of_contour_) contour_first_ = run_first_ = id_;
    first_of_contour_ = false;
    if (run_first_ == contour_first_) first_source_last_ = id_;
  }

  // A horizontal edge adds nothing to the sums (the winding changes it makes are carried by the
  // edges at its ends), but where it runs through a pixel that another edge also crosses, that
  // pixel can hold three winding numbers: it takes part in overlap detection.
  void horizontal(double xa, double xb, double y) {
    if (collecting_) return;
    const double top = static_cast<double>(top_);
    const double fy = std::floor((y - top) * ONE + 0.5);
    if (!(fy > 0) || !(fy < static_cast<double>(rows_) * ONE)) return;  // also catches NaN
    const int32_t r = static_cast<int32_t>(fy) >> 8;
    if (static_cast<int32_t>(fy) == r * ONE) return;  // on a row border: inside no pixel
    const double w = width_;
    const int32_t x0 =
        static_cast<int32_t>(std::floor(std::clamp(std::min(xa, xb), 0.0, w) * ONE + 0.5));
    const int32_t x1 =
        static_cast<int32_t>(std::floor(std::clamp(std::max(xa, xb), 0.0, w) * ONE + 0.5));
    if (x1 <= x0) return;
    const int32_t cl = x0 >> 8, cr = (x1 - 1) >> 8;
    Cell* cells = cell_row(r);
    for (int32_t c = cl; c <= cr; ++c) own(r, cells, c, 0);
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
  // Only touched cells are visited; between them the running sum is constant, so each gap is
  // one run of equal coverage.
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
      Cell* cells = cell_row(r);
      uint64_t* bits = touched_.data() + static_cast<size_t>(r) * words_;
      uint8_t* out = target.row(top_ + r).data();
      if (state == EXACT) {
        exact_.reset(std::span<const RowPiece>(pieces_.data() + row_start_[r],
                                               row_start_[r + 1] - row_start_[r]));
      }
      uint32_t acc = 0;
      int32_t next = lo;  // the first pixel not yet written
      for (int32_t w = lo >> 6; w <= hi >> 6; ++w) {
        uint64_t word = bits[w];
        bits[w] = 0;
        while (word != 0) {
          const int32_t x = (w << 6) + std::countr_zero(word);
          word &= word - 1;
          if (x > next) fill_run(out, next, std::min(x, width_), acc, rule);
          acc += cells[x].area;
          const uint32_t own = cells[x].owner;
          cells[x] = Cell{};
          next = x + 1;
          if (x >= width_) continue;
          uint8_t c = coverage(acc, rule);
          if (state == EXACT && (own & CONFLICT) && work < EXACT_WORK) {
            c = exact_.coverage(x, rule, work).value_or(c);
          }
          put(out[x], c);
        }
      }
      if (next < width_) fill_run(out, next, width_, acc, rule);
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

  // Cells lo .. hi of row r received something.
  void touch(int32_t r, int32_t lo, int32_t hi) {
    row_min_[r] = std::min(row_min_[r], lo);
    row_max_[r] = std::max(row_max_[r], hi);
    uint64_t* bits = touched_.data() + static_cast<size_t>(r) * words_;
    const int32_t w0 = lo >> 6, w1 = hi >> 6;
    const uint64_t first = ~uint64_t{0} << (lo & 63), last = ~uint64_t{0} >> (63 - (hi & 63));
    if (w0 == w1) {
      bits[w0] |= first & last;
      return;
    }
    bits[w0] |= first;
    for (int32_t w = w0 + 1; w < w1; ++w) bits[w] = ~uint64_t{0};
    bits[w1] |= last;
  }

  static uint8_t coverage(uint32_t acc, FillRule rule) {
    return rule == FillRule::NonZero ? coverage_non_zero(acc) : coverage_even_odd(acc);
  }

  // Pixels from .. to - 1 all get the coverage of the sum `acc`.
  static void fill_run(uint8_t* out, int32_t from, int32_t to, uint32_t acc, FillRule rule) {
    if (acc == 0 || from >= to) return;
    const uint8_t c = coverage(acc, rule);
    if (c == 0) return;
    if (c == 255) {
      std::memset(out + from, 255, static_cast<size_t>(to - from));
      return;
    }
    for (int32_t x = from; x < to; ++x) put(out[x], c);
  }

  // Notes that the current edge crosses cell c of row r, running up (dir < 0), down (dir > 0)
  // or flat (dir 0). A cell stays unflagged while what crosses it is one source, or sources
  // joined edge to edge at vertices: one such junction freely, more only while every edge in the
  // cell runs the same way in y.
  void own(int32_t r, Cell* cells, int32_t c, int dir) {
    uint32_t& o = cells[c].owner;
    const uint32_t way = dir > 0 ? DOWN : dir < 0 ? UP : 0u;
    const uint32_t prev = o & ID_MASK;
    if (prev == 0) {
      o = id_ | way;
      return;
    }
    if (prev == id_) {
      o |= way;
      return;
    }
    const bool same_source = prev >= run_first_;
    // Neighbours: the edge just before this one, or, in the cell holding the vertex where this
    // source starts (or where the closing source meets the first), any edge of the other source.
    const int64_t cell = cell_key(r, c);
    const bool adjacent =
        prev + 1 == id_ || (prev >= prev_run_first_ && cell == junction_cell_) ||
        (closing_ && prev >= contour_first_ && prev <= first_source_last_ && cell == start_cell_);
    if (!same_source && !adjacent) {
      conflict(r, o);
    } else if (!same_source) {  // a junction between sources
      if (!(o & SECOND)) {
        o |= SECOND;
      } else {
        o |= MANY;
      }
    }
    o = (o & ~ID_MASK) | way | id_;
    if ((o & MANY) && (o & UP) && (o & DOWN)) conflict(r, o);
  }

  static int64_t cell_key(int32_t r, int32_t c) { return (int64_t{r} << 32) | uint32_t(c); }

  // The band cell holding a point in window coordinates, or -1 outside the band.
  int64_t cell_of(Vec2 p) const {
    const double y = p.y - top_;
    if (!(y >= 0 && y < rows_ && p.x >= 0 && p.x < width_)) return -1;
    return cell_key(static_cast<int32_t>(y), static_cast<int32_t>(p.x));
  }

  void conflict(int32_t r, uint32_t& o) {
    o |= CONFLICT;
    if (row_state_[r] == 0) row_state_[r] = CONFLICTED;
    any_conflict_ = true;
  }

  // Cell c of `row` gets a piece with signed height sd whose ends sit at fx0 and fx1 inside it
  // (fsum = fx0 + fx1, each 0..256).
  static void add(Cell* row, int32_t c, int32_t sd, int32_t fsum) {
    row[c].area += static_cast<uint32_t>(sd * (2 * ONE - fsum));
    row[c + 1].area += static_cast<uint32_t>(sd * fsum);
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

  Cell* cell_row(int32_t r) { return cells_.data() + static_cast<size_t>(r) * stride_; }

  // A piece inside row r, local heights 0 <= ya <= yb <= 256.
  void row_piece(int32_t r, int32_t xa, int32_t ya, int32_t xb, int32_t yb, int dir) {
    if (ya == yb) return;
    if (collecting_) {
      if (row_state_[r] == EXACT) gathered_.push_back({r, {xa, ya, xb, yb, dir}});
      return;
    }
    ++row_pieces_[r];
    Cell* cells = cell_row(r);
    // Pieces pressed onto the window's left or right border only carry winding: they are
    // not inside any visible pixel, so they take no part in overlap detection.
    const bool border = xa == xb && (xa == 0 || xa == width_ * ONE);
    if (xa == xb) {
      const int32_t c = xa >> 8;
      add(cells, c, dir * (yb - ya), 2 * (xa - c * ONE));
      if (!border) own(r, cells, c, dir);
      touch(r, c, c + 1);
      return;
    }
    const int32_t lo = std::min(xa, xb), hi = std::max(xa, xb);
    const int32_t cl = lo >> 8, cr = (hi - 1) >> 8;
    touch(r, cl, cr + 1);
    if (cl == cr) {
      add(cells, cl, dir * (yb - ya), (xa - cl * ONE) + (xb - cl * ONE));
      if (!border) own(r, cells, cl, dir);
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
      own(r, cells, cl, dir);
      for (int32_t c = cl + 1; c < cr; ++c) {
        const int32_t prev = y;
        y += static_cast<int32_t>(step);
        rem += step_rem;
        if (rem >= dxp) {
          rem -= dxp;
          ++y;
        }
        add(cells, c, dir * (y - prev), ONE);
        own(r, cells, c, dir);
      }
      add(cells, cr, dir * (yb - y), xb - cr * ONE);
      own(r, cells, cr, dir);
    } else {
      const int64_t num = (int64_t{xa} - int64_t{cr} * ONE) * dyp;
      int32_t y = static_cast<int32_t>(ya + num / dxp);
      int64_t rem = num % dxp;
      add(cells, cr, dir * (y - ya), xa - cr * ONE);
      own(r, cells, cr, dir);
      for (int32_t c = cr - 1; c > cl; --c) {
        const int32_t prev = y;
        y += static_cast<int32_t>(step);
        rem += step_rem;
        if (rem >= dxp) {
          rem -= dxp;
          ++y;
        }
        add(cells, c, dir * (y - prev), ONE);
        own(r, cells, c, dir);
      }
      add(cells, cl, dir * (yb - y), ONE + (xb - cl * ONE));
      own(r, cells, cl, dir);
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
  std::vector<Cell> cells_;
  size_t words_;                   // bitmap words per row
  std::vector<uint64_t> touched_;  // per row, one bit for each cell that received something
  std::vector<int32_t> row_min_;
  std::vector<int32_t> row_max_;
  std::vector<uint8_t> row_state_;
  std::vector<uint64_t> row_pieces_;
  uint32_t next_id_ = 0;
  uint32_t id_ = 0;
  uint32_t run_first_ = 0;
  uint32_t prev_run_first_ = 0;
  uint32_t first_source_last_ = 0;  // the last edge of the contour's first source
  int64_t junction_cell_ = -1;      // the cell of the vertex where the current source starts
  int64_t start_cell_ = -1;         // the cell of the contour's start
  uint32_t contour_first_ = 0;
  bool first_of_contour_ = false;
  bool closing_ = false;
  bool any_conflict_ = false;
  bool collecting_ = false;
  std::vector<Gathered> gathered_;
  std::vector<RowPiece> pieces_;
  std::vector<size_t> row_start_;
  internal::ExactRow exact_;
};

// Feeds the edges of the transformed path, curves flattened, to the accumulator for one band.
// Sources: a curve is one (its chords cannot cross, unless it may loop: then each chord is
// one); consecutive lines turning the same way by less than half a turn in all form one (such a
// convex run cannot cross itself either).
class EdgeFeeder {
 public:
  EdgeFeeder(Accumulator& acc, double width, double tol) : acc_(acc), width_(width), tol_(tol) {}

  void run(const Path& path, const std::vector<Vec2>& pts) {
    const std::span<const Verb> verbs = path.verbs();
    size_t pi = 0;
    Vec2 cur{}, start{};
    bool open = false;
    size_t closing_at = SIZE_MAX;  // the segment that ends the contour on its start, if any
    for (size_t vi = 0; vi < verbs.size(); ++vi) {
      const Verb verb = verbs[vi];
      const Vec2* p = pts.data() + pi;
      if (vi == closing_at) acc_.set_closing();
      switch (verb) {
        case Verb::Move:
          if (open) close(cur, start);
          cur = start = p[0];
          open = true;
          acc_.begin_contour(start);
          closing_at = last_segment_ending_at(verbs, pts, vi, pi, start);
          run_ = false;
          if (closing_at == vi + 1) acc_.set_closing();
          break;
        case Verb::Line:
          line(cur, p[0], vi == closing_at);
          cur = p[0];
          break;
        case Verb::Quad:
          acc_.begin_source(cur, vi == closing_at);
          run_ = false;
          if (off_band({cur, p[0], p[1]})) {
            acc_.skip_edge();
          } else if (outside({cur, p[0], p[1]})) {
            acc_.edge(cur, p[1]);
          } else {
            internal::emit_quad(cur, p[0], p[1], internal::quad_steps(cur, p[0], p[1], tol_),
                                [&](Vec2 q) { lineto(cur, q); });
          }
          cur = p[1];
          break;
        case Verb::Cubic:
          acc_.begin_source(cur, vi == closing_at);
          run_ = false;
          if (off_band({cur, p[0], p[1], p[2]})) {
            acc_.skip_edge();
          } else if (outside({cur, p[0], p[1], p[2]})) {
            acc_.edge(cur, p[2]);
          } else {
            const int n = internal::cubic_steps(cur, p[0], p[1], p[2], tol_);
            // A cubic whose control polygon turns by more than half a turn may loop or double
            // back: each of its chords is then a source of its own.
            const bool may_loop = internal::control_turn(cur, p[0], p[1], p[2]) > 3.14159;
            int i = 0;
            internal::emit_cubic(cur, p[0], p[1], p[2], n, [&](Vec2 q) {
              if (may_loop && i > 0) acc_.begin_source(cur, vi == closing_at && i == n - 1);
              ++i;
              lineto(cur, q);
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
  // Index of the contour's last drawing segment when it ends exactly on the contour's start
  // (so the closing edge has no length and that segment meets the first); SIZE_MAX otherwise.
  static size_t last_segment_ending_at(std::span<const Verb> verbs, const std::vector<Vec2>& pts,
                                       size_t move, size_t move_point, Vec2 start) {
    size_t last = SIZE_MAX, last_end = 0;
    size_t pi = move_point + 1;
    for (size_t vi = move + 1; vi < verbs.size() && verbs[vi] != Verb::Move; ++vi) {
      const int n = verb_points(verbs[vi]);
      if (verbs[vi] == Verb::Close) break;
      pi += static_cast<size_t>(n);
      last = vi;
      last_end = pi - 1;
    }
    return last != SIZE_MAX && pts[last_end] == start ? last : SIZE_MAX;
  }

  void line(Vec2 from, Vec2 to, bool closing) {
    const Vec2 d = to - from;
    if (d.x == 0 && d.y == 0) {
      if (closing) acc_.set_closing();
      return;
    }
    if (std::max(from.y, to.y) <= acc_.top() || std::min(from.y, to.y) >= acc_.bottom()) {
      acc_.skip_edge();
      run_ = false;  // the next line starts a source of its own
      return;
    }
    bool extend = false;
    if (run_) {
      const double c = internal::cross(last_dir_, d);
      if (c == 0) {
        extend = internal::dot(last_dir_, d) > 0;
      } else {
        const int sign = c > 0 ? 1 : -1;
        // Same way round as the run so far, and still short of half a turn from its start.
        extend = (run_sign_ == 0 || sign == run_sign_) && internal::cross(first_dir_, d) * sign > 0;
        if (extend) run_sign_ = sign;
      }
    }
    if (!extend) {
      acc_.begin_source(from, closing);
      run_ = true;
      run_sign_ = 0;
      first_dir_ = d;
    } else if (closing) {
      acc_.set_closing();
    }
    last_dir_ = d;
    acc_.edge(from, to);
  }

  void lineto(Vec2& from, Vec2 to) {
    acc_.edge(from, to);
    from = to;
  }

  void close(Vec2 from, Vec2 to) { line(from, to, true); }

  // A curve whose control points all lie above or below the band adds nothing here.
  bool off_band(std::initializer_list<Vec2> hull) const {
    double y0 = INFINITY, y1 = -INFINITY;
    for (const Vec2& p : hull) {
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    return y1 <= acc_.top() || y0 >= acc_.bottom();
  }

  // A curve whose control points all lie left or right of the window (or off the band) adds
  // exactly what its chord adds: nothing, or only its winding on the left edge.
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
  bool run_ = false;
  int run_sign_ = 0;
  Vec2 first_dir_{};
  Vec2 last_dir_{};
};

}  // namespace

void fill_path(const MaskView& target, const Path& path, FillRule rule, const Transform& ts,
               float tolerance) {
  if (!ts.is_finite() || target.width() <= 0 || target.height() <= 0) return;
  if (!(tolerance > 0.0f) || !std::isfinite(tolerance)) tolerance = FILL_TOLERANCE;

  // Device points in double: finite floats through a finite transform cannot overflow here.
  std::vector<Vec2> pts;
  pts.reserve(path.points().size());
  double min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  for (const Point& p : path.points()) {
    const Vec2 d{double{ts.sx} * p.x + double{ts.kx} * p.y + ts.tx,
                 double{ts.ky} * p.x + double{ts.sy} * p.y + ts.ty};
    min_x = std::min(min_x, d.x);
    max_x = std::max(max_x, d.x);
    min_y = std::min(min_y, d.y);
    max_y = std::max(max_y, d.y);
    pts.push_back(d);
  }
  const int32_t w = target.width(), h = target.height();
  if (!(max_y > 0.0) || !(min_y < h) || !(min_x < w)) return;
  const int32_t y_begin = static_cast<int32_t>(std::floor(std::max(min_y, 0.0)));
  const int32_t y_end = static_cast<int32_t>(std::ceil(std::min(max_y, static_cast<double>(h))));
  if (y_begin >= y_end) return;
  // Only the columns the path can reach take part; everything is shifted by their start.
  const int32_t x_begin = static_cast<int32_t>(std::floor(std::max(min_x, 0.0)));
  const int32_t x_end =
      static_cast<int32_t>(std::ceil(std::clamp(max_x, 0.0, static_cast<double>(w))));
  if (x_begin >= x_end) {
    // The path lies left of the window (or its right border): only its winding could reach
    // in, and a closed path winds to zero beside it.
    return;
  }
  if (x_begin > 0) {
    for (Vec2& p : pts) p.x -= x_begin;
  }
  const int32_t cols = x_end - x_begin;
  const MaskView window = *target.sub_view({x_begin, 0, x_end, h});

  const int32_t band_rows = static_cast<int32_t>(
      std::clamp<int64_t>(BAND_CELLS / (int64_t{cols} + 2), 1, int64_t{y_end} - y_begin));
  Accumulator acc(cols, band_rows);
  EdgeFeeder feeder(acc, cols, tolerance);
  for (int32_t top = y_begin; top < y_end; top += band_rows) {
    acc.set_band(top, std::min(band_rows, y_end - top));
    feeder.run(path, pts);
    if (acc.has_conflicts() && acc.start_collecting()) feeder.run(path, pts);
    acc.resolve(window, rule);
  }
}

}  // namespace pelm::raster
