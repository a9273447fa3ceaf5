// What the application reads of a page through its session: the canvas overlay model, the
// selection's transform frame (cached on the index generation and the selected ids), the layer
// rows (cached on the edit and expansion generations and the selected ids), the full scene, the
// bounds of the content; and the small state changers of the layers panel and the Delete key.
//
//   Frame f = s.frame();                   // cheap while nothing relevant changed
//   Overlay o = s.overlay();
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

// What the overlay builder draws from.
struct OverlayInputs {
  Frame frame;
  std::vector<doc::Id> selected;
  std::optional<doc::Id> hovered;
  std::optional<std::vector<Guide>> guides;
  std::optional<std::array<double, 4>> box;
  bool busy = false;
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

// Where dragged flow children and the drop target are drawn.
struct DropOverlay {
  std::vector<std::array<double, 8>> dragged;  // world quads shifted by the drag
  std::optional<std::array<double, 8>> target;
  std::optional<std::array<double, 4>> marker;  // the insertion marker
};

struct CornerHandle {
  uint8_t corner = 0;
  geom::Pt at;
};

struct Measurement {
  std::vector<std::pair<geom::Pt, geom::Pt>> lines;
  std::vector<std::string> labels;
};

struct BoardTitle {
  doc::Id id;
  std::string text;
  std::array<double, 4> box{};
};

// The canvas overlay model.
struct Overlay {
  std::optional<SelectionBounds> selection_box;
  bool handles = false;  // the resize handles and rotation zones of the selection box
  std::vector<doc::Id> outlines;
  std::optional<std::string> size_label;
  std::vector<Guide> guides;
  std::optional<doc::Id> hover;
  std::optional<std::array<double, 4>> box;
  bool busy = false;
  std::optional<TextEditOverlay> text_edit;
  std::optional<PathOverlay> path;
  std::optional<DropOverlay> drop;
  std::vector<CornerHandle> corner_handles;
  std::optional<std::pair<std::string, std::array<double, 2>>> radius_label;
  std::optional<Measurement> measurement;
  std::vector<BoardTitle> board_titles;
};

// A number as a short canvas label: at most two decimals, no trailing zeros.
std::string fmt_dim(double v);

// The overlay builder's rule for the parts the frame gives: the selection box with its handles
// (only for a movable frame, and not while busy), outlines, the size label, guides, the hover
// outline (not while busy) and the box.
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

// Whether the gesture state makes the overlay busy (no hover outline, no resize handles).
bool busy(GestureKind k);

}  // namespace pelm::editor::session
