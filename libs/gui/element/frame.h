// One frame of a window, flattened: every element of the tree (views resolved) as a node in
// pre-order, with its style, inherited text style, state slot and, after layout, its box in
// window points. Layout, painting and hit testing walk this list by index, never recursively:
// a node's children start right after it and its subtree ends at `end`.
//
//   for (uint32_t c = i + 1; c < frame.nodes[i].end; c = frame.nodes[c].end) visit(c);
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "base/flat_map.h"
#include "gui/element/element.h"
#include "gui/element/state.h"
#include "gui/element/style.h"
#include "gui/element/text_system.h"

namespace pelm::gui {

inline constexpr uint32_t NO_NODE = 0xFFFFFFFFu;

struct Node {
  const Element* element = nullptr;
  const Style* style = nullptr;  // the element's style, or a hover-refined copy
  uint32_t parent = NO_NODE;
  uint32_t end = 0;         // one past the last node of the subtree
  uint32_t text_style = 0;  // index into Frame::text_styles
  uint64_t key = 0;         // id path key (0 without an id)
  uint64_t scope = 0;       // id path key that descendants extend
  uint64_t view = 0;        // the entity id of the view whose tree holds the element (0: the
                            // window's own overlays)
  ElementState* state = nullptr;
  std::shared_ptr<CustomElement> custom;
  // A text's single-line shaping from layout, reused by paint.
  std::shared_ptr<const ShapedText> shaped;
  // Layout.
  bool width_dependent = false;
  double intrinsic_w = 0;
  double intrinsic_h = 0;
  Bounds box;  // border box in window points, after offsets and scrolling
};

// A region that answers hit tests: registered in paint order, cut by the clips around it. A
// blocking hitbox hides every hitbox painted before it (beneath it) from the pointer. Custom
// hitboxes are the ones custom elements insert; only an element's own hitbox runs the
// element's listeners.
struct Hitbox {
  Bounds bounds;
  Bounds clip;
  uint32_t node = NO_NODE;
  std::optional<CursorStyle> cursor;
  bool blocks = false;
  bool custom = false;

  bool contains(Point p) const { return bounds.contains(p) && clip.contains(p); }
};

// A listener that the frame owns (a custom element's), attached to one hitbox.
struct HitboxListener {
  uint32_t hitbox = 0;
  Listener listener;
};

struct Frame {
  std::vector<Node> nodes;
  std::vector<ResolvedTextStyle> text_styles;
  std::deque<Style> refined_styles;  // hover copies and custom elements' styles
  std::vector<Hitbox> hitboxes;
  std::vector<HitboxListener> custom_listeners;
  base::FlatMap<uint64_t, Bounds, KeyHash> bounds_by_key;
  // Trees of views shown in this frame, kept alive with the listeners that point into them.
  std::vector<std::shared_ptr<const Element>> trees;
  // The shown tooltip's subtree root and the node it belongs to (NO_NODE: none).
  uint32_t tooltip_root = NO_NODE;
  uint32_t tooltip_target = NO_NODE;
  // The prompt sheet's root (NO_NODE: none), placed at the window's top-left corner.
  uint32_t sheet_root = NO_NODE;

  void clear() {
    tooltip_root = tooltip_target = sheet_root = NO_NODE;
    nodes.clear();
    text_styles.clear();
    refined_styles.clear();
    hitboxes.clear();
    custom_listeners.clear();
    bounds_by_key.clear();
    trees.clear();
  }
};

}  // namespace pelm::gui
