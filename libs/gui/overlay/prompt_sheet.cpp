/*
 * Builds the element tree for one prompt and maps keys to its buttons. The sheet keeps no state: a
 * button press only hands its index to the press function, and the caller does the answering. The
 * tree is assembled from the inside out, because each finished child is moved into its parent.
 */
#include "gui/overlay/prompt_sheet.h"

#include <string>

namespace pelm::gui {

namespace {

Hsla level_colour(PromptLevel level, const PromptSheetLook& look) {
  switch (level) {
    case PromptLevel::Info:
      return look.info;
    case PromptLevel::Warning:
      return look.warning;
    case PromptLevel::Critical:
      return look.critical;
  }
  // Reached only by a value outside the enumerators, which a cast could produce.
  return look.info;
}

}  // namespace

Element prompt_sheet(const Prompt& prompt, Size window, std::function<void(size_t)> press,
                     const PromptSheetLook& look) {
  Element card = div();
  card.id("prompt").flex_col().gap(10).p(18).w(pt(look.width)).max_w(pct(100));
  card.bg(look.card).border(1, look.border).rounded(12).text_color(look.text);
  card.border_widths({1, 1, 1, 4}).border_color(level_colour(prompt.level, look));
  card.shadow({{.offset = {0, 8}, .blur = 28, .color = Hsla::from_rgb(0x000000, 0.22f)}});
  card.child(text(prompt.message).wrap_text().text_size(13).font_weight(600));
  // An empty detail adds no child, so the card's gap is not spent on a blank line.
  if (!prompt.detail.empty())
    card.child(text(prompt.detail).wrap_text().text_size(12).text_color(look.detail));
  Element buttons = div();
  buttons.flex_row().justify_end().gap(8).m_top(6);
  // The handlers outlive this call, so they share ownership of one press function instead of each
  // holding a copy.
  auto shared_press = std::make_shared<std::function<void(size_t)>>(std::move(press));
  for (size_t i = 0; i < prompt.buttons.size(); ++i) {
    Element b = div();
    // The index in the id keeps the buttons distinct even when two have the same title.
    b.id(ElementId("prompt-button-" + std::to_string(i))).px(14).h(pt(26)).flex_row();
    b.items_center().rounded(6).text_size(13).cursor(CursorStyle::PointingHand);
    b.bg(i == 0 ? look.default_button : look.button);
    if (i == 0) b.text_color(look.default_text);
    b.child(text(prompt.buttons[i]));
    b.on_mouse_down(MouseButton::Left, [shared_press, i](const MouseDown&, EventContext& cx) {
      // An empty press function is allowed: the click then answers nothing but is still stopped
      // here.
      if (*shared_press) (*shared_press)(i);
      cx.stop_propagation();
    });
    buttons.child(std::move(b));
  }
  card.child(std::move(buttons));
  // Presses on the card stay on the sheet.
  card.on_mouse_down(MouseButton::Left,
                     [](const MouseDown&, EventContext& cx) { cx.stop_propagation(); });

  Element backdrop = div();
  backdrop.id("prompt-backdrop").absolute().left(pt(0)).top(pt(0));
  backdrop.w(pt(window.w)).h(pt(window.h)).bg(look.backdrop).block_mouse();
  backdrop.flex_col().items_center().p_top(48).px(16);
  backdrop.deferred(kPromptSheetPriority).child(std::move(card));
  return backdrop;
}

// Titles are compared exactly, so "cancel" does not match, and the first match wins. Without such
// a button Escape gives none and the prompt stays.
std::optional<size_t> prompt_key_button(const Prompt& prompt, std::string_view key) {
  if (key == "enter" && !prompt.buttons.empty()) return 0;
  if (key == "escape") {
    for (size_t i = 0; i < prompt.buttons.size(); ++i)
      if (prompt.buttons[i] == "Cancel") return i;
  }
  return std::nullopt;
}

}  // namespace pelm::gui
