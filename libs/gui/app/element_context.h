// What a custom element may do in its three phases: read the inherited text style, keep state
// under its id path, register hitboxes with a cursor and pointer listeners, and draw display
// items inside the current clip.
//
//   Style request_layout(ElementContext& cx) override {
//     Style s;
//     s.width = pct(100);
//     s.height = pt(cx.text_style().line_height_points());
//     return s;
//   }
//   void prepaint(const Bounds& b, ElementContext& cx) override {
//     auto state = cx.state<LineState>();            // null without an element id
//     hitbox_ = cx.insert_hitbox(b);
//   }
//   void paint(const Bounds& b, ElementContext& cx) override {
//     cx.set_cursor(hitbox_, CursorStyle::IBeam);
//     cx.paint(Quad{.bounds = b, .background = colour});
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>

#include "gui/element/element.h"
#include "gui/element/frame.h"
#include "gui/element/text_system.h"
#include "gui/paint/display_list.h"

namespace pelm::gui {

class App;
class Window;

class ElementContext {
 public:
  ElementContext(App& app, Window& window, Frame& frame, DisplayList& list, uint32_t node,
                 Bounds clip)
      : app_(app), window_(window), frame_(frame), list_(list), node_(node), clip_(clip) {}

  App& app() { return app_; }
  Window& window() { return window_; }
  TextSystem& texts();
  float scale_factor() const;
  const ResolvedTextStyle& text_style() const {
    return frame_.text_styles[frame_.nodes[node_].text_style];
  }
  const std::optional<ElementId>& element_id() const {
    return frame_.nodes[node_].element->element_id();
  }

  // The element's own state of type T under its id path, made on first use; null when the
  // element has no id (or keeps state of another type under it).
  template <class T>
  std::shared_ptr<T> state() {
    ElementState* s = frame_.nodes[node_].state;
    if (!s) return nullptr;
    if (!s->custom) {
      s->custom = std::make_shared<T>();
      s->custom_type = typeid(T);
    }
    if (s->custom_type != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(s->custom);
  }

  // A hitbox over `bounds`, cut by the current clip; answers its index.
  uint32_t insert_hitbox(const Bounds& bounds);
  void set_cursor(uint32_t hitbox, CursorStyle cursor);
  void on_mouse_down(uint32_t hitbox, MouseButton button, MouseDownHandler handler);
  void on_mouse_up(uint32_t hitbox, MouseButton button, MouseUpHandler handler);
  void on_mouse_move(uint32_t hitbox, MouseMoveHandler handler);
  // Wheel events over the hitbox, in either phase; a listener asks
  // `window().hitbox_handles_scroll(hitbox)` before it takes a wheel.
  void on_scroll_wheel(uint32_t hitbox, Phase phase, ScrollWheelHandler handler);
  // The hitbox hides everything beneath it from the pointer.
  void block_mouse(uint32_t hitbox);

  // Draws an item above what was drawn so far; clips nest.
  void paint(DisplayItem item) { list_.push(std::move(item)); }
  void push_clip(const Bounds& bounds);
  void pop_clip();
  // The clip in force: the element's ancestors' clips and its own pushes.
  Bounds clip() const { return clip_; }
  // Asks for another frame after this one.
  void request_frame();
  // Runs `fn` once this frame has been presented.
  void on_next_present(std::function<void()> fn);
  // Closes the clips the element left open (the window calls it after paint).
  void finish() {
    while (!clips_.empty()) pop_clip();
  }

 private:
  App& app_;
  Window& window_;
  Frame& frame_;
  DisplayList& list_;
  uint32_t node_;
  Bounds clip_;
  std::vector<Bounds> clips_;
};

}  // namespace pelm::gui
