// The menu strip: the application's menu bar drawn inside the window, a view the application
// places (usually at the top). One title per menu; pressing a title opens its dropdown, pressing
// it again closes it, and while one is open moving over another title opens that one. A
// dropdown lists the menu's rows: a check mark, the title and the bound shortcut in the Linux
// form ("Ctrl+Shift+Z"); rows without a handler this frame (in the window or the application)
// are dimmed and do nothing. Pressing an enabled row runs its action on the focus path, as its
// key would, and closes the menu; so
// do Escape and a press anywhere outside the strip and its dropdown (that press goes on to what
// lies under it).
//
// The keyboard reaches the menus too: F10 opens the first menu, Alt with a menu's mnemonic (the
// first letter of its title) opens that menu unless a key binding claims the key; while a menu
// is open, Up and Down move the highlight over its enabled rows, Left and Right move to the
// neighbouring menus, Enter runs the highlighted row and Escape closes the menu. These keys stay
// with the menu and never reach the focused field.
//
//   Entity<MenuStrip> strip = app.new_entity<MenuStrip>(menus_for(state));
//   root.child(view(app, strip));                          // in the root view's render
//   app.update(strip, [&](MenuStrip& s, Context<MenuStrip>& cx) {
//     s.set_menus(menus_for(new_state));                   // the HUD was switched
//     cx.notify();
//   });
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "gui/action/menu.h"
#include "gui/app/app.h"
#include "gui/element/color.h"

namespace pelm::gui {

// Dropdowns paint above popovers and below tooltips.
inline constexpr int kMenuDropdownPriority = 1000;

struct MenuStripLook {
  Hsla bar = Hsla::from_rgb(0xF2F2F2);
  Hsla text = Hsla::from_rgb(0x1F1F1F);
  Hsla dim_text = Hsla::from_rgb(0x1F1F1F, 0.4f);
  Hsla highlight = Hsla::from_rgb(0x2F6FED, 0.16f);
  Hsla panel = Hsla::white();
  Hsla border = Hsla::from_rgb(0x000000, 0.12f);
  float bar_height = 26;
  float row_height = 24;
  float text_size = 13;
  float dropdown_min_width = 200;
};

class MenuStrip {
 public:
  explicit MenuStrip(MenuBar bar, MenuStripLook look = {}) : bar_(std::move(bar)), look_(look) {}

  // Replaces the menus as a whole (closing an open dropdown).
  void set_menus(MenuBar bar);
  const MenuBar& menus() const { return bar_; }
  std::optional<size_t> open_menu() const { return open_; }
  // The highlighted row of the open menu (an index into its items).
  std::optional<size_t> highlighted_row() const { return highlight_; }
  void open(size_t menu);
  void close() {
    open_.reset();
    highlight_.reset();
  }

  Element render(Window& window, Context<MenuStrip>& cx);

 private:
  Element title(size_t i, Window& window, Context<MenuStrip>& cx);
  Element dropdown(const Menu& menu, Window& window, Context<MenuStrip>& cx);
  void watch_outside(Window& window, Context<MenuStrip>& cx);
  void watch_keys(Window& window, Context<MenuStrip>& cx);
  // Handles a key for the menus; true when the menus took it. `run` learns the action of a row
  // chosen with Enter.
  bool key(const KeyDown& key, Window& window, std::optional<std::string>& run);
  // The open menu's next enabled row after `from` in direction `step` (±1), wrapping.
  std::optional<size_t> next_row(Window& window, std::optional<size_t> from, int step) const;
  void open_from_keyboard(size_t menu, Window& window);

  MenuBar bar_;
  MenuStripLook look_;
  std::optional<size_t> open_;
  std::optional<size_t> highlight_;
};

}  // namespace pelm::gui
