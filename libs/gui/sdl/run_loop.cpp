/*
 * Drives the application's SDL windows from one thread, one turn at a time. A turn hooks new
 * windows' executors to the loop, works out how long it may sleep, waits on SDL's queue,
 * dispatches what is there, drops closed windows and ticks the application. Other threads
 * interrupt the sleep through the shared wake state, which pushes an SDL event of a type
 * registered in the constructor.
 */
#include "gui/sdl/run_loop.h"

// clang-format off
#include "gui/app/app.h"
#include "gui/app/window.h"
#include "gui/sdl/sdl_window.h"
// clang-format on

#include <SDL2/SDL.h>

#include <algorithm>
#include <climits>

namespace pelm::gui {

namespace {

SdlWindow* desktop_of(Window& w) {
  return dynamic_cast<SdlWindow*>(&w.platform());
}

}  // namespace

SdlRunLoop::SdlRunLoop(App& app) : app_(app) {
  SDL_InitSubSystem(SDL_INIT_EVENTS);
  wake_->event = SDL_RegisterEvents(1);
}

SdlRunLoop::~SdlRunLoop() {
  // Goes through the application's list rather than adopted_, whose raw pointers may name windows
  // already gone.
  for (const auto& w : app_.windows()) {
    if (std::find(adopted_.begin(), adopted_.end(), w.get()) != adopted_.end())
      w->executor().set_wake(nullptr);
  }
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

void SdlRunLoop::WakeState::wake() {
  if (pending.exchange(true)) return;  // one wake-up event in the queue is enough
  SDL_Event e{};
  e.type = event;
  // Without the reset a failed push would leave pending set and silence later wake-ups.
  if (SDL_PushEvent(&e) != 1) pending = false;
}

void SdlRunLoop::wake() {
  wake_->wake();
}

void SdlRunLoop::quit() {
  quit_ = true;
  wake();
}

void SdlRunLoop::run() {
  while (turn()) {
  }
}

// Every window's executor wakes the loop when work arrives from another thread.
void SdlRunLoop::adopt_windows() {
  std::erase_if(adopted_, [&](Window* w) {
    return std::none_of(app_.windows().begin(), app_.windows().end(),
                        [w](const auto& o) { return o.get() == w; });
  });
  for (const auto& w : app_.windows()) {
    if (std::find(adopted_.begin(), adopted_.end(), w.get()) != adopted_.end()) continue;
    w->executor().set_wake([state = wake_] { state->wake(); });
    adopted_.push_back(w.get());
  }
}

std::optional<uint64_t> SdlRunLoop::wait_budget() const {
  std::optional<uint64_t> budget;
  for (const auto& w : app_.windows()) {
    if (w->needs_draw()) return 0;
    if (auto due = w->executor().due_in_ms()) budget = std::min(budget.value_or(*due), *due);
  }
  return budget;
}

void SdlRunLoop::dispatch(void* raw) {
  SDL_Event& ev = *static_cast<SDL_Event*>(raw);
  if (ev.type == wake_->event) {
    // Cleared before the tick takes up the work, so that work arriving from now on queues a new
    // event.
    wake_->pending = false;
    ++wake_->wakeups;
    return;
  }
  std::vector<SdlWindow*> desktops;
  for (const auto& w : app_.windows()) {
    if (SdlWindow* d = desktop_of(*w)) desktops.push_back(d);
  }
  if (ev.type == SDL_QUIT) {
    // A signal or the session ending: every window is asked, as its close button would.
    for (SdlWindow* d : desktops) d->request_close();
    return;
  }
  for (SdlWindow* d : desktops) {
    if (d->handle_event(ev)) break;
  }
  // SDL leaves the string to the receiver, so it is freed whether or not a window took the drop.
  if (ev.type == SDL_DROPFILE || ev.type == SDL_DROPTEXT) SDL_free(ev.drop.file);
}

void SdlRunLoop::close_finished() {
  // Collected first, since closing a window changes the list being walked.
  std::vector<Window*> finished;
  for (const auto& w : app_.windows()) {
    SdlWindow* d = desktop_of(*w);
    if (d && !d->is_open()) finished.push_back(w.get());
  }
  for (Window* w : finished) app_.close_window(*w);
}

bool SdlRunLoop::turn(std::optional<uint64_t> max_wait_ms) {
  adopt_windows();
  std::optional<uint64_t> budget = wait_budget();
  if (max_wait_ms) budget = std::min(budget.value_or(*max_wait_ms), *max_wait_ms);
  // No deadline becomes -1, SDL's endless wait; with timers due in 500 and 120 ms and a cap of 50
  // the timeout is 50.
  int timeout = budget ? int(std::min<uint64_t>(*budget, INT_MAX)) : -1;
  SDL_Event ev;
  if (!quit_ && SDL_WaitEventTimeout(&ev, timeout)) {
    dispatch(&ev);
    while (SDL_PollEvent(&ev)) dispatch(&ev);
  }
  close_finished();
  app_.tick();
  close_finished();
  bool any = std::any_of(app_.windows().begin(), app_.windows().end(),
                         [](const auto& w) { return desktop_of(*w) != nullptr; });
  return any && !quit_;
}

}  // namespace pelm::gui
