// Per-element state kept between frames under element id paths: hover, pressed, the scroll
// offset and a custom element's own state. A slot lives while its element is rendered in
// consecutive frames and is dropped after the first frame that does not render it.
//
//   ElementState& s = store.touch(key, frame);     // during a frame, for each element with an id
//   s.scroll = {0, 40};
//   store.end_frame(frame);                          // drops slots not touched in `frame`
//   const ElementState* kept = store.find(key);      // lookups between frames
#pragma once

#include <cstdint>
#include <memory>
#include <typeindex>
#include <vector>

#include "base/flat_map.h"
#include "gui/element/geometry.h"

namespace pelm::gui {

struct ElementState {
  bool hovered = false;
  bool pressed = false;
  // How far the content is scrolled: positive values move the content up and to the left.
  Point scroll;
  // The largest scroll offset the content allowed in the last layout.
  Point scroll_max;
  // A custom element's own state and the type it was made as.
  std::shared_ptr<void> custom;
  std::type_index custom_type = typeid(void);
  // The last frame that rendered the element (0: none yet).
  uint64_t frame = 0;
};

struct KeyHash {
  size_t operator()(uint64_t k) const { return static_cast<size_t>(k ^ (k >> 29)); }
};

class StateStore {
 public:
  // Result of `touch`: the slot, and whether another element already took it in this frame.
  struct Touched {
    ElementState* state = nullptr;
    bool duplicate = false;
  };

  // Marks the slot of `key` as rendered in `frame` (creating it when new). A second touch of the
  // same key in the same frame answers `duplicate` and a fresh slot that lives only for that
  // frame, so two siblings with one id never share state.
  Touched touch(uint64_t key, uint64_t frame);
  ElementState* find(uint64_t key);
  const ElementState* find(uint64_t key) const;
  // Drops every slot that `frame` did not render and the spare slots of duplicates.
  void end_frame(uint64_t frame);
  size_t size() const { return slots_.size(); }

 private:
  base::FlatMap<uint64_t, std::unique_ptr<ElementState>, KeyHash> slots_;
  std::vector<std::unique_ptr<ElementState>> spares_;
  std::vector<uint64_t> drop_;
};

}  // namespace pelm::gui
