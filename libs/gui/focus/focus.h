// Keyboard focus: handles that elements hold, the window's focused handle, focus and blur hooks,
// the key-context stack from the root to the focused element, and focus requests that wait for
// the next frame.
//
// Elements track their handles while a frame paints, naming the enclosing handle, so the
// manager knows which handles lie inside which. One focus change fires one blur (on the handle
// that had focus) and then one focus (on the new one); an "out" hook fires only when focus moves
// to neither its handle nor anything inside it. The manager holds handles weakly: once the last
// copy of the focused handle is dropped, nothing is focused.
//
//   FocusHandle field = focus.new_handle();
//   focus.on_focus(field, [] { caret_on(); });
//   focus.begin_frame();
//   focus.track(field, std::nullopt, "TextInput");
//   focus.end_frame();
//   focus.focus(field);
//   bool typing = focus.typing();     // true: "TextInput" is on the key-context stack
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/internal/view_log.h"

namespace pelm::gui {

class FocusHandle {
 public:
  FocusHandle() = default;
  uint64_t id() const { return token_ ? *token_ : 0; }
  bool valid() const { return token_ != nullptr; }
  bool operator==(const FocusHandle& o) const { return id() == o.id(); }

 private:
  friend class FocusManager;
  explicit FocusHandle(std::shared_ptr<const uint64_t> token) : token_(std::move(token)) {}
  std::shared_ptr<const uint64_t> token_;
};

class FocusManager {
 public:
  FocusHandle new_handle();

  using Hook = std::function<void()>;
  void on_focus(const FocusHandle& h, Hook fn);
  void on_blur(const FocusHandle& h, Hook fn);
  // Fires when focus leaves `h` for something that is neither `h` nor inside it.
  void on_focus_out(const FocusHandle& h, Hook fn);

  // Frame bookkeeping: the handles painted this frame, each with its enclosing handle and the
  // key context of its element (empty for none).
  void begin_frame();
  void track(const FocusHandle& h, std::optional<FocusHandle> parent, std::string key_context);
  void end_frame();
  // Handles tracked while view `view` renders are tracked again when a later frame reuses the
  // view's tree.
  void begin_view(uint64_t view) { log_.begin(view); }
  void end_view() { log_.end(); }
  void replay_view(uint64_t view);

  // Moves focus now; answers false for an invalid handle.
  bool focus(const FocusHandle& h);
  // Focuses `h` once the next frame has been painted, if that frame tracks it.
  void focus_after_next_frame(const FocusHandle& h);
  void blur();

  // The focused handle (none when nothing is focused or its handle was dropped).
  std::optional<FocusHandle> focused();
  uint64_t focused_id();
  bool is_focused(const FocusHandle& h) { return h.valid() && focused_id() == h.id(); }
  // True when `h` or a handle inside it (in the last frame) has focus.
  bool contains_focused(const FocusHandle& h);

  // The handle ids from the outermost tracked ancestor to the focused handle.
  std::vector<uint64_t> focus_path();
  // Key contexts from the outermost tracked ancestor to the focused element.
  std::vector<std::string> context_stack();
  // True when the focused element is inside a "TextInput" key context.
  bool typing();

 private:
  struct Hooks {
    std::weak_ptr<const uint64_t> token;
    std::vector<Hook> focus, blur, out;
  };
  struct Tracked {
    uint64_t parent = 0;
    std::string context;
  };
  Hooks& hooks_for(const FocusHandle& h);
  void change_to(std::shared_ptr<const uint64_t> next);
  bool inside(uint64_t id, uint64_t ancestor) const;
  void sweep();
  template <class F>
  void fire(uint64_t id, F pick);

  uint64_t next_id_ = 1;
  std::weak_ptr<const uint64_t> focused_;
  std::unordered_map<uint64_t, Hooks> hooks_;
  std::unordered_map<uint64_t, Tracked> live_, next_;
  std::weak_ptr<const uint64_t> pending_;
  bool pending_armed_ = false;
  struct Logged {
    uint64_t id;
    Tracked tracked;
  };
  internal::ViewLog<Logged> log_;
};

}  // namespace pelm::gui
