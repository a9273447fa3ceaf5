// A window: a root view drawn through a platform window. A frame rebuilds the trees of the
// views notified since the last one (cached views keep their last tree), flattens them, lays
// them out, places anchored elements and the tooltip, and paints them into a display list with
// the frame's hitboxes (deferred elements last, by priority); input from the platform enters
// through `dispatch` and reaches the listeners under the pointer. The window owns the executor
// its tasks and timers run on; it is closed with the window.
//
//   Window& w = app.open_window(std::make_unique<HeadlessWindow>(Size{800, 600}, 2), root);
//   app.draw_frames();
//   std::optional<Bounds> b = w.bounds_of({"context-menu", ElementId("context-row-0-3")});
//   auto pixels = w.render_offscreen(2.0f);        // premultiplied RGBA, 1600 × 1200
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/action/keymap.h"
#include "gui/app/platform.h"
#include "gui/element/frame.h"
#include "gui/element/layout.h"
#include "gui/element/state.h"
#include "gui/event/click_count.h"
#include "gui/event/router.h"
#include "gui/exec/executor.h"
#include "gui/focus/focus.h"
#include "gui/input/text_input.h"
#include "gui/overlay/anchored.h"
#include "gui/overlay/prompt.h"
#include "gui/overlay/tooltip.h"
#include "gui/paint/display_list.h"
#include "gui/paint/painter.h"

