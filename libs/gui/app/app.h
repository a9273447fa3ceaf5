// The application: owns the entities' bookkeeping (notifications, observers, render counts),
// the interface font set and the windows, and draws the windows' frames.
//
//   App app;                       // Inter, then the system fonts as fallback once indexed
//   Entity<Panel> root = app.new_entity<Panel>();
//   Window& w = app.open_window(std::make_unique<HeadlessWindow>(Size{800, 600}, 1.0f), root);
//   app.update(root, [](Panel& p, Context<Panel>& cx) { p.count++; cx.notify(); });
//   app.draw_frames();                                  // only notified views render
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/flat_map.h"
#include "gui/action/keymap.h"
#include "gui/app/clipboard.h"
#include "gui/app/entity.h"
#include "gui/app/platform.h"
#include "gui/element/element.h"
#include "gui/element/state.h"
#include "gui/element/text_system.h"
#include "gui/exec/executor.h"

namespace pelm::gui {

class App;
class Window;
class IconSource;

// What an update of an entity may do besides changing the value.
template <class T>
class Context {
 public:
  Context(App& app, std::shared_ptr<internal::EntitySlot<T>> slot, Window* window)
      : app_(app), slot_(std::move(slot)), window_(window) {}
  App& app() { return app_; }
  // The window being drawn, while a view renders; null inside a plain update.
  Window* window() { return window_; }
  uint64_t entity_id() const { return slot_->id; }
  Entity<T> entity() const { return Entity<T>(slot_); }
  WeakEntity<T> weak_entity() const { return WeakEntity<T>(slot_); }
  // Marks this entity changed: views re-render, observers run.
  void notify();
  // Runs `fn` on this entity each time `other` notifies, while both exist.
  template <class U>
  void observe(const Entity<U>& other, std::function<void(T&, Context<T>&)> fn);

 private:
  App& app_;
  std::shared_ptr<internal::EntitySlot<T>> slot_;
  Window* window_;
};

template <class T>
concept Renders = requires(T& v, Window& w, Context<T>& cx) {
  { v.render(w, cx) } -> std::same_as<Element>;
};

class App {
 public:
  // Interface text in the built-in Inter faces, falling back through the system fonts for the
  // characters Inter lacks (CJK, symbols): the system index starts here, and the first `tick`
  // after it is ready moves interface text to the system set and draws every window again.
  App();
  // Exactly the font set given (tests, benches).
  explicit App(text::fonts::Fonts fonts);
  // Whether interface text falls back through the system fonts yet.
  bool has_system_fonts() const { return texts_.fonts().is_system(); }
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  template <class T, class... A>
  Entity<T> new_entity(A&&... args) {
    return Entity<T>(
        std::make_shared<internal::EntitySlot<T>>(next_id_++, std::forward<A>(args)...));
  }

  // Runs `fn` with the entity's value and a context. False (and nothing runs) when the entity
  // is already being updated further up the stack.
  template <class T, class F>
  bool update(const Entity<T>& e, F&& fn) {
    internal::EntitySlot<T>& slot = *e.slot();
    if (slot.updating) return false;
    slot.updating = true;
    Context<T> cx(*this, e.slot(), nullptr);
    fn(slot.value, cx);
    slot.updating = false;
    return true;
  }

  // Marks entity `id` changed: every window that shows it as a view draws again, its cached
  // view renders again, and its observers run (after the current notification, never nested).
  void notify(uint64_t id);
  // Registers `fn` to run whenever `watched` notifies, while `observer` lives.
  void observe(uint64_t watched, std::weak_ptr<internal::EntitySlotBase> observer,
               std::function<void(App&)> fn);

  // A window showing `root`; the application keeps it until `close_window`. Closing takes the
  // window out of `windows()` and ends its prompts, tasks and timers at once; the window itself
  // is destroyed at the next `tick` or `draw_frames`, so a listener or task of the window may
  // close it while it runs.
  template <class V>
  requires Renders<V> Window& open_window(std::unique_ptr<PlatformWindow> platform,
                                          const Entity<V>& root);
  Window& open_window(std::unique_ptr<PlatformWindow> platform, std::shared_ptr<ViewHandle> root);
  void close_window(Window& window);
  const std::vector<std::unique_ptr<Window>>& windows() const { return windows_; }

  // Draws a frame in every window that needs one; answers how many drew.
  size_t draw_frames();
  // One turn of the run loop: what is due on every window's executor, then the frames that are
  // due. Answers how many windows drew.
  size_t tick();

  // Renders of view `id` so far.
  uint64_t render_count(uint64_t id) const;
  // The notification counter when `id` last notified (0: never).
  uint64_t last_notified(uint64_t id) const;
  uint64_t notify_counter() const { return notify_counter_; }

