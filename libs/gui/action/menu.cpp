/*
 * Builds the displayable rows of a menu from its items, the keymap and the current handlers, and
 * runs the action of a chosen row.
 */
#include "gui/action/menu.h"

namespace pelm::gui {

// Gives one row per item, in the same order, so a row index is also an item index.
std::vector<MenuRow> menu_rows(const Menu& menu, const Keymap& keymap,
                               const ActionHandlers& handlers) {
  std::vector<MenuRow> rows;
  rows.reserve(menu.items.size());
  for (const MenuItem& item : menu.items) {
    MenuRow row;
    row.title = item.title;
    row.action = item.action;
    row.checked = item.checked;
    row.separator = item.action.empty();
    if (!row.separator) {
      if (auto k = keymap.keystroke_for(item.action)) row.shortcut = display(*k);
      row.enabled = handlers.has_handler(item.action);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool activate(const MenuRow& row, const ActionHandlers& handlers,
              std::span<const uint32_t> focus_path) {
  // The enabled flag dates from when the row was built, and run looks the action up again.
  if (row.separator || !row.enabled) return false;
  return handlers.run(row.action, focus_path);
}

}  // namespace pelm::gui
