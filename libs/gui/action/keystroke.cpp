/*
 * Turns key strings into Keystroke values and back, formats them for display on Linux and compares
 * them with key presses. Parsing sets one flag per modifier and stores the key by its lower-case
 * name; the other functions read those fields and rely on that spelling. The exchange of cmd and
 * ctrl for the physical Ctrl and Super keys is made in display and matches, so stored keystrokes
 * and to_string keep the notation's own names.
 */
#include "gui/action/keystroke.h"

#include <array>
#include <cctype>

namespace pelm::gui {
namespace {

constexpr std::array<std::string_view, 15> kNamedKeys = {
    "enter",  "tab",      "backspace", "delete", "left", "right", "up",    "down",
    "pageup", "pagedown", "escape",    "home",   "end",  "space", "insert"};

// Upper-case letters and a literal blank are refused: shift is written as a modifier and the blank
// as "space". A lone "f" is accepted by the first branch and never reaches the function key check.
bool known_key(std::string_view key) {
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    return std::islower(c) || std::isdigit(c) || std::ispunct(c);
  }
  for (auto n : kNamedKeys)
    if (n == key) return true;
  // Function keys f1 … f24.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
    // For "f12" n goes from 1 to 12. The length limit allows two digits at most, so n cannot
    // overflow.
    int n = 0;
    for (char c : key.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 24;
  }
  return false;
}

std::string quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

}  // namespace

std::expected<Keystroke, std::string> parse_keystroke(std::string_view text) {
  if (text.empty()) return std::unexpected("empty key string");
  Keystroke k;
  size_t pos = 0;
  while (true) {
    // The last part is the key; "-" alone (as in "cmd--") is the minus key.
    size_t dash = text.find('-', pos);
    // A dash counts as the key only when it starts the part and also ends the text. In "cmd--a" it
    // does not end the text, so the empty part before it is reported as an unknown modifier.
    if (dash == std::string_view::npos || (dash == pos && dash + 1 == text.size())) {
      std::string_view key = text.substr(pos);
      if (key.empty()) return std::unexpected("missing key after " + quoted(text.substr(0, pos)));
      if (!known_key(key)) return std::unexpected("unknown key " + quoted(key));
      k.key = std::string(key);
      return k;
    }
    std::string_view mod = text.substr(pos, dash - pos);
    // Pointing at the chosen flag lets one check below catch a repeat of any of the five
    // modifiers.
    bool* flag = mod == "cmd"     ? &k.command
                 : mod == "ctrl"  ? &k.control
                 : mod == "alt"   ? &k.alt
                 : mod == "shift" ? &k.shift
                 : mod == "fn"    ? &k.function
                                  : nullptr;
    if (!flag) return std::unexpected("unknown modifier " + quoted(mod));
    if (*flag) return std::unexpected("modifier " + quoted(mod) + " named twice");
    *flag = true;
    pos = dash + 1;
    // "cmd-" ends here: its dash is at index 3, so pos becomes 4, the length of the text.
    if (pos >= text.size()) return std::unexpected("missing key after " + quoted(text));
  }
}

std::string to_string(const Keystroke& k) {
  std::string s;
  if (k.control) s += "ctrl-";
  if (k.command) s += "cmd-";
  if (k.alt) s += "alt-";
  if (k.shift) s += "shift-";
  if (k.function) s += "fn-";
  return s + k.key;
}

// The order differs from to_string, with ctrl, shown as Super, placed after shift: "ctrl-cmd-m"
// becomes "Ctrl+Super+M".
std::string display(const Keystroke& k) {
  std::string s;
  if (k.command) s += "Ctrl+";
  if (k.alt) s += "Alt+";
  if (k.shift) s += "Shift+";
  if (k.control) s += "Super+";
  if (k.function) s += "Fn+";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kNames = {
      {{"enter", "Enter"},
       {"tab", "Tab"},
       {"backspace", "Backspace"},
       {"delete", "Delete"},
       {"left", "Left"},
       {"right", "Right"},
       {"up", "Up"},
       {"down", "Down"},
       {"pageup", "Page Up"},
       {"pagedown", "Page Down"},
       {"escape", "Esc"},
       {"home", "Home"},
       {"end", "End"},
       {"space", "Space"},
       {"insert", "Insert"}}};
  for (auto [name, shown] : kNames)
    if (k.key == name) return s + std::string(shown);
  // Keys outside the table are upper-cased, so "f5" gives "F5", while "-" stays as it is.
  std::string key = k.key;
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s + key;
}

bool matches(const Keystroke& k, const KeyDown& e) {
  const Modifiers& m = e.modifiers;
  // Shift is left out of this test because the two ways of matching below treat it differently.
  if (k.command != m.control || k.control != m.platform || k.alt != m.alt ||
      k.function != m.function)
    return false;
  if (k.key == e.key && k.shift == m.shift) return true;
  // A shifted character ("?" from shift-/) matches a binding that names the character itself.
  return m.shift && !k.shift && e.key_char && *e.key_char == k.key && k.key.size() == 1 &&
         std::ispunct(static_cast<unsigned char>(k.key[0]));
}

}  // namespace pelm::gui