  // Application-wide action handlers (a Quit that works in every window): a key or menu row
  // whose action no handler of the window takes runs the application's.
  void on_action(std::string action, std::function<void()> fn) {
    actions_[std::move(action)] = std::move(fn);
  }
  bool has_action(std::string_view action) const { return actions_.contains(std::string(action)); }
  // Runs the application's handler for `action`; false when there is none.
  bool run_action(std::string_view action);
  // The key bindings every window uses unless it was given its own.
  void set_keymap(std::shared_ptr<const Keymap> keymap) { keymap_ = std::move(keymap); }
  const std::shared_ptr<const Keymap>& keymap() const { return keymap_; }

  // The clock of the windows' executors: the steady clock unless a test sets a virtual one
  // (before opening windows; it must outlive them).
  Clock& clock() { return *clock_; }
  void set_clock(Clock& clock) { clock_ = &clock; }

  // The clipboard of every window: in memory until a backend sets the system's.
  std::expected<void, ClipboardError> write_to_clipboard(const ClipboardItem& item) {
    return clipboard_->write(item);
  }
  std::expected<std::optional<ClipboardItem>, ClipboardError> read_from_clipboard() {
    return clipboard_->read();
  }
  // Null returns to a clipboard in memory.
  void set_clipboard(std::unique_ptr<Clipboard> clipboard) {
    clipboard_ = clipboard ? std::move(clipboard) : std::make_unique<MemoryClipboard>();
  }

  TextSystem& texts() { return texts_; }
  void set_icon_source(std::shared_ptr<IconSource> icons) { icons_ = std::move(icons); }
  const std::shared_ptr<IconSource>& icon_source() const { return icons_; }

  // For the framework: render a view entity and count it.
  template <class V>
  Element render_view(const Entity<V>& e, Window& window);

 private:
  struct Observer {
    std::weak_ptr<internal::EntitySlotBase> observer;
    std::function<void(App&)> fn;
  };
  void run_notifications();
  template <class F>
  size_t for_open_windows(F&& fn);

  uint64_t next_id_ = 1;
  uint64_t notify_counter_ = 0;
  base::FlatMap<uint64_t, uint64_t, KeyHash> last_notified_;
  base::FlatMap<uint64_t, uint64_t, KeyHash> renders_;
  std::unordered_map<uint64_t, std::vector<Observer>> observers_;
  std::vector<uint64_t> pending_;
  bool notifying_ = false;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<Window>> closed_;
  // Replaces the built-in set by the system set once the index is ready (default set only).
  void adopt_system_fonts();

  TextSystem texts_;
  bool wants_system_fonts_ = false;
  bool started_system_index_ = false;
  std::shared_ptr<IconSource> icons_;
  std::unique_ptr<Clipboard> clipboard_ = std::make_unique<MemoryClipboard>();
  SteadyClock steady_;
  Clock* clock_ = &steady_;
  std::unordered_map<std::string, std::function<void()>> actions_;
  std::shared_ptr<const Keymap> keymap_;
};

// A view entity placed in an element tree.
template <class V>
requires Renders<V>
class EntityView final : public ViewHandle {
 public:
  EntityView(App& app, Entity<V> e) : app_(app), entity_(std::move(e)) {}
  uint64_t entity_id() const override { return entity_.id(); }
  Element render(Window& window) override { return app_.render_view(entity_, window); }

 private:
  App& app_;
  Entity<V> entity_;
};

template <class V>
requires Renders<V> std::shared_ptr<ViewHandle> view_handle(App& app, const Entity<V>& e) {
  return std::make_shared<EntityView<V>>(app, e);
}

// Shorthands: a view child rendered with its parent, and a cached one.
template <class V>
requires Renders<V> Element view(App& app, const Entity<V>& e) {
  return view(view_handle(app, e));
}
template <class V>
requires Renders<V> Element cached_view(App& app, const Entity<V>& e) {
  return cached_view(view_handle(app, e));
}

template <class T>
void Context<T>::notify() {
  app_.notify(slot_->id);
}

template <class T>
template <class U>
void Context<T>::observe(const Entity<U>& other, std::function<void(T&, Context<T>&)> fn) {
  std::weak_ptr<internal::EntitySlot<T>> weak = slot_;
  app_.observe(other.id(), weak, [weak, fn = std::move(fn)](App& app) {
    if (auto s = weak.lock()) app.update(Entity<T>(s), fn);
  });
}

template <class V>
Element App::render_view(const Entity<V>& e, Window& window) {
  internal::EntitySlot<V>& slot = *e.slot();
  ++renders_[slot.id];
  if (slot.updating) return div();  // a view cannot render while it is being updated
  slot.updating = true;
  Context<V> cx(*this, e.slot(), &window);
  Element out = slot.value.render(window, cx);
  slot.updating = false;
  return out;
}

template <class V>
requires Renders<V> Window& App::open_window(std::unique_ptr<PlatformWindow> platform,
                                             const Entity<V>& root) {
  return open_window(std::move(platform), view_handle(*this, root));
}

}  // namespace pelm::gui
