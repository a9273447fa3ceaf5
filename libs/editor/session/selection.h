// The selection: the ordered list of picked element ids with its three edits, and the frame drawn
// around it (`SelectionBounds`) with the hit test of its resize handles and rotation zones.
//
//   Selection sel;
//   sel.set(std::vector<doc::Id>{a, b, a});            // [a, b], true
//   auto box = SelectionBounds::of_nodes(index, nodes, /*single=*/true);
//   if (auto h = hit(*box, x, y, zoom)) start_resize(*h);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "doc/model/element.h"
#include "editor/session/index.h"

namespace pelm::editor::session {

// Selected ids in the order they were picked, never holding an id twice.
struct Selection {
  std::vector<doc::Id> ids;

  // Replaces the ids (later repeats dropped); true when the list differs in content or order.
  bool set(std::span<const doc::Id> ids);
  bool set(doc::Id id) { return set(std::span<const doc::Id>(&id, 1)); }
  // Appends the ids not yet selected, in the given order; true when any was added.
  bool add(std::span<const doc::Id> ids);
  bool add(doc::Id id) { return add(std::span<const doc::Id>(&id, 1)); }
  // Removes the given ids, keeping the order of the rest; true when any was removed.
  bool remove(std::span<const doc::Id> ids);
  bool remove(doc::Id id) { return remove(std::span<const doc::Id>(&id, 1)); }
  friend bool operator==(const Selection&, const Selection&) = default;
};

// Resize handles are numbered clockwise from the top-left corner: 0 top-left, 1 top,
// 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left.
struct BoundsHit {
  struct Handle {
    uint8_t i = 0;
    friend bool operator==(const Handle&, const Handle&) = default;
  };
  struct Rotate {
    uint8_t i = 0;  // the corner handle: 0, 2, 4 or 6
    friend bool operator==(const Rotate&, const Rotate&) = default;
  };
  struct Body {
    friend bool operator==(const Body&, const Body&) = default;
  };
  std::variant<Handle, Rotate, Body> v;
  friend bool operator==(const BoundsHit&, const BoundsHit&) = default;
};

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The box around the selection in page coordinates.
struct SelectionBounds {
  std::optional<doc::Id> target;         // set for the oriented bounds of one element
  Matrix matrix = doc::delta::IDENTITY;  // box coordinates (0..w, 0..h) to page coordinates
  std::array<double, 2> size{};
  std::array<std::array<double, 2>, 4> corners{};
  Rect aabb;
  double angle = 0;  // degrees
  friend bool operator==(const SelectionBounds&, const SelectionBounds&) = default;

  // Oriented bounds of one node when `single` and exactly one node is given, else the axis-aligned
  // box around all finite corners. None without nodes or without a finite corner.
  static std::optional<SelectionBounds> of_nodes(const SceneIndex& index,
                                                 std::span<const uint64_t> nodes, bool single);
};

// What a page point hits on the bounds at a zoom. The handles reach 6 screen pixels along each
// frame axis and the rotation zones 18 screen pixels from a corner, however the frame itself is
// scaled (zoom: screen points per page unit; one that is not a
// finite, positive, normal number counts as 1).
std::optional<BoundsHit> hit(const SelectionBounds& b, double x, double y, double zoom);
// The unit direction in page coordinates in which handle `i` pulls the box outwards.
std::array<double, 2> outward(const SelectionBounds& b, uint8_t i);

}  // namespace pelm::editor::session
