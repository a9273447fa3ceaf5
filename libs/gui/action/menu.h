// Menus: the in-window menu strip's model. Each menu holds items naming an action, with a
// checked mark and separators; a menu's rows show the bound shortcut in the Linux form and are
// disabled when no handler for the action is registered this frame. That live check decides:
// the disabled mark an item was built with is kept with the item but does not disable its row,
// because the menu bar is built rarely (at start, for a window without a document) while the
// handlers follow every frame. A disabled menu does not open. Activating a row runs its action
// through the same handlers keys use.
//
//   MenuBar bar{{{"Edit", {{"Undo", "pelm::Undo"}, MenuItem::separator(), {"Copy",
//   "pelm::Copy"}}}}}; std::vector<MenuRow> rows = menu_rows(bar.menus[0], keymap,
//   window.actions()); activate(rows[0], window.actions(), window.focus_path());
#pragma once

#include <span>
#include <string>
#include <vector>

#include "gui/action/keymap.h"

namespace pelm::gui {

struct MenuItem {
  std::string title;
  std::string action;  // empty: a separator
  bool checked = false;
  bool disabled = false;
  static MenuItem separator() { return {}; }
};

struct Menu {
  std::string title;
  std::vector<MenuItem> items;
  bool disabled = false;
};

struct MenuBar {
  std::vector<Menu> menus;
};

struct MenuRow {
  std::string title;
  std::string action;
  std::string shortcut;  // "Ctrl+Shift+Z", or empty
  bool checked = false;
  bool enabled = false;
  bool separator = false;
};

std::vector<MenuRow> menu_rows(const Menu& menu, const Keymap& keymap,
                               const ActionHandlers& handlers);
// Runs the row's action; false for separators and disabled rows.
bool activate(const MenuRow& row, const ActionHandlers& handlers,
              std::span<const uint32_t> focus_path);

}  // namespace pelm::gui
