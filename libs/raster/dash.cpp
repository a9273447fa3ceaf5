#include "raster/dash.h"

#include <cmath>

#include "raster/flatten.h"
#include "raster/internal/curve.h"
#include "raster/stroke.h"

namespace pelm::raster {

namespace {

using internal::Vec2;

Vec2 v(Point p) {
  return {p.x, p.y};
}

Vec2 lerp(Vec2 a, Vec2 b, double t) {
  return a + (b - a) * t;
}

// One segment of a subpath, in double: `to` is its end, `c1`/`c2` its control points.
struct Seg {
  Verb verb = Verb::Line;
  Vec2 c1{}, c2{}, to{};
};

struct Subpath {
  Vec2 start{};
  std::vector<Seg> segs;
  bool closed = false;
};

// The subpaths of a path, each closed one ending with its closing line (when it has length).
std::vector<Subpath> subpaths_of(const Path& path) {
  std::vector<Subpath> out;
  Subpath cur;
  Vec2 pos{};
  bool open = false;
  auto finish = [&](bool closed) {
    if (open && !cur.segs.empty()) {
      if (closed && !(pos == cur.start)) cur.segs.push_back({Verb::Line, {}, {}, cur.start});
      cur.closed = closed;
      out.push_back(std::move(cur));
    }
    cur = Subpath{};
    open = false;
  };
  size_t pi = 0;
  const std::span<const Point> pts = path.points();
  for (Verb verb : path.verbs()) {
    const Point* p = pts.data() + pi;
    if (verb != Verb::Move && verb != Verb::Close && !open) {
      cur = Subpath{pos, {}, false};
      open = true;
    }
    switch (verb) {
      case Verb::Move:
        finish(false);
        cur = Subpath{v(p[0]), {}, false};
        pos = v(p[0]);
        open = true;
        break;
      case Verb::Line:
        cur.segs.push_back({Verb::Line, {}, {}, v(p[0])});
        pos = v(p[0]);
        break;
      case Verb::Quad:
        cur.segs.push_back({Verb::Quad, v(p[0]), {}, v(p[1])});
        pos = v(p[1]);
        break;
      case Verb::Cubic:
        cur.segs.push_back({Verb::Cubic, v(p[0]), v(p[1]), v(p[2])});
        pos = v(p[2]);
        break;
      case Verb::Close:
        finish(true);
        pos = out.empty() ? pos : out.back().start;
        break;
    }
    pi += static_cast<size_t>(verb_points(verb));
  }
  finish(false);
  return out;
}

Vec2 point_at(const Seg& s, Vec2 p0, double t) {
  const double u = 1.0 - t;
  switch (s.verb) {
    case Verb::Quad:
      return p0 * (u * u) + s.c1 * (2 * t * u) + s.to * (t * t);
    case Verb::Cubic:
      return p0 * (u * u * u) + s.c1 * (3 * t * u * u) + s.c2 * (3 * t * t * u) +
             s.to * (t * t * t);
    default:
      return lerp(p0, s.to, t);
  }
}

// The part of segment s (starting at p0) between parameters t0 < t1, by de Casteljau.
Seg sub_segment(const Seg& s, Vec2 p0, double t0, double t1) {
  switch (s.verb) {
    case Verb::Quad: {
      // Keep [0, t1], then the part [t0/t1, 1] of that.
      const Vec2 a = lerp(p0, s.c1, t1), b = lerp(s.c1, s.to, t1), e = lerp(a, b, t1);
      const double r = t1 > 0 ? t0 / t1 : 0.0;
      const Vec2 c = lerp(a, e, r);
      return {Verb::Quad, c, {}, e};
    }
    case Verb::Cubic: {
      const Vec2 ab = lerp(p0, s.c1, t1), bc = lerp(s.c1, s.c2, t1), cd = lerp(s.c2, s.to, t1);
      const Vec2 abc = lerp(ab, bc, t1), bcd = lerp(bc, cd, t1), e = lerp(abc, bcd, t1);
      // The left part is p0, ab, abc, e; split it at r and keep the right.
      const double r = t1 > 0 ? t0 / t1 : 0.0;
      const Vec2 q1 = lerp(ab, abc, r), q2 = lerp(abc, e, r), q12 = lerp(q1, q2, r);
      return {Verb::Cubic, q12, q2, e};
    }
    default:
      return {Verb::Line, {}, {}, point_at(s, p0, t1)};
  }
}

// A dash under construction: its start and the segments after it.
struct Piece {
  Vec2 start{};
  std::vector<Seg> segs;
};

// Walks subpaths through the pattern, appending their dashes to `out`. Lengths are measured
// on chords within the tolerance; each dash keeps the curves it covers, cut at the parameters
// where it starts and ends, so strokes of dashes get exact tangents at their ends.
class Dasher {
 public:
  Dasher(const Dash& pattern, double tol, PathBuilder& out)
      : pattern_(pattern), tol_(tol), out_(out) {}

