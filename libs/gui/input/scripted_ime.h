// A scripted input method: replays what an input method sends while the user composes (marked
// text updates, a commit, an unmark, a selection) through the same `TextInputHandler` calls a
// desktop input method makes. The headless window uses it to drive text fields in tests.
//
//   run_ime_script(field, {ImeMark{"k"}, ImeMark{"か"}, ImeCommit{"家"}});
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "gui/input/text_input.h"

namespace pelm::gui {

class Window;

// The composition becomes `text` (replacing `range`, else the marked text or selection).
struct ImeMark {
  std::string text;
  std::optional<Utf16Range> selected;
  std::optional<Utf16Range> range;
};
// Commits `text` over the composition (or `range`, or the selection).
struct ImeCommit {
  std::string text;
  std::optional<Utf16Range> range;
};
// Ends the composition, keeping its text.
struct ImeUnmark {};
struct ImeSelect {
  Utf16Range range;
};

using ImeStep = std::variant<ImeMark, ImeCommit, ImeUnmark, ImeSelect>;

void run_ime_script(TextInputHandler& handler, std::span<const ImeStep> steps);
// Drives the window's focused text-input handler, as a desktop input method does; false when
// no element takes text input.
bool run_ime_script(Window& window, std::span<const ImeStep> steps);
inline void run_ime_script(TextInputHandler& handler, std::initializer_list<ImeStep> steps) {
  run_ime_script(handler, std::span<const ImeStep>(steps.begin(), steps.size()));
}

}  // namespace pelm::gui
