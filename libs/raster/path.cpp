/*
 * Builds, walks and maps paths stored as two arrays, the verbs and the points they take. The
 * iterator and push_path step through the points by verb_points of each verb they pass, so the
 * arrays must stay in step. PathBuilder grows both together, and its finish checks and measures
 * the points before a Path takes them over. Path::transform checks again, because mapping can
 * overflow finite input.
 */
#include "raster/path.h"

#include <cmath>

namespace pelm::raster {

Segment SegmentRange::Iterator::operator*() const {
  const std::span<const Point> p = path_->points().subspan(point_);
  switch (path_->verbs()[verb_]) {
    case Verb::Move:
      return MoveTo{p[0]};
    case Verb::Line:
      return LineTo{p[0]};
    case Verb::Quad:
      return QuadTo{p[0], p[1]};
    case Verb::Cubic:
      return CubicTo{p[0], p[1], p[2]};
    case Verb::Close:
      break;
  }
  return Close{};
}

SegmentRange::Iterator& SegmentRange::Iterator::operator++() {
  // Must run before the verb index moves on, as the step depends on the verb being left: 3 points
  // for a cubic, 0 for a close.
  point_ += static_cast<size_t>(verb_points(path_->verbs()[verb_]));
  ++verb_;
  return *this;
}

SegmentRange::Iterator SegmentRange::end() const {
  // Iterators compare by verb index alone; the point index could not mark the end, since it is the
  // same before and after a trailing close.
  return {path_, path_->size(), path_->points().size()};
}

namespace {

// Bounds of finite points (callers check finiteness first).
Rect bounds_of(std::span<const Point> pts) {
  // Seeding from the first point requires a non-empty span. Path::transform relies on a built path
  // holding at least its first move.
  Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const Point& p : pts) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

bool all_finite(std::span<const Point> pts) {
  for (const Point& p : pts) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  return true;
}

}  // namespace

std::optional<Path> Path::transform(const Transform& ts) const {
  std::vector<Point> mapped;
  mapped.reserve(points_.size());
  for (const Point& p : points_) mapped.push_back(ts.map(p));
  // Has to come before bounds_of: std::min and std::max would skip a later NaN silently and return
  // a box that looks valid.
  if (!all_finite(mapped)) return std::nullopt;
  const Rect b = bounds_of(mapped);
  return Path(verbs_, std::move(mapped), b);
}

void PathBuilder::move_to(float x, float y) {
  if (!verbs_.empty() && verbs_.back() == Verb::Move) {
    points_.back() = {x, y};
  } else {
    verbs_.push_back(Verb::Move);
    points_.push_back({x, y});
  }
  last_move_ = {x, y};
  move_required_ = false;
}

void PathBuilder::ensure_move() {
  // last_move_ survives a close, so after closing a subpath begun at (5, 5) the next segment gets
  // a move to (5, 5). move_to clears the flag, so later segments add none.
  if (move_required_) move_to(last_move_.x, last_move_.y);
}

void PathBuilder::line_to(float x, float y) {
  ensure_move();
  verbs_.push_back(Verb::Line);
  points_.push_back({x, y});
  has_segment_ = true;
}

void PathBuilder::quad_to(float cx, float cy, float x, float y) {
  ensure_move();
  verbs_.push_back(Verb::Quad);
  points_.push_back({cx, cy});
  points_.push_back({x, y});
  has_segment_ = true;
}

void PathBuilder::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  ensure_move();
  verbs_.push_back(Verb::Cubic);
  points_.push_back({c1x, c1y});
  points_.push_back({c2x, c2y});
  points_.push_back({x, y});
  has_segment_ = true;
}

void PathBuilder::close() {
  if (!verbs_.empty() && verbs_.back() != Verb::Move && verbs_.back() != Verb::Close) {
    verbs_.push_back(Verb::Close);
    // Set only when a close is recorded; a close right after a move leaves that subpath open.
    move_required_ = true;
  }
}

void PathBuilder::push_path(const Path& path) {
  size_t pi = 0;
  for (Verb v : path.verbs()) {
    const Point* p = path.points().data() + pi;
    switch (v) {
      case Verb::Move:
        move_to(p[0].x, p[0].y);
        break;
      case Verb::Line:
        line_to(p[0].x, p[0].y);
        break;
      case Verb::Quad:
        quad_to(p[0].x, p[0].y, p[1].x, p[1].y);
        break;
      case Verb::Cubic:
        cubic_to(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
        break;
      case Verb::Close:
        close();
        break;
    }
    pi += static_cast<size_t>(verb_points(v));
  }
}

std::optional<Path> PathBuilder::finish() {
  std::vector<Verb> verbs = std::move(verbs_);
  std::vector<Point> points = std::move(points_);
  const bool drawable = has_segment_;
  *this = PathBuilder{};
  // One pop is enough because move_to never stores two moves in a row. Dropping it before the
  // checks also means a trailing move with a NaN coordinate does not spoil the path.
  if (!verbs.empty() && verbs.back() == Verb::Move) {
    verbs.pop_back();
    points.pop_back();
  }
  // The drawable test also keeps an empty point list away from bounds_of.
  if (!drawable || !all_finite(points)) return std::nullopt;
  const Rect b = bounds_of(points);
  return Path(std::move(verbs), std::move(points), b);
}

}  // namespace pelm::raster