  size_t dashes() const { return dashes_; }

  void subpath(const Subpath& sp) {
    start_pattern();
    pieces_.clear();
    first_at_start_ = on_;
    if (on_) begin(sp.start);
    Vec2 p0 = sp.start;
    bool moved = false;
    for (const Seg& s : sp.segs) {
      moved |= segment(s, p0);
      p0 = s.to;
    }
    if (!moved && on_) current_.segs.push_back({Verb::Line, {}, {}, sp.start});  // a dot
    finish(sp.closed && moved);
  }

 private:
  void start_pattern() {
    const std::span<const float> iv = pattern_.intervals();
    double phase = std::fmod(double{pattern_.offset()}, pattern_.period());
    if (phase < 0) phase += pattern_.period();
    index_ = 0;
    // Skip whole intervals; a phase landing exactly on the end of a non-empty interval starts
    // the next one, while an empty "on" interval at the phase still draws its dot.
    while (phase > iv[index_] || (phase == iv[index_] && iv[index_] > 0)) {
      phase -= iv[index_];
      index_ = (index_ + 1) % iv.size();
    }
    remaining_ = iv[index_] - phase;
    on_ = index_ % 2 == 0;
    active_ = false;
  }

  void advance() {
    index_ = (index_ + 1) % pattern_.intervals().size();
    remaining_ = pattern_.intervals()[index_];
    on_ = !on_;
  }

  void begin(Vec2 p) {
    current_ = Piece{p, {}};
    active_ = true;
  }

  void end() {
    if (current_.segs.empty()) current_.segs.push_back({Verb::Line, {}, {}, current_.start});
    pieces_.push_back(std::move(current_));
    current_ = Piece{};
    active_ = false;
  }

  // Returns false for a segment of zero length.
  bool segment(const Seg& s, Vec2 p0) {
    // Chord samples (parameter, cumulative length).
    int n = 1;
    if (s.verb == Verb::Quad) n = internal::quad_steps(p0, s.c1, s.to, tol_);
    if (s.verb == Verb::Cubic) n = internal::cubic_steps(p0, s.c1, s.c2, s.to, tol_);
    ts_.assign(1, 0.0);
    lens_.assign(1, 0.0);
    Vec2 prev = p0;
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      const Vec2 q = i == n ? s.to : point_at(s, p0, t);
      ts_.push_back(t);
      lens_.push_back(lens_.back() + internal::length(q - prev));
      prev = q;
    }
    const double len = lens_.back();
    if (!(len > 0)) return false;
    size_t k = 0;
    auto t_at = [&](double pos) {
      while (k + 1 < lens_.size() - 1 && lens_[k + 1] < pos) ++k;
      const double span = lens_[k + 1] - lens_[k];
      const double f = span > 0 ? std::clamp((pos - lens_[k]) / span, 0.0, 1.0) : 0.0;
      return ts_[k] + (ts_[k + 1] - ts_[k]) * f;
    };
    double pos = 0, t_from = 0;
    while (true) {
      if (remaining_ > len - pos) {
        remaining_ -= len - pos;
        if (on_ && t_from < 1.0) current_.segs.push_back(sub_segment(s, p0, t_from, 1.0));
        return true;
      }
      pos += remaining_;
      const double t = pos >= len ? 1.0 : t_at(pos);
      if (on_) {
        if (t > t_from) current_.segs.push_back(sub_segment(s, p0, t_from, t));
        end();
      } else {
        begin(point_at(s, p0, t));
      }
      t_from = t;
      advance();
    }
  }

  void finish(bool closed) {
    if (active_) {
      if (closed && first_at_start_) {
        if (pieces_.empty()) {
          // On all the way round: the subpath stays closed.
          emit(current_, true);
          active_ = false;
          return;
        }
        // The last dash runs over the start into the first one: one piece.
        Piece& first = pieces_.front();
        current_.segs.insert(current_.segs.end(), first.segs.begin(), first.segs.end());
        first = std::move(current_);
      } else if (!current_.segs.empty()) {
        // (A dash that would start exactly at an open end has nothing to cover: dropped.)
        pieces_.push_back(std::move(current_));
      }
      current_ = Piece{};
      active_ = false;
    }
    for (const Piece& piece : pieces_) emit(piece, false);
  }

