/*
 * Draws the menu bar with its dropdown and handles the mouse and keyboard input that opens, moves
 * through and closes it. The state is the menu list, the index of the open menu and the index of
 * the highlighted row; listeners change it through a weak handle and ask for a redraw. Each render
 * builds the titles, puts the dropdown inside the open one and registers the window listeners for
 * keys and, while a menu is open, for presses outside. Both mouse and keyboard close the menu
 * before they run the chosen action through the window.
 */
#include "gui/action/menu_strip.h"

#include <cctype>
#include <string>
#include <utility>

#include "gui/app/window.h"

namespace pelm::gui {

namespace {

// render gives the strip this id and over_strip looks for it, so both must use the same constant.
const ElementId STRIP_ID("menu-strip");

// Runs `fn` on the strip and redraws it, when the strip still exists.
template <class F>
void change(App& app, const WeakEntity<MenuStrip>& weak, F&& fn) {
  if (auto strip = weak.upgrade()) {
    app.update(*strip, [&](MenuStrip& s, Context<MenuStrip>& cx) {
      fn(s);
      cx.notify();
    });
  }
}

// Whether the topmost element at `p` in the window's last frame lies inside the strip (its
// dropdown is drawn inside its title, so it counts).
bool over_strip(const Window& window, Point p) {
  std::optional<uint32_t> hit = window.hit_test(p);
  const Frame& f = window.frame();
  // Climbs the parent links from the element that was hit. With no hit the walk starts at NO_NODE
  // and the loop body does not run.
  for (uint32_t a = hit.value_or(NO_NODE); a != NO_NODE; a = f.nodes[a].parent) {
    if (f.nodes[a].element->element_id() == STRIP_ID) return true;
  }
  return false;
}

}  // namespace

// The open index refers to the old list, so it is dropped along with it.
void MenuStrip::set_menus(MenuBar bar) {
  bar_ = std::move(bar);
  open_.reset();
}

// An index out of range or a disabled menu changes nothing, so a menu that was already open stays
// open.
void MenuStrip::open(size_t menu) {
  if (menu < bar_.menus.size() && !bar_.menus[menu].disabled) {
    open_ = menu;
    highlight_.reset();
  }
}

Element MenuStrip::render(Window& window, Context<MenuStrip>& cx) {
  // Checked again before drawing, since the dropdown and the key handling index the menu list with
  // this value.
  if (open_ && (*open_ >= bar_.menus.size() || bar_.menus[*open_].disabled)) open_.reset();
  Element strip = div();
  strip.id(STRIP_ID).flex_row().items_center().h(pt(look_.bar_height)).px(4).bg(look_.bar);
  strip.text_size(look_.text_size).text_color(look_.text);
  for (size_t i = 0; i < bar_.menus.size(); ++i) strip.child(title(i, window, cx));
  if (open_) watch_outside(window, cx);
  watch_keys(window, cx);
  return strip;
}

Element MenuStrip::title(size_t i, Window& window, Context<MenuStrip>& cx) {
  const Menu& menu = bar_.menus[i];
  WeakEntity<MenuStrip> weak = cx.weak_entity();
  Element t = div();
  t.id(ElementId("menu-" + std::to_string(i))).relative().flex_row().items_center().h_full();
  t.px(10).rounded(4).child(text(menu.title));
  // Returning here leaves a disabled title without listeners, so it reacts to neither presses nor
  // hovering.
  if (menu.disabled) {
    t.text_color(look_.dim_text);
    return t;
  }
  if (open_ == i) t.bg(look_.highlight);
  // The listener runs after this function has returned, so it keeps the weak handle and the index
  // and not the local menu reference.
  t.on_mouse_down(MouseButton::Left, [weak, i](const MouseDown&, EventContext& ecx) {
    change(ecx.app(), weak, [i](MenuStrip& s) {
      if (s.open_ == i)
        s.close();
      else
        s.open(i);
    });
    ecx.stop_propagation();
  });
  // Once a menu is open, moving over another title switches to that one. Leaving early for the
  // menu already open matters because open() clears the highlighted row and change() redraws,
  // which would otherwise happen on every move.
  t.on_mouse_move([weak, i](const MouseMove&, EventContext& ecx) {
    auto strip = weak.upgrade();
    if (!strip || !strip->read().open_ || strip->read().open_ == i) return;
    change(ecx.app(), weak, [i](MenuStrip& s) { s.open(i); });
  });
  if (open_ == i) t.child(dropdown(menu, window, cx));
  return t;
}

Element MenuStrip::dropdown(const Menu& menu, Window& window, Context<MenuStrip>& cx) {
  // Stands in when the window has no keymap; the rows then show no shortcuts. It is static, so the
  // reference stays valid.
  static const Keymap NO_KEYS;
  const Keymap& keys = window.keymap() ? *window.keymap() : NO_KEYS;
  // The enabled flags set by this call are replaced just below; the titles, shortcuts, checked
  // marks and separators are kept.
  std::vector<MenuRow> rows = menu_rows(menu, keys, window.actions());
  // The application's own handlers (Quit) enable their rows in every window.
  for (MenuRow& row : rows) row.enabled = !row.separator && window.has_action(row.action);
  WeakEntity<MenuStrip> weak = cx.weak_entity();

  Element panel = div();
  panel.id("menu-dropdown").absolute().top(pct(100)).left(pt(0)).snap_to_window();
  panel.deferred(kMenuDropdownPriority).flex_col().py(4).min_w(pt(look_.dropdown_min_width));
  panel.bg(look_.panel).border(1, look_.border).rounded(6);
  panel.shadow({{.offset = {0, 4}, .blur = 14, .color = Hsla::from_rgb(0x000000, 0.18f)}});
  // Presses on the panel stay with the menu (a separator or a dimmed row does nothing).
  panel.on_mouse_down(MouseButton::Left,
                      [](const MouseDown&, EventContext& ecx) { ecx.stop_propagation(); });
  for (size_t k = 0; k < rows.size(); ++k) {
    const MenuRow& row = rows[k];
    if (row.separator) {
      panel.child(div().h(pt(1)).flex_none().m_top(4).m_bottom(4).bg(look_.border));
      continue;
    }
    Element r = div();
    r.id(ElementId("menu-row-" + std::to_string(k))).flex_row().items_center().flex_none();
    r.h(pt(look_.row_height)).px(8).gap(8).rounded(4).m_left(4).m_right(4);
    // The column keeps its width when there is no check mark, so the titles line up.
    r.child(div().w(pt(12)).flex_none().child(text(row.checked ? "\u2713" : "")));
    r.child(div().flex_1().child(text(row.title)));
    if (!row.shortcut.empty()) r.child(text(row.shortcut).text_color(look_.dim_text));
    // Comparing with highlight_ works because rows and menu items share their indexes, separators
    // included.
    if (highlight_ == k) r.bg(look_.highlight);
    if (!row.enabled) {
      r.text_color(look_.dim_text);
    } else {
      Hsla highlight = look_.highlight;
      r.hover([highlight](Style& s) { s.background = highlight; });
      // row is captured by copy because the rows vector is local and gone by the time of the
      // press.
      r.on_mouse_down(MouseButton::Left, [weak, row](const MouseDown&, EventContext& ecx) {
        change(ecx.app(), weak, [](MenuStrip& s) { s.close(); });
        ecx.window().run_action(row.action);
        // The dropdown is a child of its title. If the press went on to the title's listener, that
        // would find the menu closed and open it again.
        ecx.stop_propagation();
      });
    }
    panel.child(std::move(r));
  }
  return panel;
}

// While a dropdown is open, a press outside the strip closes it; that press goes on to what lies
// under it.
void MenuStrip::watch_outside(Window& window, Context<MenuStrip>& cx) {
  WeakEntity<MenuStrip> weak = cx.weak_entity();
  App& app = cx.app();
  window.pointer_listeners().on_window(Phase::Capture,
                                       [weak, &app, &window](const InputEvent& e, Propagation&) {
                                         const auto* d = std::get_if<MouseDown>(&e);
                                         // Presses on the strip are left to the titles. Closing
                                         // here on a press of the open title would make that
                                         // title's own listener see a closed menu and open it
                                         // again.
                                         if (d && !over_strip(window, d->position))
                                           change(app, weak, [](MenuStrip& s) { s.close(); });
                                       });
}

namespace {

// Applies the test that dropdown uses for its rows, so the keyboard reaches the rows that are
// drawn as enabled.
bool is_enabled_row(const MenuItem& item, Window& window) {
  return !item.action.empty() && window.has_action(item.action);
}

// The mnemonic of a menu: the first letter of its title, lower-cased.
std::optional<char> mnemonic(const Menu& menu) {
  // Characters that are not letters are skipped, so "2D View" gives 'd'. A title without letters
  // has no mnemonic.
  for (char c : menu.title) {
    if (std::isalpha(static_cast<unsigned char>(c)))
      return char(std::tolower(static_cast<unsigned char>(c)));
  }
  return std::nullopt;
}

bool no_modifiers(const Modifiers& m) {
  return !m.control && !m.alt && !m.shift && !m.platform && !m.function;
}

}  // namespace

// Finds the next enabled row in the direction of step, wrapping at the ends and passing over
// separators and disabled rows. The result is empty when no menu is open or no row is enabled.
std::optional<size_t> MenuStrip::next_row(Window& window, std::optional<size_t> from,
                                          int step) const {
  if (!open_) return std::nullopt;
  const auto& items = bar_.menus[*open_].items;
  size_t n = items.size();
  if (n == 0) return std::nullopt;
  // Without a starting row the search begins one step before the wanted end. With four rows, going
  // down starts at 3 and tries 0 first; going up starts at 0 and tries 3 first.
  size_t at = from ? *from : (step > 0 ? n - 1 : 0);
  for (size_t k = 0; k < n; ++k) {
    // n is added before 1 is subtracted because size_t cannot go below zero. The n steps try each
    // row once and the starting row last, so a single enabled row keeps the highlight.
    at = step > 0 ? (at + 1) % n : (at + n - 1) % n;
    if (is_enabled_row(items[at], window)) return at;
  }
  return std::nullopt;
}

void MenuStrip::open_from_keyboard(size_t menu, Window& window) {
  open(menu);
  // Highlights the first enabled row, or none, so that Enter can be pressed straight away.
  if (open_) highlight_ = next_row(window, std::nullopt, 1);
}

// Returns whether the key was used. A chosen action is handed back in run and not run here,
// because the caller is still inside the update of this strip.
bool MenuStrip::key(const KeyDown& k, Window& window, std::optional<std::string>& run) {
  size_t count = bar_.menus.size();
  if (count == 0) return false;
  if (!open_) {
    if (k.key == "f10" && no_modifiers(k.modifiers)) {
      for (size_t i = 0; i < count; ++i) {
        if (bar_.menus[i].disabled) continue;
        open_from_keyboard(i, window);
        return true;
      }
      return false;
    }
    Modifiers only_alt;
    // Alt must be the sole modifier, so Alt+Shift with a letter does not open a menu.
    only_alt.alt = true;
    if (k.modifiers != only_alt || k.key.size() != 1) return false;
    // A binding of the key wins over the mnemonic.
    if (const Keymap* km = window.keymap()) {
      std::vector<std::string> contexts = window.focus().context_stack();
      if (km->resolve(k, contexts)) return false;
    }
    for (size_t i = 0; i < count; ++i) {
      // When two titles share a first letter, the earlier enabled menu wins. A menu without a
      // mnemonic compares unequal to any letter and is skipped.
      if (bar_.menus[i].disabled || mnemonic(bar_.menus[i]) != k.key[0]) continue;
      open_from_keyboard(i, window);
      return true;
    }
    return false;
  }
  if (k.key == "down" || k.key == "up") {
    highlight_ = next_row(window, highlight_, k.key == "down" ? 1 : -1);
  } else if (k.key == "left" || k.key == "right") {
    size_t at = *open_;
    // Passes over disabled menus and wraps around: with three menus, right from 2 goes to 0, or to
    // 1 if 0 is disabled. If the others are all disabled, the last step comes back to the open
    // menu.
    for (size_t step = 0; step < count; ++step) {
      at = k.key == "right" ? (at + 1) % count : (at + count - 1) % count;
      if (!bar_.menus[at].disabled) break;
    }
    open_from_keyboard(at, window);
  } else if (k.key == "enter" || k.key == "space") {
    const auto& items = bar_.menus[*open_].items;
    // Tested again at the time of the press, since the handlers may have changed after the row was
    // highlighted. If nothing can run, the menu still closes and the key counts as used.
    if (highlight_ && *highlight_ < items.size() && is_enabled_row(items[*highlight_], window))
      run = items[*highlight_].action;
    close();
  } else if (k.key == "escape" || k.key == "f10") {
    close();
  } else if (k.key == "tab") {
    return true;  // focus stays where it was while a menu is open
  } else {
    // Other keys are left to the rest of the window, and the menu stays open.
    return false;
  }
  return true;
}

// Keys for the menus, ahead of the focused element: opening them, and moving in the open one.
void MenuStrip::watch_keys(Window& window, Context<MenuStrip>& cx) {
  WeakEntity<MenuStrip> weak = cx.weak_entity();
  App& app = cx.app();
  window.key_listeners().on_window(Phase::Capture,
                                   [weak, &app, &window](const InputEvent& e, Propagation& p) {
                                     const auto* k = std::get_if<KeyDown>(&e);
                                     if (!k) return;
                                     auto strip = weak.upgrade();
                                     if (!strip) return;
                                     bool taken = false;
                                     std::optional<std::string> run;
                                     app.update(*strip, [&](MenuStrip& s, Context<MenuStrip>& ucx) {
                                       // Comparing the state before and after avoids a redraw for
                                       // keys that change nothing, such as Tab.
                                       auto before = std::pair{s.open_, s.highlight_};
                                       taken = s.key(*k, window, run);
                                       if (std::pair{s.open_, s.highlight_} != before) ucx.notify();
                                     });
                                     if (taken) p.stop();
                                     // The row runs as its key would, once the menu has closed.
                                     if (run) window.run_action(*run);
                                   });
}

}  // namespace pelm::gui
