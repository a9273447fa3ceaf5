// The flex solver: lays out the items of one flex container (one level; nested containers are
// solved by the caller, typically from the measure callback) and returns one box per item and
// the container's size.
//
//   pelm::flex::Solver solver;                       // keep one per thread and reuse it
//   pelm::flex::Container row{.gap = 10, .padding = {.right = 24, .left = 16}};
//   std::vector<pelm::flex::Item> items(3);
//   items[0].width = 40;
//   items[1].basis = 0, items[1].grow = 1, items[1].shrink = 1;
//   pelm::flex::Layout out;
//   solver.solve(row, items, [&](std::size_t i, const pelm::flex::Known& known) {
//     return measure_leaf(i, known);                 // only items with an automatic size
//   }, out);
//   // out.boxes[i] is item i's box relative to the container's top-left corner (padding
//   // included); out.width and out.height are the container's outer size.
//
// What it does (flexible box layout without reverse directions, order, baselines, margins,
// borders, percentages, aspect ratios or absolutely placed items):
// - Flex base size: the basis when given, else the item's main size when fixed, else its
//   measured main size. The hypothetical main size is the base clamped by the item's limits.
// - Lines: a wrapping container breaks before an item whose hypothetical size, plus the gap,
//   would take the line past the inner main size (with a tolerance of 1e-9 of that size, so
//   that sizes summed from the same numbers do not break by rounding); every line holds at least
//   one item. A container that does not wrap has one line.
// - Flexible lengths per line: the standard loop: grow when the hypothetical sizes plus gaps
//   are below the inner main size, else shrink (weighted by basis × shrink); items with a zero
//   factor and items whose base already breaks their limits are frozen first; when the unfrozen
//   factors sum below 1, only that share of the initial free room is handed out (a single item
//   with grow 0.5 takes half the room); after each round the items that break a limit are
//   clamped and frozen (all of them if the violations cancel out, else those on the side of
//   the total), until every item is frozen.
// - Cross sizes: a fixed cross size, clamped; else, for an item that stretches in a single-line
//   container of definite cross size, the inner cross size clamped (passed to the callback as
//   known); else the measured cross size at the item's final main size. A line is as tall as
//   its tallest item, except the one line of a single-line container of definite cross size,
//   which takes the inner cross size. Stretched items then take their line's cross size.
// - Alignment: justify_content per line, align_content for the lines, align_items/align_self
//   per item; see `Distribute` and `Align` in "flex/style.h". Overflow is not made safe: start,
//   center and end place overflowing content outside the padding box where that is where they
//   put it.
// - Numbers stay unrounded f64 throughout.
//
// Container size. An axis with a size is definite: the inner size is that size less the
// paddings (at least 0). An axis without a size takes its max-content size:
// - Main axis: the sum of the items' max-content contributions plus the gaps, at least 0, plus
//   the paddings. An item's contribution is its fixed main size or else its measured main size,
//   clamped by its limits; its basis and flex factors play no part. The items are then laid out
//   in that size like in a definite container, so growing items share the room by weight: a row
//   holding a 100-wide fixed item and two growing items with basis 0 whose contents measure 50
//   and 150 is 300 wide, and the two growing items come out 100 and 100. (This is how browsers
//   size an automatic flex container; the alternative rule, sizing from the largest flex
//   fraction, would make that row 400 wide.)
// - Cross axis: the sum of the lines' cross sizes plus the line gaps, at least 0, plus the
//   paddings.
//
// Measuring. Items with both sizes fixed are never measured. Others are measured with the
// cross size known where it is settled before the main size (fixed, or stretched as above) and
// the main size empty for the base and the contribution, then with the final main size for the
// cross size. The solver remembers each item's last answer within a solve and does not ask again
// for the same request, nor for the cross size at a main size equal to the one the item measured
// itself at; so a callback must answer a measurement at the item's own measured width with the
// same height.
//
// Re-entrancy and storage. A `Solver` keeps a pool of scratch buffers; each solve takes one and
// puts it back when it ends, so a measure callback may start a nested solve on the same `Solver`
// (it takes another buffer) and repeated solves allocate nothing once the buffers have grown.
// There is no global state. A `Solver` belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "flex/measure.h"
#include "flex/style.h"

namespace pelm::flex {

// An item's box: position relative to the container's top-left corner, and size.
struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;

  bool operator==(const Box&) const = default;
};

// The result of one solve: one box per item, in item order, and the container's outer size
// (its given size on a definite axis, else its max-content size with the paddings).
struct Layout {
  std::vector<Box> boxes;
  double width = 0;
  double height = 0;

  bool operator==(const Layout&) const = default;
};

namespace internal {
struct Scratch;
}  // namespace internal

// Solves containers, reusing its scratch buffers from one solve to the next.
class Solver {
 public:
  Solver();
  ~Solver();
  Solver(Solver&&) noexcept;
  Solver& operator=(Solver&&) noexcept;
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // Lays out `items` in `container` into `out`, reusing the storage of `out.boxes`. `measure`
  // is called only for items with an automatic width or height, with the item's index.
  void solve(const Container& container, std::span<const Item> items, MeasureFn measure,
             Layout& out);

  // The same, returning a new `Layout`.
  Layout solve(const Container& container, std::span<const Item> items, MeasureFn measure = {});

 private:
  std::vector<std::unique_ptr<internal::Scratch>> pool_;
};

// A one-off solve with its own scratch buffers (a `Solver` is cheaper when solving often).
Layout solve(const Container& container, std::span<const Item> items, MeasureFn measure = {});

}  // namespace pelm::flex