  void emit(const Piece& piece, bool closed) {
    ++dashes_;
    auto f = [](double x) { return static_cast<float>(x); };
    out_.move_to(f(piece.start.x), f(piece.start.y));
    for (const Seg& s : piece.segs) {
      switch (s.verb) {
        case Verb::Quad:
          out_.quad_to(f(s.c1.x), f(s.c1.y), f(s.to.x), f(s.to.y));
          break;
        case Verb::Cubic:
          out_.cubic_to(f(s.c1.x), f(s.c1.y), f(s.c2.x), f(s.c2.y), f(s.to.x), f(s.to.y));
          break;
        default:
          out_.line_to(f(s.to.x), f(s.to.y));
          break;
      }
    }
    if (closed) out_.close();
  }

  const Dash& pattern_;
  double tol_;
  PathBuilder& out_;
  size_t index_ = 0;
  double remaining_ = 0;
  bool on_ = false;
  bool active_ = false;
  bool first_at_start_ = false;
  Piece current_;
  std::vector<Piece> pieces_;
  std::vector<double> ts_;
  std::vector<double> lens_;
  size_t dashes_ = 0;
};

double chord_length16(Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p1, bool cubic) {
  double len = 0;
  Vec2 prev = p0;
  for (int i = 1; i <= 16; ++i) {
    const double t = i / 16.0, u = 1 - t;
    const Vec2 q =
        cubic ? p0 * (u * u * u) + c1 * (3 * t * u * u) + c2 * (3 * t * t * u) + p1 * (t * t * t)
              : p0 * (u * u) + c1 * (2 * t * u) + p1 * (t * t);
    len += internal::length(q - prev);
    prev = q;
  }
  return len;
}

}  // namespace

std::string_view dash_error_message(DashError error) {
  switch (error) {
    case DashError::Empty:
      return "a dash pattern needs at least two intervals";
    case DashError::OddCount:
      return "a dash pattern needs an even number of intervals";
    case DashError::Negative:
      return "dash intervals must not be negative";
    case DashError::NotFinite:
      return "dash intervals and the dash offset must be finite numbers";
    case DashError::AllZero:
      return "dash intervals must not all be zero";
  }
  return "invalid dash pattern";
}

std::expected<Dash, DashError> Dash::make(std::vector<float> intervals, float offset) {
  if (intervals.empty()) return std::unexpected(DashError::Empty);
  if (intervals.size() % 2 != 0) return std::unexpected(DashError::OddCount);
  double period = 0;
  for (float iv : intervals) {
    if (!std::isfinite(iv)) return std::unexpected(DashError::NotFinite);
    if (iv < 0) return std::unexpected(DashError::Negative);
    period += iv;
  }
  if (!std::isfinite(offset)) return std::unexpected(DashError::NotFinite);
  if (!(period > 0)) return std::unexpected(DashError::AllZero);
  return Dash(std::move(intervals), offset, period);
}

double dash_count_estimate(const Path& path, const Dash& pattern) {
  double len = 0;
  Vec2 cur{}, start{};
  size_t pi = 0;
  const std::span<const Point> pts = path.points();
  for (Verb verb : path.verbs()) {
    const Point* p = pts.data() + pi;
    switch (verb) {
      case Verb::Move:
        cur = start = v(p[0]);
        break;
      case Verb::Line:
        len += internal::length(v(p[0]) - cur);
        cur = v(p[0]);
        break;
      case Verb::Quad:
        len += chord_length16(cur, v(p[0]), {}, v(p[1]), false);
        cur = v(p[1]);
        break;
      case Verb::Cubic:
        len += chord_length16(cur, v(p[0]), v(p[1]), v(p[2]), true);
        cur = v(p[2]);
        break;
      case Verb::Close:
        len += internal::length(start - cur);
        cur = start;
        break;
    }
    pi += static_cast<size_t>(verb_points(verb));
  }
  return len * (static_cast<double>(pattern.intervals().size()) / 2.0) / pattern.period();
}

std::optional<Path> dash(const Path& path, const Dash& pattern, float res_scale) {
  if (!(dash_count_estimate(path, pattern) < MAX_DASH_COUNT)) return std::nullopt;
  const double tol = double{STROKE_TOLERANCE} / clamp_res_scale(res_scale);
  const std::vector<Subpath> subpaths = subpaths_of(path);
  PathBuilder out;
  Dasher dasher(pattern, tol, out);
  for (const Subpath& sp : subpaths) {
    dasher.subpath(sp);
    // The estimate measures curves by 16 chords; this bounds the real count all the same.
    if (static_cast<double>(dasher.dashes()) >=
        MAX_DASH_COUNT + static_cast<double>(subpaths.size())) {
      return std::nullopt;
    }
  }
  return out.finish();
}

}  // namespace pelm::raster
