// The in-window modal sheet that shows a window prompt: a dimmed backdrop over the whole window
// that blocks the pointer, and a card near the top with the message, the detail and the buttons
// in the prompt's order (the first one drawn as the default). The window draws it above every
// element while a prompt is waiting, routes Enter to the first button and Escape to a button
// titled "Cancel", and swallows every other key until the prompt is answered.
//
// The sheet is placed at its parent's top-left corner; the window puts it at its own.
//
//   Element sheet = prompt_sheet(*prompts.current(), window.size(),
//                                [&](size_t pressed) { answer(pressed); });
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "gui/element/color.h"
#include "gui/element/element.h"
#include "gui/overlay/prompt.h"

namespace pelm::gui {

// Prompts paint above menus and popovers, below tooltips.
inline constexpr int kPromptSheetPriority = 2000;

struct PromptSheetLook {
  Hsla backdrop = Hsla::from_rgb(0x000000, 0.2f);
  Hsla card = Hsla::white();
  Hsla border = Hsla::from_rgb(0x000000, 0.12f);
  Hsla text = Hsla::from_rgb(0x1F1F1F);
  Hsla detail = Hsla::from_rgb(0x1F1F1F, 0.7f);
  Hsla button = Hsla::from_rgb(0xEDEDED);
  Hsla default_button = Hsla::from_rgb(0x2F6FED);
  Hsla default_text = Hsla::white();
  Hsla info = Hsla::from_rgb(0x2F6FED);
  Hsla warning = Hsla::from_rgb(0xE8A317);
  Hsla critical = Hsla::from_rgb(0xD93B3B);
  float width = 380;
};

Element prompt_sheet(const Prompt& prompt, Size window, std::function<void(size_t)> press,
                     const PromptSheetLook& look = {});

// The button a key answers: Enter the first, Escape one titled "Cancel"; none for other keys.
std::optional<size_t> prompt_key_button(const Prompt& prompt, std::string_view key);

}  // namespace pelm::gui
