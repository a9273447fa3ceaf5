// Input events as a platform window hands them to `Window::dispatch`: pointer moves, presses and
// releases with a click count, key downs and ups, modifier changes, scroll wheels in pixels or
// lines with a phase, pinches and dropped files. Positions are in
// window points.
//
//   window.dispatch(MouseDown{.position = {40, 12}, .click_count = 1});
//   window.dispatch(ScrollWheel{.position = {40, 12}, .delta = LineDelta{0, -3}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gui/element/geometry.h"

namespace pelm::gui {

enum class MouseButton : uint8_t { Left, Right, Middle };

// The two passes of a pointer or key event: capture runs from the window towards the target,
// bubble from the target back out to the window.
enum class Phase : uint8_t { Capture, Bubble };

struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;
  bool function = false;

  bool operator==(const Modifiers&) const = default;
};

struct MouseMove {
  Point position;
  std::optional<MouseButton> pressed;  // the button held while moving, if any
  Modifiers modifiers;
};

// A press. A platform that does not count clicks sends a count of 0 and the window counts them
// (double-click time and distance); a press that carries a count (a synthetic one) keeps it.
struct MouseDown {
  MouseButton button = MouseButton::Left;
  Point position;
  uint32_t click_count = 1;
  Modifiers modifiers;
};

// A release; a count of 0 takes the count of the press it ends.
struct MouseUp {
  MouseButton button = MouseButton::Left;
  Point position;
  uint32_t click_count = 1;
  Modifiers modifiers;
};

struct KeyDown {
  Modifiers modifiers;
  std::string key;                      // the key's name ("a", "escape", "enter", ...)
  std::optional<std::string> key_char;  // the text the key types, if any
  bool is_repeat = false;
};

struct PixelDelta {
  float x = 0;
  float y = 0;
};
struct LineDelta {
  float x = 0;
  float y = 0;
};

enum class TouchPhase : uint8_t { Started, Moved, Ended };

struct ScrollWheel {
  Point position;
  std::variant<PixelDelta, LineDelta> delta;
  TouchPhase phase = TouchPhase::Moved;
  Modifiers modifiers;
};

struct KeyUp {
  Modifiers modifiers;
  std::string key;
};

// The modifier keys held changed (no other key was pressed).
struct ModifiersChanged {
  Modifiers modifiers;
};

// A pinch on a touchpad: `delta` is the change of scale (0.1 = 10 % larger).
struct Pinch {
  Point position;
  float delta = 0;
  TouchPhase phase = TouchPhase::Moved;
  Modifiers modifiers;
};

// Files dropped on the window with the pointer at `position`.
struct FileDrop {
  Point position;
  std::vector<std::string> paths;
};

using InputEvent = std::variant<MouseMove, MouseDown, MouseUp, KeyDown, ScrollWheel, KeyUp,
                                ModifiersChanged, Pinch, FileDrop>;

}  // namespace pelm::gui
