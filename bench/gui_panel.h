// The UI framework benchmarks' panel: 2,000 elements in 200 rows, each a box holding an icon,
// two labels and a bordered badge, in a 320 × 1,000 point headless window. With `interactive`
// set, the panel's render also does what the application's root view does every frame: it
// registers 174 window-wide action handlers, tracks the canvas focus handle (key context
// "PelmCanvas") and adds 50 pointer listeners (window-level capture and bubble, and one move
// listener on each of the first 48 rows); the window gets 64 key bindings.
#pragma once

#include <memory>
#include <string>

#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/headless/headless_window.h"
#include "gui/paint/icon_source.h"

namespace pelm::gui::bench {

inline constexpr int kActionHandlers = 174;
inline constexpr int kBindings = 64;
inline constexpr int kRowListeners = 48;

struct Panel {
  int rows = 200;
  bool interactive = false;
  FocusHandle canvas;
  uint64_t calls = 0;

  void register_interaction(Window& w) {
    for (int i = 0; i < kActionHandlers; ++i)
      w.actions().on_window("pelm::Cmd" + std::to_string(i), [this] { ++calls; });
    w.focus().track(canvas, std::nullopt, "PelmCanvas");
    w.pointer_listeners().on_window(Phase::Capture,
                                    [this](const InputEvent&, Propagation&) { ++calls; });
    w.pointer_listeners().on_window(Phase::Bubble,
                                    [this](const InputEvent&, Propagation&) { ++calls; });
  }

  Element render(Window& w, Context<Panel>&) {
    if (interactive) register_interaction(w);
    const Hsla text_colour = Hsla::from_rgb(0x262626);
    const Hsla muted = Hsla::from_rgb(0x6F6F6F);
    const Hsla border = Hsla::from_rgb(0x000000, 0.07f);
    Element root = div();
    root.id("panel")
        .size_full()
        .flex_col()
        .bg(Hsla::white())
        .text_color(text_colour)
        .font_family("Inter")
        .text_size(12)
        .overflow_y_scroll();
    for (int i = 0; i < rows; ++i) {
      Element row = div();
      row.id(ElementId("row", i))
          .h(pt(24))
          .flex_none()
          .flex_row()
          .items_center()
          .gap(6)
          .px(8)
          .rounded(6)
          .hover([](Style& s) { s.background = Hsla::from_rgb(0, 0.04f); });
      if (interactive && i < kRowListeners)
        row.on_mouse_move([this](const MouseMove&, EventContext&) { ++calls; });
      row.child(
          div().size(pt(16)).flex_none().items_center().justify_center().child(icon("square", 14)));
      row.child(div().flex_1().min_w(pt(0)).child(
          text("Layer name number " + std::to_string(i)).truncate()));
      row.child(
          div().flex_none().child(text(std::to_string(i * 7 % 1000) + " × 48").text_color(muted)));
      row.child(div().flex_none().px(5).rounded(4).border(1, border).child(
          text(std::to_string(i % 10)).text_size(10)));
      row.child(div().w(pt(2)).h(pt(2)).flex_none());
      root.child(std::move(row));
    }
    return root;
  }
};

class Squares final : public IconSource {
 public:
  std::optional<pelm::raster::Mask> rasterize(std::string_view, int32_t w, int32_t h) override {
    auto m = pelm::raster::Mask::create(w, h);
    if (m) m->view().fill(255);
    return m;
  }
};

struct Setup {
  App app;
  Entity<Panel> panel = app.new_entity<Panel>();
  Window* window = nullptr;

  explicit Setup(bool interactive = false) {
    app.set_icon_source(std::make_shared<Squares>());
    window = &app.open_window(std::make_unique<HeadlessWindow>(Size{320, 1000}, 2.0f), panel);
    if (interactive) {
      app.update(panel, [&](Panel& p, Context<Panel>&) {
        p.interactive = true;
        p.canvas = window->focus().new_handle();
      });
      // 64 bindings: cmd-, cmd-shift- and cmd-alt- with the letters.
      auto keys = std::make_shared<Keymap>();
      const char* letters = "abcdefghijklmnopqrstuvwxyz";
      const char* mods[] = {"cmd-", "cmd-shift-", "cmd-alt-"};
      for (int i = 0; i < kBindings; ++i) {
        std::string key = std::string(mods[i / 26]) + letters[i % 26];
        (void)keys->bind("Cmd" + std::to_string(i), key, "pelm::Cmd" + std::to_string(i));
      }
      window->set_keymap(keys);
    }
    app.draw_frames();  // warm: every label shaped once
    if (interactive) window->focus().focus(panel.read().canvas);
  }
};

}  // namespace pelm::gui::bench
