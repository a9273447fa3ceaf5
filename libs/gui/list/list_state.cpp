#include "gui/list/list_state.h"

#include <algorithm>
#include <cmath>

namespace pelm::gui {
namespace {

float sane(float v) {
  return std::isfinite(v) && v > 0 ? v : 0;
}

}  // namespace

void ListState::reset(size_t count, float estimated_height) {
  estimate_ = sane(estimated_height);
  heights_.assign(count, estimate_);
  measured_.assign(count, false);
  tree_dirty_ = true;
  anchor_ = 0;
  anchor_off_ = 0;
  following_ = true;
}

void ListState::splice(size_t start, size_t end, size_t new_count) {
  start = std::min(start, count());
  end = std::clamp(end, start, count());
  heights_.erase(heights_.begin() + static_cast<ptrdiff_t>(start),
                 heights_.begin() + static_cast<ptrdiff_t>(end));
  heights_.insert(heights_.begin() + static_cast<ptrdiff_t>(start), new_count, estimate_);
  measured_.erase(measured_.begin() + static_cast<ptrdiff_t>(start),
                  measured_.begin() + static_cast<ptrdiff_t>(end));
  measured_.insert(measured_.begin() + static_cast<ptrdiff_t>(start), new_count, false);
  tree_dirty_ = true;
  // Keep the anchor row: rows before it shift it; a removed anchor moves to the splice.
  if (anchor_ >= end) {
    anchor_ = anchor_ - (end - start) + new_count;
  } else if (anchor_ >= start) {
    anchor_ = start;
    anchor_off_ = 0;
  }
  anchor_ = std::min(anchor_, count());
}

void ListState::remeasure(size_t start, size_t end) {
  end = std::min(end, count());
  for (size_t i = std::min(start, end); i < end; ++i) measured_[i] = false;
}

void ListState::set_uniform_height(float height) {
  float h = sane(height);
  std::fill(heights_.begin(), heights_.end(), h);
  std::fill(measured_.begin(), measured_.end(), true);
  estimate_ = h;
  tree_dirty_ = true;
}

void ListState::rebuild() const {
  size_t n = heights_.size();
  tree_.assign(n + 1, 0);
  for (size_t i = 1; i <= n; ++i) {
    tree_[i] += heights_[i - 1];
    size_t parent = i + (i & (~i + 1));
    if (parent <= n) tree_[parent] += tree_[i];
  }
  tree_dirty_ = false;
}

void ListState::set_height(size_t i, float h) {
  h = sane(h);
  measured_[i] = true;
  if (h == heights_[i]) return;
  if (!tree_dirty_) {
    double d = static_cast<double>(h) - heights_[i];
    for (size_t k = i + 1; k < tree_.size(); k += k & (~k + 1)) tree_[k] += d;
  }
  heights_[i] = h;
}

double ListState::item_offset(size_t i) const {
  if (tree_dirty_) rebuild();
  i = std::min(i, heights_.size());
  double sum = 0;
  for (size_t k = i; k > 0; k -= k & (~k + 1)) sum += tree_[k];
  return sum;
}

size_t ListState::index_at(double y) const {
  // The row containing y: descend the Fenwick tree.
  if (tree_dirty_) rebuild();
  size_t pos = 0, n = heights_.size();
  size_t step = 1;
  while (step * 2 <= n) step *= 2;
  for (; step > 0; step /= 2)
    if (pos + step <= n && tree_[pos + step] <= y) {
      pos += step;
      y -= tree_[pos];
    }
  return std::min(pos, n);
}

double ListState::max_offset() const {
  return std::max(0.0, total_height() - static_cast<double>(viewport_));
}

double ListState::offset() const {
  if (follows_end()) return max_offset();
  return std::clamp(item_offset(anchor_) + anchor_off_, 0.0, max_offset());
}

void ListState::anchor_to(double off) {
  off = std::clamp(off, 0.0, max_offset());
  anchor_ = index_at(off);
  anchor_off_ = off - item_offset(anchor_);
}

void ListState::scroll_to(double target) {
  if (!std::isfinite(target)) return;
  anchor_to(target);
  // Within half a point of the end counts as at the end.
  following_ = std::clamp(target, 0.0, max_offset()) >= max_offset() - 0.5;
}

void ListState::scroll_by(double delta) {
  if (std::isfinite(delta)) scroll_to(offset() + delta);
}

void ListState::set_follow_end(bool follow) {
  follow_ = follow;
  following_ = true;
}

ListRange ListState::layout(float viewport, const std::function<float(size_t)>& measure) {
  viewport_ = sane(viewport);
  // Rows that show are measured first (from the anchor, or the end when following), then the
  // offset is taken again so the anchor row stays where it was.
  for (int pass = 0; pass < 2; ++pass) {
    double off = offset();
    double top = std::max(0.0, off - overdraw_), bottom = off + viewport_ + overdraw_;
    size_t i = index_at(top);
    size_t n = count();
    for (; i < n && item_offset(i) < bottom; ++i)
      if (!measured_[i] && measure) set_height(i, measure(i));
    if (follows_end()) {
      // Following: the rows just above the end matter; measure back from it.
      double covered = 0;
      for (size_t k = n; k-- > 0 && covered < viewport_ + overdraw_;) {
        if (!measured_[k] && measure) set_height(k, measure(k));
        covered += heights_[k];
      }
    }
  }
  // The anchor is kept even when a taller viewport clamps the offset, so the list comes back
  // to the same row when the viewport shrinks again.
  double off = offset();
  double top = std::max(0.0, off - overdraw_), bottom = off + viewport_ + overdraw_;
  ListRange r;
  r.first = index_at(top);
  r.last = r.first;
  while (r.last < count() && item_offset(r.last) < bottom) ++r.last;
  r.first_top = static_cast<float>(item_offset(r.first) - off);
  return r;
}

}  // namespace pelm::gui
