// Layout of a flattened frame over the flex solver of "flex/solver.h". The solver lays out one
// container at a time and knows no margins, percentages or absolute placement; this pass adds
// them:
// - Margins: an item is solved as its margin box (sizes, basis and limits grown by the margins
//   on their axis) and the margins are taken off the box it gets. A negative margin only moves
//   its item.
// - Percentages of width, height, basis, limits and insets are of the parent's inner size on
//   the same axis (padding box for absolutely placed children); while a parent is measured
//   without a size on that axis they count as automatic.
// - Absolute children are out of the flow: placed in the parent's padding box by their insets,
//   sized by their width and height, else by two opposite insets, else by their content.
// - Relative offsets move a laid-out box (and its subtree) by its insets; scrolling containers
//   move their children by the scroll offset (clamped to the content) kept in their state.
// - Items of a container that scrolls along its main axis do not shrink: they overflow and the
//   container scrolls over them.
// The root element fills the window unless it sets its own size.
//
// Order of work, without recursion: content sizes bottom-up (reverse pre-order), then every
// container solved top-down at its final size (pre-order); a container whose final size is its
// content size, with nothing below it that depends on the width, keeps the boxes of its content
// solve (solving again at that size gives the same boxes). A child whose size depends on its
// width (wrapped text or lines, percentages below it) is measured at the width the solver
// offers by a nested solve, cached per node; nesting stops at MAX_NESTED_MEASURE levels, below
// which such children answer their content size.
//
//   LayoutEngine engine(texts);
//   engine.layout(frame, Size{800, 600});    // fills node.box for every node
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "flex/solver.h"
#include "gui/element/frame.h"
#include "gui/element/text_system.h"

namespace pelm::gui {

inline constexpr uint32_t MAX_NESTED_MEASURE = 32;

class LayoutEngine {
 public:
  explicit LayoutEngine(TextSystem& texts) : texts_(texts) {}
  void layout(Frame& frame, Size viewport);

 private:
  struct CacheEntry {
    std::optional<double> w;
    std::optional<double> h;
    flex::Size size;
    bool valid = false;
  };
  struct Scratch {
    std::vector<uint32_t> children;
    std::vector<flex::Item> items;
    flex::Layout out;
  };

  bool is_leaf(uint32_t i) const;
  void mark_needed();
  void mark_width_dependence(uint32_t i);
  flex::Size leaf_size(uint32_t i, std::optional<double> w, std::optional<double> h);
  flex::Size measure_child(uint32_t c, const flex::Known& known, uint32_t depth);
  // Solves container `p` at the given outer sizes into scratch level `depth`.
  Scratch& solve(uint32_t p, std::optional<double> w, std::optional<double> h, uint32_t depth);
  void place_children(uint32_t p);
  void place_absolute(uint32_t p, uint32_t a);

  TextSystem& texts_;
  flex::Solver solver_;
  Frame* f_ = nullptr;
  std::vector<CacheEntry> cache_;  // two entries per node
  std::vector<uint8_t> needed_;    // per node: its content size is asked for
  // Child boxes of each container's content-size solve (first box and count per node); a
  // container that ends up exactly at its content size reuses them instead of solving again.
  std::vector<flex::Box> intrinsic_boxes_;
  std::vector<std::pair<uint32_t, uint32_t>> intrinsic_range_;
  std::vector<Scratch> scratch_;
};

}  // namespace pelm::gui
