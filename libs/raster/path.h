// The rasteriser's path: an immutable list of segments (move, line, quadratic, cubic, close) in
// 32-bit floats. Paths are made by `PathBuilder`, which refuses a path without a drawable
// segment or with a coordinate that is not finite, so every `Path` has finite, non-empty bounds.
// Fill, stroke and dash take paths; `segments()` hands the segments back for conversions.
//
//   using namespace pelm::raster;
//   PathBuilder b;
//   b.move_to(0, 0);
//   b.line_to(100, 0);
//   b.quad_to(120, 50, 100, 100);
//   b.close();
//   std::optional<Path> path = b.finish();       // none when nothing drawable was added
//   for (const Segment& s : path->segments()) {
//     if (auto* line = std::get_if<LineTo>(&s)) { ... line->to ... }
//   }
//   std::optional<Path> moved = path->transform(Transform::from_translate(5, 5));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "raster/geometry.h"
#include "raster/transform.h"

namespace pelm::raster {

// The segment kinds in storage order. A move takes one point, a line one, a quadratic two
// (control, end), a cubic three (two controls, end), a close none.
enum class Verb : uint8_t { Move, Line, Quad, Cubic, Close };

// Number of points a verb takes.
constexpr int verb_points(Verb v) {
  switch (v) {
    case Verb::Move:
    case Verb::Line:
      return 1;
    case Verb::Quad:
      return 2;
    case Verb::Cubic:
      return 3;
    case Verb::Close:
      return 0;
  }
  return 0;
}

struct MoveTo {
  Point to;
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
  Point to;
  friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct QuadTo {
  Point control;
  Point to;
  friend bool operator==(const QuadTo&, const QuadTo&) = default;
};
struct CubicTo {
  Point control1;
  Point control2;
  Point to;
  friend bool operator==(const CubicTo&, const CubicTo&) = default;
};
struct Close {
  friend bool operator==(const Close&, const Close&) = default;
};

// One segment of a path, in the order of `Verb`.
using Segment = std::variant<MoveTo, LineTo, QuadTo, CubicTo, Close>;

class Path;

// Forward range over the segments of a path (`for (const Segment& s : path.segments())`).
class SegmentRange {
 public:
  class Iterator {
   public:
    using value_type = Segment;
    using difference_type = std::ptrdiff_t;

    Segment operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.verb_ == b.verb_; }

   private:
    friend class SegmentRange;
    Iterator(const Path* path, size_t verb, size_t point)
        : path_(path), verb_(verb), point_(point) {}
    const Path* path_;
    size_t verb_;
    size_t point_;
  };

  Iterator begin() const { return {path_, 0, 0}; }
  Iterator end() const;

 private:
  friend class Path;
  explicit SegmentRange(const Path* path) : path_(path) {}
  const Path* path_;
};

class Path {
 public:
  // The verbs in order, and the points they take, back to back (see `verb_points`).
  std::span<const Verb> verbs() const { return verbs_; }
  std::span<const Point> points() const { return points_; }
  size_t size() const { return verbs_.size(); }

  // The segments in order, each as a `Segment`.
  SegmentRange segments() const { return SegmentRange(this); }

  // The box of every point, control points included (so it may be larger than the curves).
  Rect bounds() const { return bounds_; }

  // Every point mapped through `ts`; none when a mapped coordinate is not finite.
  //   path.transform(Transform::from_scale(2, 2))  -> the path at twice the size
  std::optional<Path> transform(const Transform& ts) const;

  friend bool operator==(const Path& a, const Path& b) {
    return a.verbs_ == b.verbs_ && a.points_ == b.points_;
  }

 private:
  friend class PathBuilder;
  Path(std::vector<Verb> verbs, std::vector<Point> points, Rect bounds)
      : verbs_(std::move(verbs)), points_(std::move(points)), bounds_(bounds) {}

  std::vector<Verb> verbs_;
  std::vector<Point> points_;
  Rect bounds_;
};

// Collects segments into a `Path`.
// - A segment without an open subpath starts one: at (0, 0) on a fresh builder, otherwise at the
//   start of the subpath that was closed last.
// - A move directly after a move replaces it; a trailing move is dropped; a close directly after
//   a move (nothing to close) is ignored, and so is a second close.
class PathBuilder {
 public:
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();

  // Appends every segment of `path` in order (a path always begins with a move, so its first
  // subpath is a new one; a following segment continues its last subpath unless it was closed).
  void push_path(const Path& path);

  // True when no segment other than moves has been added.
  bool is_empty() const { return !has_segment_; }

  // The path built so far, and a fresh builder. None when there is no line, quadratic or cubic
  // segment, or when any coordinate is not finite (infinite, NaN).
  std::optional<Path> finish();

 private:
  void ensure_move();

  std::vector<Verb> verbs_;
  std::vector<Point> points_;
  Point last_move_{};
  bool move_required_ = true;
  bool has_segment_ = false;
};

}  // namespace pelm::raster
