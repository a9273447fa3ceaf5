// The character a key types under the keyboard's layout, for shortcuts that name a shifted
// character ("cmd-?" is Ctrl+Shift+/ on a US layout, Ctrl+Shift+ß on a German one). SDL reports
// a key by its unshifted character only; the shifted one comes from the X server's keyboard map
// (XKB), read once per layout change.
//
//   KeyboardLayout layout(dpy);
//   layout.typed('/', /*shift*/ true);        // "?" on a US layout
//   keysym_text(0x3f);                        // "?"
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct _XDisplay;

namespace pelm::gui {

// The UTF-8 text of an X keysym that stands for a printable character (Latin-1 keysyms and the
// Unicode range 0x1000000 + code point); none for function keys, dead keys and controls.
std::optional<std::string> keysym_text(uint32_t keysym);

class KeyboardLayout {
 public:
  explicit KeyboardLayout(_XDisplay* dpy) : dpy_(dpy) {}
  // The text the key whose unshifted character is `base` (a code point, as SDL's key codes are)
  // types with Shift held or not, in the active layout group; none when no key of the layout
  // types `base`.
  std::optional<std::string> typed(uint32_t base, bool shift) const;

 private:
  _XDisplay* dpy_;
};

}  // namespace pelm::gui
