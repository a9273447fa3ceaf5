#include "raster/internal/polyline.h"

namespace pelm::raster::internal {

namespace {

Vec2 v(Point p) {
  return {p.x, p.y};
}

bool is_zero(Vec2 a) {
  return a.x == 0 && a.y == 0;
}

// Direction in which a cubic leaves `a` (towards its first control point that differs from it).
Vec2 leaving(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  if (!(b == a)) return b - a;
  if (!(c == a)) return c - a;
  return d - a;
}

class ContourMaker {
 public:
  ContourMaker(double tol, double half_width) : tol_(tol), half_width_(half_width) {}

  void start(Vec2 p) {
    flush();
    cur_ = Contour{};
    push(p, true, {});
    has_segment_ = false;
  }
  void line(Vec2 p) {
    has_segment_ = true;
    const Vec2 d = p - cur_.points.back();
    if (is_zero(d)) return;
    cur_.tan_out.back() = d;
    push(p, true, d);
  }
  void quad(Vec2 c, Vec2 p) {
    has_segment_ = true;
    const Vec2 p0 = cur_.points.back();
    int n = quad_steps(p0, c, p, tol_);
    if (half_width_ > 0) {
      n = std::max(n, offset_steps(leg_turn(c - p0, p - c), half_width_, tol_));
    }
    if (!begin_curve(leaving(p0, c, c, p))) return;
    emit_quad(p0, c, p, n, [&](Vec2 q) { smooth(q); });
    end_curve(leaving(p, c, c, p0) * -1.0);
  }
  void cubic(Vec2 c1, Vec2 c2, Vec2 p) {
    has_segment_ = true;
    const Vec2 p0 = cur_.points.back();
    int n = cubic_steps(p0, c1, c2, p, tol_);
    if (half_width_ > 0) {
      n = std::max(n, offset_steps(control_turn(p0, c1, c2, p), half_width_, tol_));
    }
    if (!begin_curve(leaving(p0, c1, c2, p))) return;
    emit_cubic(p0, c1, c2, p, n, [&](Vec2 q) { smooth(q); });
    end_curve(leaving(p, c2, c1, p0) * -1.0);
  }
  void close() {
    cur_.closed = true;
    flush();
  }
  std::vector<Contour> finish() {
    flush();
    return std::move(out_);
  }

 private:
  void push(Vec2 p, bool corner, Vec2 tan_in) {
    cur_.points.push_back(p);
    cur_.corner.push_back(corner ? 1 : 0);
    cur_.tan_in.push_back(tan_in);
    cur_.tan_out.push_back({});
  }
  // A point inside a curve (the curve's end is placed by end_curve).
  void smooth(Vec2 q) {
    if (!(q == cur_.points.back())) push(q, false, {});
  }
  // False for a curve that does not move at all.
  bool begin_curve(Vec2 tangent) {
    if (is_zero(tangent)) return false;
    curve_start_ = cur_.points.size() - 1;
    cur_.tan_out.back() = tangent;
    return true;
  }
  void end_curve(Vec2 tangent) {
    if (cur_.points.size() - 1 == curve_start_) {
      // Every sample fell on the start: the curve moved nowhere.
      cur_.tan_out.back() = {};
      return;
    }
    // emit_* ended on the curve's end point exactly (or on a sample equal to it).
    cur_.corner.back() = 1;
    cur_.tan_in.back() = tangent;
  }
  void flush() {
    if (has_segment_) {
      if (cur_.closed && cur_.points.size() > 1 && cur_.points.back() == cur_.points.front()) {
        // The last point is the start again: it hands its arrival over to the start.
        cur_.tan_in.front() = cur_.tan_in.back();
        cur_.corner.front() = 1;
        cur_.points.pop_back();
        cur_.corner.pop_back();
        cur_.tan_in.pop_back();
        cur_.tan_out.pop_back();
      } else if (cur_.closed && cur_.points.size() > 1) {
        // The closing line.
        const Vec2 d = cur_.points.front() - cur_.points.back();
        cur_.tan_out.back() = d;
        cur_.tan_in.front() = d;
      }
      out_.push_back(std::move(cur_));
    }
    cur_ = Contour{};
    has_segment_ = false;
  }

  double tol_;
  double half_width_;
  Contour cur_;
  size_t curve_start_ = 0;
  bool has_segment_ = false;
  std::vector<Contour> out_;
};

}  // namespace

std::vector<Contour> contours_of(const Path& path, double tol, double half_width) {
  ContourMaker m(tol, half_width);
  const std::span<const Point> pts = path.points();
  size_t pi = 0;
  Vec2 last_move{};
  bool open = false;
  for (Verb verb : path.verbs()) {
    const Point* p = pts.data() + pi;
    if (verb != Verb::Move && verb != Verb::Close && !open) {
      m.start(last_move);
      open = true;
    }
    switch (verb) {
      case Verb::Move:
        last_move = v(p[0]);
        m.start(last_move);
        open = true;
        break;
      case Verb::Line:
        m.line(v(p[0]));
        break;
      case Verb::Quad:
        m.quad(v(p[0]), v(p[1]));
        break;
      case Verb::Cubic:
        m.cubic(v(p[0]), v(p[1]), v(p[2]));
        break;
      case Verb::Close:
        if (open) m.close();
        open = false;
        break;
    }
    pi += static_cast<size_t>(verb_points(verb));
  }
  return m.finish();
}

}  // namespace pelm::raster::internal
