// What the application reads of a page through its session: the canvas overlay model, the
// selection's transform frame (cached on the index generation and the selected ids), the layer
// rows (cached on the edit and expansion generations and the selected ids), the full scene, the
// bounds of the content; and the small state changers of the layers panel and the Delete key.
//
//   Frame f = s.frame();                   // cheap while nothing relevant changed
//   Overlay o = s.overlay(zoom);
//   std::vector<LayerRow> rows = s.layer_rows();
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/element.h"
#include "editor/session/gesture.h"
#include "editor/session/selection.h"
#include "geom/edit/edit_path.h"
#include "geom/path/path.h"
#include "geom/pen/pen.h"
#include "text/edit/geometry.h"

namespace pelm::editor::session {

// The selection's transform frame.
struct Frame {
  std::optional<SelectionBounds> bounds;
  bool movable = false;  // built from the elements a transform moves
  friend bool operator==(const Frame&, const Frame&) = default;
};

// One row of the layers panel.
struct LayerRow {
  doc::Id id;
  uint64_t depth = 0;
  std::string name;
  bool expanded = false;
  bool selected = false;
  friend bool operator==(const LayerRow&, const LayerRow&) = default;
};

// An element's outline: the four world corners of its box, drawn as the inscribed ellipse for
// ellipses; `component` when it or an ancestor is a component master or an instance.
struct Outline {
  std::array<double, 8> quad{};
  doc::Id id;
  bool ellipse = false;
  bool component = false;
  friend bool operator==(const Outline&, const Outline&) = default;
};

// How the selection frame is drawn: plain, as a component's, or not at all (text and node
// editing).
enum class FrameState : uint8_t { Normal, Component, None };

// A resize handle's point (handles numbered as in `BoundsHit`).
struct HandlePoint {
  geom::Pt at;
  uint8_t handle = 0;
  friend bool operator==(const HandlePoint&, const HandlePoint&) = default;
};

// A rotation zone beside a corner handle (0, 2, 4 or 6): the corner and the unit outward
// diagonal along which the host places the hot zone.
struct RotationZone {
  geom::Pt corner;
  geom::Pt direction;
  uint8_t handle = 0;
  friend bool operator==(const RotationZone&, const RotationZone&) = default;
};

// The selection frame as drawn.
struct OverlayFrame {
  std::array<geom::Pt, 4> corners{};
  std::array<HandlePoint, 8> handles{};
  std::array<RotationZone, 4> zones{};
  double rotation = 0;  // degrees
  bool show_handles = false;
  FrameState state = FrameState::Normal;
  friend bool operator==(const OverlayFrame&, const OverlayFrame&) = default;
};

// "W × H" at the midpoint of the frame edge lowest on screen, with that edge's outward normal.
struct SizeLabel {
  std::string text;
  geom::Pt anchor;
  geom::Pt direction;
  friend bool operator==(const SizeLabel&, const SizeLabel&) = default;
};

// The text being edited in place: its element and world matrix, and the caret rectangle or the
// selection rectangles, with the marked input-method range.
struct TextEditOverlay {
  doc::Id id;
  Matrix world = doc::delta::IDENTITY;
  std::vector<std::array<double, 4>> rects;
  bool caret = false;
  std::vector<std::array<double, 4>> marked;
};

// A path drawn over the canvas: node editing, the pen's preview or the pencil's.
struct PathOverlay {
  geom::Path path;
  std::vector<std::pair<geom::Pt, bool>> nodes;  // page position, selected (or last drawn)
  std::optional<size_t> closing;                 // the node the pen would close on
  std::vector<std::array<geom::Pt, 2>> handles;
  std::optional<geom::Path> rubber_band;
};

// Where dragged flow children and the drop target are drawn: the ghost quads of the moved flow
// children shifted by the drag; the target frame's quad (none for the top level), the child slot
// and the insertion line.
struct DropOverlay {
  std::vector<std::array<double, 8>> ghosts;
  std::optional<std::array<double, 8>> target;
  std::optional<uint64_t> slot;
  std::optional<std::array<geom::Pt, 2>> line;
  friend bool operator==(const DropOverlay&, const DropOverlay&) = default;
};

// The corner-radius handles of one selected box: the radius of each corner (top-left, top-right,
// bottom-right, bottom-left) in local units, the element's world matrix and box size. Where the
// handles stand and what a press hits is `editor/tool/radius.h`.
struct CornerHandles {
  std::array<double, 4> radii{};
  Matrix transform = doc::delta::IDENTITY;
  doc::Id element;
  double width = 0;
  double height = 0;
  friend bool operator==(const CornerHandles&, const CornerHandles&) = default;
};

struct RadiusLabel {
  std::string text;
  geom::Pt at;
  friend bool operator==(const RadiusLabel&, const RadiusLabel&) = default;
};

// Distance lines between two boxes: labelled main lines and unlabelled extension lines.
struct MeasureLine {
  geom::Pt from;
  geom::Pt to;
  std::string label;
  friend bool operator==(const MeasureLine&, const MeasureLine&) = default;
};
struct MeasureLines {
  std::vector<MeasureLine> lines;
  std::vector<std::array<geom::Pt, 2>> extensions;
  friend bool operator==(const MeasureLines&, const MeasureLines&) = default;
};
struct Measurement {
  doc::Id id;  // the subject: the first selected element, or the hovered one
  MeasureLines lines;
  Outline reference;
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

// A board's title over its top-left corner. `text` is the whole title; `fitted` is what is drawn
// at the overlay's zoom with its width in screen pixels (none: no room for a title), the same fit
// the pointer's title hit test uses. Component marks: 0 master, 1 component set, 3 instance.
struct BoardTitle {
  std::string text;
  doc::Id id;
  std::array<double, 4> bounds{};  // x, y, width, height of the board's world quad
  bool highlighted = false;
  std::optional<uint8_t> component_mark;
  std::optional<std::pair<std::string, double>> fitted;
  friend bool operator==(const BoardTitle&, const BoardTitle&) = default;
};

// What the overlay builder draws from.
struct OverlayInputs {
  Frame frame;
  std::vector<doc::Id> selected;
  std::optional<doc::Id> hovered;
  std::optional<std::array<geom::Pt, 2>> marquee;
  Guides guides;
  bool hide_mark = false;
};

// The canvas overlay model, in world coordinates.
struct Overlay {
  std::optional<std::array<geom::Pt, 2>> marquee;  // two opposite corners
  bool hide_mark = false;  // a gesture hides the frame decoration and the hover
  std::vector<Outline> outlines;
  std::optional<Outline> hover;
  Guides guides;
  std::optional<OverlayFrame> frame;
  std::optional<SizeLabel> size_label;
  std::optional<TextEditOverlay> text_edit;
  std::optional<PathOverlay> path;
  std::optional<DropOverlay> drop;
  std::optional<CornerHandles> corner_handles;
  std::optional<RadiusLabel> radius_label;
  std::optional<Measurement> measurement;
  std::vector<BoardTitle> board_titles;
};

// A number as a canvas label: two decimals without trailing zeros ("100", "12.5", "3.14"), every
// digit of large numbers written; magnitudes below 0.005 are "0". Callers show no label for a
// value that is not finite.
std::string fmt_dim(double v);

// The overlay parts a session fills without the canvas tools: the marquee, the hide mark and the
// guides. The tools' builder (`editor/tool/overlay.h`) adds outlines and the frame.
Overlay build_overlay(const OverlayInputs& in);

// The overlay of a text edited in place: the caret rectangle (zero wide) when the selection from
// `anchor` to `focus` is empty, else the selection's rectangles; the marked input-method range's
// rectangles when there is one. Rectangles are in the text box's coordinates; `world` places
// them on the page.
TextEditOverlay text_edit_overlay(doc::Id id, const Matrix& world, const text::TextGeometry& geo,
                                  size_t anchor, size_t focus, bool upstream,
                                  std::optional<std::pair<size_t, size_t>> marked);

// The overlay of a vector in node editing: the path mapped by the element's world matrix, every
// node's page position with whether it is selected, and for each selected node the lines to its
// handles that are not zero (an open subpath's first node has no in-handle, its last node no
// out-handle).
PathOverlay node_edit_overlay(geom::EditPath path, const Matrix& world,
                              std::span<const geom::NodeRef> selected);

// Whether the gesture state hides the frame decoration and the hover outline.
bool busy(GestureKind k);

}  // namespace pelm::editor::session
