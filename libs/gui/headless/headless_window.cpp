/*
 * Turns scripted input into platform events and hands them to whatever sink is attached, standing
 * in for a desktop window. Size and scale are cleaned on the way in, by the constructor and by
 * resize alike, and the sink is told of a resize only after both are stored.
 */
#include "gui/headless/headless_window.h"

#include <cmath>

#include "gui/internal/numbers.h"

namespace pelm::gui {

// Each input maps to a fixed list: Click at (40, 12) gives a move, a left press and a left
// release, all at (40, 12) with click count 1.
std::vector<InputEvent> synthetic_events(const SyntheticInput& input) {
  std::vector<InputEvent> out;
  if (const auto* c = std::get_if<Click>(&input)) {
    out.push_back(MouseMove{c->at, std::nullopt, {}});
    out.push_back(MouseDown{MouseButton::Left, c->at, 1, {}});
    out.push_back(MouseUp{MouseButton::Left, c->at, 1, {}});
  } else if (const auto* h = std::get_if<Hover>(&input)) {
    out.push_back(MouseMove{h->at, std::nullopt, {}});
  } else if (const auto* k = std::get_if<Key>(&input)) {
    out.push_back(KeyDown{k->modifiers, k->key, std::nullopt, false});
  } else if (const auto* w = std::get_if<Wheel>(&input)) {
    out.push_back(ScrollWheel{w->at, PixelDelta{0, w->amount}, TouchPhase::Moved, {}});
  } else if (const auto* l = std::get_if<WheelLines>(&input)) {
    out.push_back(ScrollWheel{l->at, LineDelta{0, l->amount}, TouchPhase::Moved, {}});
  } else if (const auto* p = std::get_if<Press>(&input)) {
    out.push_back(MouseDown{MouseButton::Left, p->at, 1, {}});
  } else if (const auto* d = std::get_if<Drag>(&input)) {
    out.push_back(MouseMove{d->at, MouseButton::Left, {}});
  } else if (const auto* r = std::get_if<Release>(&input)) {
    out.push_back(MouseUp{MouseButton::Left, r->at, 1, {}});
  }
  return out;
}

// A scale of zero, below zero, NaN or infinity becomes 1; NaN fails the comparison with 0.
HeadlessWindow::HeadlessWindow(Size size, float scale)
    : size_{internal::nonneg(size.w), internal::nonneg(size.h)},
      scale_(scale > 0 && std::isfinite(scale) ? scale : 1.0f) {}

// Counts calls, so setting the same title again still raises title_changes_.
void HeadlessWindow::set_title(std::string_view title) {
  title_ = std::string(title);
  ++title_changes_;
}

// The answer tells whether a sink was attached at the start; it stays true when a listener
// detaches it and the remaining events are dropped.
bool HeadlessWindow::send(const SyntheticInput& input) {
  if (!sink_) return false;
  // A listener may close the window part-way through (the sink is then detached).
  for (const InputEvent& e : synthetic_events(input))
    if (sink_) sink_->dispatch(e);
  return true;
}

bool HeadlessWindow::send_event(const InputEvent& event) {
  if (!sink_) return false;
  sink_->dispatch(event);
  return true;
}

// Stored before the call, so a sink that reads the size or scale back from bounds_changed gets the
// new values.
void HeadlessWindow::resize(Size size, float scale) {
  size_ = {internal::nonneg(size.w), internal::nonneg(size.h)};
  scale_ = scale > 0 && std::isfinite(scale) ? scale : 1.0f;
  if (sink_) sink_->bounds_changed();
}

}  // namespace pelm::gui
