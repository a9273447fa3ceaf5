// Keystrokes and their notation: zero or more modifiers, each followed by "-", then the key
// ("cmd-shift-z", "alt-left", "cmd--"). Modifiers are "cmd", "ctrl", "alt", "shift" and "fn" in
// any order; keys are a lower-case letter, a digit, a punctuation character or a named key.
//
// On Linux the command modifier is the Ctrl key and the control modifier is the Super key, so
// "cmd-shift-z" matches Ctrl+Shift+Z and is shown as "Ctrl+Shift+Z".
//
//   auto k = parse_keystroke("cmd-alt-h");      // Keystroke{key "h", command, alt}
//   to_string(*k);                              // "cmd-alt-h"
//   display(*k);                                // "Ctrl+Alt+H"
//   matches(*k, KeyDown{.modifiers = {.control = true, .alt = true}, .key = "h"});   // true
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "gui/app/input.h"

namespace pelm::gui {

struct Keystroke {
  std::string key;
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool command = false;
  bool function = false;

  bool operator==(const Keystroke&) const = default;
};

// The keystroke of a key string, or the parser's sentence saying what is wrong.
std::expected<Keystroke, std::string> parse_keystroke(std::string_view text);
// The key string, modifiers in the order ctrl, cmd, alt, shift, fn.
std::string to_string(const Keystroke& k);
// The Linux form shown in menus and tooltips ("Ctrl+Shift+Z", "Super+Tab", "Ctrl+-").
std::string display(const Keystroke& k);
// True when the key press is this keystroke (Ctrl stands for cmd, Super for ctrl).
bool matches(const Keystroke& k, const KeyDown& event);

}  // namespace pelm::gui
