// The state of a list whose rows vary in height: heights measured as rows show (estimated
// until then), item offsets as prefix sums, a scroll position anchored to the first visible row
// (so rows inserted, removed or re-measured above it do not move what the user sees), following
// the end as rows grow, and the scroll bar's view of it (offsets, drags).
//
//   ListState list;
//   list.reset(0, 48);                               // no rows, 48 points estimated
//   list.set_follow_end(true);
//   list.splice(list.count(), list.count(), 1);      // a row appended
//   auto range = list.layout(600, [&](size_t i) { return measure_row(i); });
//   list.scroll_by(-120);                            // the user scrolls away: following stops
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pelm::gui {

struct ListRange {
  size_t first = 0;
  size_t last = 0;      // one past the last row built
  float first_top = 0;  // the top of row `first` relative to the viewport's top
};

class ListState {
 public:
  explicit ListState(float overdraw = 600) : overdraw_(overdraw) {}

  // `count` rows, all unmeasured at `estimated_height`; scrolled to the top.
  void reset(size_t count, float estimated_height);
  // Rows [start, end) are replaced by `new_count` unmeasured rows.
  void splice(size_t start, size_t end, size_t new_count);
  // Rows [start, end) are measured again when they next show.
  void remeasure(size_t start, size_t end);
  // Every row takes `height` (measured).
  void set_uniform_height(float height);

  size_t count() const { return heights_.size(); }
  // The top of row `i` (the total height for i = count()).
  double item_offset(size_t i) const;
  double total_height() const { return item_offset(count()); }
  bool measured(size_t i) const { return i < measured_.size() && measured_[i]; }

  // Lays out a frame: measures the unmeasured rows that show (plus overdraw) with `measure`
  // and answers the rows to build. Keeps the first visible row in place, or the end when
  // following.
  ListRange layout(float viewport, const std::function<float(size_t)>& measure);

  // The scrolled distance from the top.
  double offset() const;
  double max_offset() const;
  // User scrolling (wheel, keys): moving away from the end stops following; reaching it
  // again resumes following when the list follows its end.
  void scroll_by(double delta);
  void scroll_to(double offset);
  // The scroll bar's offset (negated scroll offset) and drags of its thumb.
  double scroll_bar_offset() const { return -offset(); }
  void set_scroll_bar_offset(double y) { scroll_to(-y); }
  void begin_scroll_bar_drag() { dragging_ = true; }
  void end_scroll_bar_drag() { dragging_ = false; }
  bool dragging() const { return dragging_; }

  void set_follow_end(bool follow);
  bool follows_end() const { return follow_ && following_; }
  float viewport() const { return viewport_; }

 private:
  void set_height(size_t i, float h);
  void rebuild() const;
  size_t index_at(double y) const;
  void anchor_to(double offset);

  float overdraw_;
  float estimate_ = 0;
  float viewport_ = 0;
  std::vector<float> heights_;
  std::vector<bool> measured_;
  mutable std::vector<double> tree_;  // Fenwick tree over heights_
  mutable bool tree_dirty_ = true;
  // The scroll position: row `anchor_` with `anchor_off_` points of it above the viewport.
  size_t anchor_ = 0;
  double anchor_off_ = 0;
  bool follow_ = false;
  bool following_ = true;
  bool dragging_ = false;
};

}  // namespace pelm::gui
