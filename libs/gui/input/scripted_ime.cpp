/*
 * Plays a list of input-method steps in order as calls on a text handler, given directly or found
 * through a window.
 */
#include "gui/input/scripted_ime.h"

#include "gui/app/window.h"

namespace pelm::gui {

void run_ime_script(TextInputHandler& handler, std::span<const ImeStep> steps) {
  for (const ImeStep& step : steps) {
    if (const auto* m = std::get_if<ImeMark>(&step))
      handler.replace_and_mark(m->range, m->text, m->selected);
    else if (const auto* c = std::get_if<ImeCommit>(&step))
      handler.replace(c->range, c->text);
    else if (std::holds_alternative<ImeUnmark>(step))
      handler.unmark();
    else if (const auto* s = std::get_if<ImeSelect>(&step))
      handler.select_range(s->range);
  }
}

bool run_ime_script(Window& window, std::span<const ImeStep> steps) {
  TextInputHandler* handler = window.text_input();
  // Checked once, before the first step: a refusal leaves the text untouched, and the whole script
  // goes to this one handler.
  if (!handler || !handler->accepts_text_input()) return false;
  run_ime_script(*handler, steps);
  return true;
}

}  // namespace pelm::gui
