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
//   Entity<MenuStrip> strip = app.new_entity<MenuStrip>(menus_for(state));
//   root.child(view(app, strip));                          // in the root view's render
//   app.update(strip, [&](MenuStrip& s, Context<MenuStrip>& cx) {
//     s.set_menus(menus_for(new_state));                   // the HUD was switched
//     cx.notify();
//   });
#pragma once

#include <cstddef>
#include <optional>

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
  void open(size_t menu);
  void close() { open_.reset(); }

  Element render(Window& window, Context<MenuStrip>& cx);

 private:
  Element title(size_t i, Window& window, Context<MenuStrip>& cx);
  Element dropdown(const Menu& menu, Window& window, Context<MenuStrip>& cx);
  void watch_outside(Window& window, Context<MenuStrip>& cx);

  MenuBar bar_;
  MenuStripLook look_;
  std::optional<size_t> open_;
};

}  // namespace pelm::gui
