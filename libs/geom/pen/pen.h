// The pen tool's state machine: presses add nodes, a drag after a press pulls out mirrored
// handles (alt breaks the mirror, constrain snaps to 45 degrees), a press on the first node
// closes the path, a press on the last node pulls its handle again, Delete drops the last node
// and Enter or Escape ends the drawing. It builds one chain, from scratch or by extending an
// open chain of an existing path, and describes its own overlay.
//
//   using namespace pelm::geom;
//   PenBuilder pen;                                  // a new drawing
//   pen.pointer_down(false, false, 0, 0, zoom);
//   pen.pointer_up(false, false, 0, 0, zoom);
//   pen.pointer_down(false, false, 100, 0, zoom);
//   pen.pointer_move(false, false, 150, 50, zoom);   // drags mirrored handles out
//   pen.pointer_up(false, false, 150, 50, zoom);
//   PenPreview overlay = pen.preview();
//   PenStep step = pen.key(PenKey::Enter);
//   if (auto* done = std::get_if<PenStep::Done>(&step.v)) { /* commit done->output.path */ }
//
// Positions are in document units; radii and thresholds are screen units, so they are divided
// by the zoom passed with each event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "geom/edit/edit_path.h"
#include "geom/path/path.h"
#include "geom/path/pt.h"

namespace pelm::geom {

enum class PenState : uint8_t {
  Idle = 0,
  Placing = 1,  // a press that added a node or grabbed the last node is in progress
  Closing = 2,  // a press on the first node is in progress
  Finished = 3,
};

enum class PenKey : uint8_t { Enter, Escape, Delete };

struct PenOutput {
  EditPath path;
  size_t subpath = 0;      // the drawn chain's index in `path`
  bool continued = false;  // `path` is the continued element's path
  bool closed = false;     // the drawn chain is closed
  friend bool operator==(const PenOutput&, const PenOutput&) = default;
};

// What every pen event answers: the gesture goes on, ends with a result, or ends with nothing.
struct PenStepCases {
  struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
  };
  struct Done {
    PenOutput output;
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Discarded {
    friend bool operator==(const Discarded&, const Discarded&) = default;
  };
};
struct PenStep : PenStepCases {
  std::variant<Pending, Done, Discarded> v;
  template <class C>
  PenStep(C c) : v(std::move(c)) {}
  friend bool operator==(const PenStep& a, const PenStep& b) { return a.v == b.v; }
};

// One drawn node as the overlay marks it; role 0 first, 1 middle, 2 last.
struct PenNodeMark {
  Pt pos;
  NodeType kind = NodeType::Straight;
  uint8_t role = 0;
  friend bool operator==(const PenNodeMark&, const PenNodeMark&) = default;
};

// A handle line from a node's position to the handle's end point.
struct PenHandleLine {
  Pt node;
  Pt end;
  friend bool operator==(const PenHandleLine&, const PenHandleLine&) = default;
};

struct PenPreview {
  Path path;  // the drawn nodes, always open
  std::vector<PenNodeMark> nodes;
  std::vector<PenHandleLine> handles;
  std::optional<Path> rubber_band;  // the segment the next press or the close would add
  bool closing = false;             // show the close indicator on the first node
};

struct PenBuilder {
  std::optional<Pt> cursor;      // the last pointer position seen
  EditSubpath subpath;           // the chain being drawn
  std::optional<EditPath> base;  // the path being continued
  size_t base_index = 0;         // the continued chain's index in `base`
  size_t base_nodes = 0;         // its node count when continuing began; Delete stops there
  PenState state = PenState::Idle;
  bool dragging = false;      // the current press has moved past the drag threshold
  bool broken = false;        // the handle mirror is broken for the current press
  bool repull = false;        // the current press grabbed the last node to pull its handle again
  Pt press;                   // where the current press began
  double hit_radius = 8;      // screen units
  double drag_threshold = 3;  // screen units
  Pt held_in;                 // the incoming handle kept while the mirror is broken
  bool constrain = false;     // modifier of the last pointer event: 45-degree steps
  bool alt = false;           // modifier of the last pointer event: break the mirror
  bool reversed = false;      // drawing extends the start of the continued chain
  bool near_first = false;    // while idle, the pointer is over the first node

  // A builder extending chain `index` of `base_path` at its end, or at its start when
  // `at_start`; none when the index is out of range or the chain is closed or empty.
  static std::optional<PenBuilder> continue_path(EditPath base_path, size_t index, bool at_start,
                                                 double hit_radius, double drag_threshold);

  // Pointer events in document units; non-finite positions are ignored, and a zoom that is not
  // a positive finite number counts as 1.
  PenStep pointer_down(bool constrain, bool alt, double x, double y, double zoom);
  PenStep pointer_move(bool constrain, bool alt, double x, double y, double zoom);
  PenStep pointer_up(bool constrain, bool alt, double x, double y, double zoom);
  PenStep key(PenKey k);
  // Ends the drawing: `Done` when there is something to commit, else `Discarded`.
  PenStep finish();
  PenPreview preview() const;
};

// v turned to the nearest multiple of 45 degrees and projected onto it; exact on the axes.
//   snap45({10, 1}) == {10, 0}
Pt snap45(Pt v);

}  // namespace pelm::geom
