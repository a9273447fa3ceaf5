// Named actions, key bindings and the per-frame handlers that run them.
//
// Actions are named ("pelm::Copy"). The keymap binds keystrokes to actions, optionally only
// inside a key context. Each frame the window collects handlers: window-wide ones and ones on
// elements of the focus path (for instance a text field's Copy). A key press resolves to the
// first binding that matches and whose context is on the key-context stack; its action runs on
// the innermost element handler of the focus path, else on the window-wide handler. A bound
// action with no handler this frame lets the key go on unhandled.
//
//   Keymap km;
//   km.bind("Copy", "cmd-c", "pelm::Copy");             // error "Copy: bad shortcut …" if bad
//   ActionHandlers h;
//   h.begin_frame();
//   h.on_window("pelm::Copy", [] { copy_selection(); });
//   h.on_element(1, "pelm::Copy", [] { field_copy(); });
//   h.end_frame();
//   h.dispatch_key(km, key, /*focus path*/ {0, 1}, /*contexts*/ {"TextInput"});
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/action/keystroke.h"
#include "gui/internal/view_log.h"

namespace pelm::gui {

struct Binding {
  Keystroke keystroke;
  std::string action;
  std::string context;  // empty: the whole window
};

class Keymap {
 public:
  // Binds `key_string` to `action`; `name` is the command's key, used in the error sentence
  // "<name>: bad shortcut <key string>: <parser error>".
  std::expected<void, std::string> bind(std::string_view name, std::string_view key_string,
                                        std::string action, std::string context = {});
  // The binding a key press resolves to given the key-context stack (innermost last); later
  // bindings win over earlier ones, context-bound ones over window-wide ones.
  const Binding* resolve(const KeyDown& key, std::span<const std::string> contexts) const;
  // The first keystroke bound to `action`, for menus and tooltips.
  std::optional<Keystroke> keystroke_for(std::string_view action) const;
  const std::vector<Binding>& bindings() const { return bindings_; }

 private:
  std::vector<Binding> bindings_;
};

using ActionFn = std::function<void()>;

class ActionHandlers {
 public:
  void begin_frame();
  void on_window(std::string action, ActionFn fn);
  void on_element(uint32_t node, std::string action, ActionFn fn);
  void end_frame();
  // Handlers registered while view `view` renders are registered again when a later frame
  // reuses the view's tree.
  void begin_view(uint64_t view) { log_.begin(view); }
  void end_view() { log_.end(); }
  void replay_view(uint64_t view);

  // Runs `action` on the innermost handler along `focus_path` (outermost first), else the
  // window's. False when no handler is registered for it this frame.
  bool run(std::string_view action, std::span<const uint32_t> focus_path) const;
  bool has_handler(std::string_view action) const;
  // Resolves the key and runs its action; false lets the key go on unhandled.
  bool dispatch_key(const Keymap& km, const KeyDown& key, std::span<const uint32_t> focus_path,
                    std::span<const std::string> contexts) const;

 private:
  struct Set {
    std::unordered_map<std::string, ActionFn> window;
    // Per action, the elements that handle it (few per action).
    std::unordered_map<std::string, std::vector<std::pair<uint32_t, ActionFn>>> element;
  };
  struct Logged {
    bool window;
    uint32_t node;
    std::string action;
    ActionFn fn;
  };
  Set live_, next_;
  internal::ViewLog<Logged> log_;
};

}  // namespace pelm::gui
