/*
 * Finds the text a key types through Xlib's keyboard map. KeyboardLayout::typed goes from code
 * point to keysym to keycode, then back to a keysym for the active group and Shift level, which
 * keysym_text turns into UTF-8. A step without a result ends in nullopt.
 */
#include "gui/sdl/keyboard_layout.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace pelm::gui {

namespace {

void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The keysym that names code point `cp`.
KeySym keysym_of(uint32_t cp) {
  // Latin-1 characters are their own keysyms; others get the Unicode offset, so U+20AC becomes
  // 0x10020AC.
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) return cp;
  return 0x1000000 | cp;
}

}  // namespace

std::optional<std::string> keysym_text(uint32_t keysym) {
  uint32_t cp = 0;
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
    cp = keysym;
  } else if (keysym >= 0x1000100 && keysym <= 0x110FFFF) {
    cp = keysym - 0x1000000;
    // Surrogates aren't characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::optional<std::string> KeyboardLayout::typed(uint32_t base, bool shift) const {
  if (!dpy_ || base < 0x20 || base > 0x10FFFF) return std::nullopt;
  KeyCode code = XKeysymToKeycode(dpy_, keysym_of(base));
  if (code == 0) return std::nullopt;
  XkbStateRec state{};
  unsigned group = XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success ? state.group : 0;
  KeySym sym = XkbKeycodeToKeysym(dpy_, code, int(group), shift ? 1 : 0);
  // A key may define fewer groups than the active one, so the first group is tried next.
  if (sym == NoSymbol && group != 0) sym = XkbKeycodeToKeysym(dpy_, code, 0, shift ? 1 : 0);
  if (sym == NoSymbol) return std::nullopt;
  return keysym_text(uint32_t(sym));
}

}  // namespace pelm::gui
