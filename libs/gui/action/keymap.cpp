/*
 * Maps key presses to named actions and runs their handlers. A press goes through
 * Keymap::resolve() to one binding, whose action name ActionHandlers::run() looks up. Handlers are
 * registered into next_ and become visible only when end_frame() swaps it with live_, the set that
 * lookups read. Registrations are also logged, so a view that is not rendered again can have its
 * handlers replayed.
 */
#include "gui/action/keymap.h"

#include <algorithm>

namespace pelm::gui {

// A bad shortcut adds nothing. Duplicates are kept, and resolve() chooses between them.
std::expected<void, std::string> Keymap::bind(std::string_view name, std::string_view key_string,
                                              std::string action, std::string context) {
  auto k = parse_keystroke(key_string);
  if (!k)
    return std::unexpected(std::string(name) + ": bad shortcut " + std::string(key_string) + ": " +
                           k.error());
  bindings_.push_back({std::move(*k), std::move(action), std::move(context)});
  return {};
}

// The returned pointer goes into bindings_ and is invalid after the next bind().
const Binding* Keymap::resolve(const KeyDown& key, std::span<const std::string> contexts) const {
  const Binding* window_wide = nullptr;
  size_t best_depth = 0;
  const Binding* best = nullptr;
  // Walks from newest to oldest, so the first match at a given depth is the latest one.
  for (size_t i = bindings_.size(); i-- > 0;) {
    const Binding& b = bindings_[i];
    if (!matches(b.keystroke, key)) continue;
    if (b.context.empty()) {
      if (!window_wide) window_wide = &b;
      continue;
    }
    // The deeper the context on the stack, the stronger the binding.
    for (size_t d = contexts.size(); d-- > 0;)
      if (contexts[d] == b.context) {
        // Strictly deeper only, so a tie stays with the newer binding. With contexts {"Editor",
        // "TextInput"}, an old binding for TextInput (depth 2) beats a new one for Editor (depth
        // 1).
        if (!best || d + 1 > best_depth) {
          best = &b;
          best_depth = d + 1;
        }
        break;
      }
  }
  return best ? best : window_wide;
}

std::optional<Keystroke> Keymap::keystroke_for(std::string_view action) const {
  for (const Binding& b : bindings_)
    if (b.action == action) return b.keystroke;
  return std::nullopt;
}

void ActionHandlers::begin_frame() {
  next_.window.clear();
  next_.element.clear();
}

void ActionHandlers::on_window(std::string action, ActionFn fn) {
  // Logged before the moves below, which empty both arguments.
  log_.record({true, 0, action, fn});
  next_.window[std::move(action)] = std::move(fn);
}

void ActionHandlers::on_element(uint32_t node, std::string action, ActionFn fn) {
  log_.record({false, node, action, fn});
  // Appends, where on_window() replaces: if a node registers an action twice, run() takes the
  // first.
  next_.element[std::move(action)].emplace_back(node, std::move(fn));
}

void ActionHandlers::replay_view(uint64_t view) {
  log_.replay(view, [this](const Logged& l) {
    if (l.window)
      next_.window[l.action] = l.fn;
    else
      next_.element[l.action].emplace_back(l.node, l.fn);
  });
}

void ActionHandlers::end_frame() {
  log_.end_frame();
  std::swap(live_, next_);
  // After the swap next_ holds the previous frame's handlers, which must not leak into the coming
  // frame.
  begin_frame();
}

bool ActionHandlers::has_handler(std::string_view action) const {
  std::string a(action);
  // Ignores focus, so run() can still return false when the element is not on the focus path.
  return live_.window.contains(a) || live_.element.contains(a);
}

bool ActionHandlers::run(std::string_view action, std::span<const uint32_t> focus_path) const {
  std::string a(action);
  if (auto e = live_.element.find(a); e != live_.element.end()) {
    // Innermost first: for path {0, 1} with handlers on both nodes, node 1 runs. Empty functions
    // are passed over.
    for (size_t i = focus_path.size(); i-- > 0;)
      for (const auto& [node, f] : e->second)
        if (node == focus_path[i] && f) {
          ActionFn fn = f;  // a handler may end the frame's handlers
          fn();
          return true;
        }
  }
  auto w = live_.window.find(a);
  if (w == live_.window.end() || !w->second) return false;
  ActionFn fn = w->second;
  fn();
  return true;
}

bool ActionHandlers::dispatch_key(const Keymap& km, const KeyDown& key,
                                  std::span<const uint32_t> focus_path,
                                  std::span<const std::string> contexts) const {
  const Binding* b = km.resolve(key, contexts);
  // Only the resolved binding is tried; if its action has no handler, weaker bindings for the key
  // are not considered.
  return b && run(b->action, focus_path);
}

}  // namespace pelm::gui
