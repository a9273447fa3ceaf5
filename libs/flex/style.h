// Styles of one flex container and its items: what the solver in "flex/solver.h" reads.
//
// A container arranges its items along a main axis (a row or a column), optionally breaking them
// into several lines, and aligns them across. Every length is an f64 in the caller's units;
// nothing is rounded.
//
//   pelm::flex::Container row;
//   row.direction = pelm::flex::Direction::Row;
//   row.gap = 8;
//   row.padding = {.top = 4, .right = 16, .bottom = 4, .left = 16};
//   row.width = 300;                        // definite; leave empty for the content's size
//
//   pelm::flex::Item fill;
//   fill.basis = 0;                         // a flexible item: basis 0, weight 1, may shrink
//   fill.grow = 1;
//   fill.shrink = 1;
//
// Numbers are taken as they come with these guards: a size, basis or padding that is not finite
// counts as 0 and a negative one as 0; a gap that is not finite counts as 0 (a negative gap is
// kept: items then overlap); a minimum or maximum that is not finite or is negative is ignored;
// a grow or shrink factor that is not finite or is negative counts as 0.
#pragma once

#include <cstdint>
#include <optional>

namespace pelm::flex {

// The main axis: items follow each other left to right (Row) or top to bottom (Column).
enum class Direction : uint8_t { Row, Column };

// Whether items that do not fit on the main axis start a new line.
enum class Wrap : uint8_t { NoWrap, Wrap };

// How free room on an axis is shared: along a line between its items (justify_content), or
// across the container between its lines (align_content).
//
// Start, Center and End also apply to negative free room: an overflowing line that is centred
// sticks out on both sides, one aligned to the end sticks out at the start. The three spacing
// values share only positive room; with a single item (or line) SpaceAround and SpaceEvenly
// centre it and SpaceBetween puts it at the start, and with no room or negative room all three
// put the content at the start.
enum class Distribute : uint8_t { Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };

// Where an item sits across its line. Stretch makes an item whose cross size is automatic as
// big as its line (within its minimum and maximum); an item with a fixed cross size that asks
// for Stretch sits at the start.
enum class Align : uint8_t { Start, Center, End, Stretch };

// The container's inner padding, in the usual order.
struct Padding {
  double top = 0;
  double right = 0;
  double bottom = 0;
  double left = 0;

  bool operator==(const Padding&) const = default;
};

// The container: its arrangement and its outer size (padding included) on each axis.
struct Container {
  Direction direction = Direction::Row;
  Wrap wrap = Wrap::NoWrap;
  // Space between neighbouring items along the main axis; may be negative.
  double gap = 0;
  // Space between lines when the container wraps; may be negative.
  double line_gap = 0;
  Padding padding;
  Distribute justify_content = Distribute::Start;
  Distribute align_content = Distribute::Start;
  Align align_items = Align::Stretch;
  // The outer size on each axis; empty means the max-content size (see "flex/solver.h").
  std::optional<double> width;
  std::optional<double> height;

  bool operator==(const Container&) const = default;
};

// One item. An axis without a size is automatic: the item is measured through the callback.
struct Item {
  std::optional<double> width;
  std::optional<double> height;
  // The flex basis; empty means the item's main size (fixed or measured).
  std::optional<double> basis;
  // Share of positive free room; weights summing below 1 take only that share of it.
  double grow = 0;
  // Share of negative free room, weighted by the basis.
  double shrink = 0;
  // Limits per axis; an empty minimum is 0 (there is no content-based minimum) and an empty
  // maximum is unlimited. Where a minimum exceeds the maximum, the minimum wins.
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // Cross alignment of this item; empty follows the container's align_items.
  std::optional<Align> align_self;

  bool operator==(const Item&) const = default;
};

}  // namespace pelm::flex