namespace pelm::gui {

class App;

class Window final : public PlatformEventSink {
 public:
  Window(App& app, std::unique_ptr<PlatformWindow> platform, std::shared_ptr<ViewHandle> root);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Draws a frame when one is due (a view shown here was notified, the pointer changed what is
  // hovered, the size changed, or a frame was requested). True when it drew.
  bool draw();
  bool needs_draw() const { return dirty_; }
  void request_frame() { dirty_ = true; }
  uint64_t frame_number() const { return frame_number_; }

  // The title; handed to the platform only when it changes.
  void set_title(std::string_view title);
  const std::string& title() const { return title_; }
  Size size() const { return size_; }
  float scale_factor() const { return scale_; }
  PlatformWindow& platform() { return *platform_; }

  // The last frame.
  const DisplayList& display_list() const { return list_; }
  const Frame& frame() const { return frame_; }
  std::optional<Bounds> bounds_of(std::span<const ElementId> path) const;
  std::optional<Bounds> bounds_of(std::initializer_list<ElementId> path) const {
    return bounds_of(std::span<const ElementId>(path.begin(), path.size()));
  }
  std::optional<Bounds> bounds_of_key(uint64_t key) const;
  // State kept under an id path (null when no element with that path was rendered).
  ElementState* state_of_key(uint64_t key) { return state_.find(key); }
  ElementState* state_of(std::initializer_list<ElementId> path) {
    return state_.find(path_key(path));
  }
  // Sets the scroll offset of a scrolling element; applied (clamped) from the next frame.
  void set_scroll_offset(std::initializer_list<ElementId> path, Point offset);
  // The node of the topmost hitbox at `p` in the last frame.
  std::optional<uint32_t> hit_test(Point p) const;
  // Whether hitbox `hitbox` of the last frame should handle a wheel at the pointer: it lies
  // under the pointer and no blocking hitbox above it hides it.
  bool hitbox_handles_scroll(uint32_t hitbox) const;
  std::optional<Point> pointer() const { return pointer_; }
  std::optional<uint32_t> hovered_node() const { return hovered_node_; }
  // The cursor the window shows for the pointer's position.
  CursorStyle cursor() const { return cursor_; }
  // Warnings about elements sharing an id path, over the window's life.
  uint64_t duplicate_id_frames() const { return duplicate_frames_; }

  // The last frame drawn offscreen at `scale` device pixels per point.
  std::expected<raster::Pixmap, RenderError> render_offscreen(float scale) const;

  // Platform entry.
  bool dispatch(const InputEvent& event) override;
  void bounds_changed() override;

  // Keyboard: focus, key listeners along the focus path (registered per frame under focus
  // handle ids), action handlers (per frame), the keymap, and the focused element's text-input
  // handler. A key press goes through the key listeners (capture, then bubble), then to the
  // action its binding names; unhandled, it goes on to text input.
  FocusManager& focus() { return focus_; }
  // Pointer listeners in capture and bubble phases, registered per frame on node indices of the
  // frame being drawn (or window-wide); elements' own listeners run between the two phases.
  EventRouter& pointer_listeners() { return pointer_router_; }
  EventRouter& key_listeners() { return key_router_; }
  ActionHandlers& actions() { return actions_; }
  void set_keymap(std::shared_ptr<const Keymap> keymap) { keymap_ = std::move(keymap); }
  // The window's own bindings, else the application's.
  const Keymap* keymap() const;
  // Runs `action` on the focus path's handlers, else the window's, else the application's.
  bool run_action(std::string_view action);
  // Whether a key or menu row naming `action` would find a handler now.
  bool has_action(std::string_view action) const;
  void set_text_input(std::shared_ptr<TextInputHandler> handler) {
    text_input_ = std::move(handler);
  }
  TextInputHandler* text_input() { return text_input_.get(); }
  // The focus path as ids the key listeners and action handlers are registered under.
  std::vector<uint32_t> focus_path();

  // The window is closing: waiting prompts are answered with -1, tasks and timers end, and no
  // more input arrives. Idempotent; the destructor calls it too.
  void shut();
  bool is_shut() const { return shut_; }

  // Tasks and timers of this window, on the application's clock; closed with the window.
  Executor& executor() { return executor_; }
  // Runs `fn` once the next frame has been presented.
  void on_next_present(std::function<void()> fn) { deferred_.on_presented(std::move(fn)); }
  // The element key whose tooltip the last frame showed.
  std::optional<uint64_t> tooltip_key() const;
  // Asks with a modal sheet over the window; the reply learns the pressed button's index when
  // the user answers (-1 when the window closes first). Prompts queue, one sheet at a time.
  std::shared_ptr<PromptReply> prompt(Prompt prompt) {
    dirty_ = true;
    return prompts_.ask(std::move(prompt));
  }
  const PromptQueue& prompts() const { return prompts_; }

  // For the application: whether view `id` was shown in the last frame.
  bool shows_view(uint64_t id) const { return views_.contains(id); }
  void mark_dirty() { dirty_ = true; }

 private:
  struct CachedTree {
    std::shared_ptr<const Element> tree;
    uint64_t rendered_at = 0;
  };
  struct Work {
    const Element* element;
    uint32_t parent;
    uint64_t view;
  };

  std::shared_ptr<const Element> tree_for(const ViewContent& vc);
  void flatten();
  void flatten_work();
  void add_tooltip();
  void add_prompt_sheet();
  void add_floating(Element element);
  uint32_t add_node(const Element* el, uint32_t parent, uint64_t view);
  // The views that built node `node` of the last frame or anything inside it render again in
  // the next frame (a scroll offset inside them moved).
  void invalidate_views_of(uint32_t node);
  void place_floating();
  void paint_frame();
  void paint_subtree(uint32_t root, Bounds clip);
  void paint_node(uint32_t i, Bounds clip, std::vector<std::pair<uint32_t, uint8_t>>& open);
  void paint_text(uint32_t i, const TextContent& t);
  void update_hover();
  void update_cursor();
  void update_tooltip();
  template <class E>
  bool dispatch_mouse(const E& event, Point at, bool* stopped, bool* prevented);
  template <class E>
  bool run_listeners(const E& event, uint32_t hitbox, Phase phase, EventContext& cx);
  // Hitboxes under `p`, topmost first, down to (and including) the first blocking one.
  void hits_at(Point p, std::vector<uint32_t>& out) const;
  bool scroll_under_pointer(const ScrollWheel& wheel, Point at);
  bool dispatch_press(const MouseDown& down);

  App& app_;
  std::unique_ptr<PlatformWindow> platform_;
  std::shared_ptr<ViewHandle> root_;
  std::string title_;
  Size size_;
  float scale_ = 1;
  bool dirty_ = true;
  bool drawing_ = false;
  int dispatching_ = 0;
  uint64_t frame_number_ = 0;
  uint64_t duplicate_frames_ = 0;
  bool warned_this_frame_ = false;

  Frame frame_;
  Frame next_;
  DisplayList list_;
  DisplayList next_list_;
  StateStore state_;
  LayoutEngine layout_;
  std::unordered_map<uint64_t, CachedTree> view_cache_;
  std::vector<uint64_t> stale_views_;
  base::FlatMap<uint64_t, bool, KeyHash> views_;
  base::FlatMap<uint64_t, bool, KeyHash> next_views_;
  std::vector<Work> work_;

  std::optional<Point> pointer_;
  std::optional<uint32_t> hovered_node_;
  std::vector<uint64_t> hovered_keys_;
  std::vector<uint64_t> scratch_keys_;
  std::vector<uint64_t> pressed_keys_;
  CursorStyle cursor_ = CursorStyle::Arrow;

  FocusManager focus_;
  EventRouter key_router_;
  EventRouter pointer_router_;
  ActionHandlers actions_;
  std::shared_ptr<const Keymap> keymap_;
  std::shared_ptr<TextInputHandler> text_input_;
  bool dispatch_key(const KeyDown& key);
  bool dispatch_pointer(const InputEvent& event, Point at);

  std::vector<uint32_t> hits_;
  ClickCounter clicks_;
  uint32_t last_click_count_ = 1;
  TooltipController tooltips_;
  TimerHandle tooltip_timer_;
  std::optional<uint64_t> tooltip_hovered_;
  DeferredLayer deferred_;
  PromptQueue prompts_;
  bool shut_ = false;
  // Last: dropped first, so no task or timer outlives what it may reach in the window.
  Executor executor_;
};

}  // namespace pelm::gui
