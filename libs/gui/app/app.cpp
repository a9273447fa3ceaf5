#include "gui/app/app.h"

#include <algorithm>

#include "gui/app/window.h"
#include "text/fonts/font_library.h"

namespace pelm::gui {

App::App() : App(text::fonts::Fonts::bundled()) {
  wants_system_fonts_ = true;
  started_system_index_ = true;
  text::fonts::system_index().start();
}
App::App(text::fonts::Fonts fonts) : texts_(std::move(fonts)) {}

App::~App() {
  // Windows go first: their frames hold trees whose views refer to this application.
  windows_.clear();
  closed_.clear();
  // The system font index runs on a detached thread that reads font and shaping data the
  // process tears down when it exits; an application that started it lets it finish first, so
  // quitting in the first moments cannot race it.
  if (started_system_index_) text::fonts::system_index().wait();
}

void App::notify(uint64_t id) {
  pending_.push_back(id);
  if (notifying_) return;
  notifying_ = true;
  // Observers may notify in turn; their notifications queue up here instead of nesting.
  for (size_t k = 0; k < pending_.size(); ++k) {
    uint64_t n = pending_[k];
    last_notified_[n] = ++notify_counter_;
    for (auto& w : windows_) {
      if (w->shows_view(n)) w->mark_dirty();
    }
    auto it = observers_.find(n);
    if (it == observers_.end()) continue;
    std::erase_if(it->second, [](const Observer& o) { return o.observer.expired(); });
    // Copy: an observer may add observers of the same entity.
    std::vector<std::function<void(App&)>> calls;
    for (const Observer& o : it->second) calls.push_back(o.fn);
    for (auto& fn : calls) fn(*this);
  }
  pending_.clear();
  notifying_ = false;
}

void App::observe(uint64_t watched, std::weak_ptr<internal::EntitySlotBase> observer,
                  std::function<void(App&)> fn) {
  observers_[watched].push_back({std::move(observer), std::move(fn)});
}

Window& App::open_window(std::unique_ptr<PlatformWindow> platform,
                         std::shared_ptr<ViewHandle> root) {
  windows_.push_back(std::make_unique<Window>(*this, std::move(platform), std::move(root)));
  return *windows_.back();
}

void App::close_window(Window& window) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [&](const std::unique_ptr<Window>& w) { return w.get() == &window; });
  if (it == windows_.end()) return;
  window.shut();
  closed_.push_back(std::move(*it));
  windows_.erase(it);
}

// Runs `fn` on each window open now that is still open when its turn comes: a task or a
// present callback may open or close windows meanwhile.
template <class F>
size_t App::for_open_windows(F&& fn) {
  std::vector<Window*> open;
  for (auto& w : windows_) open.push_back(w.get());
  size_t n = 0;
  for (Window* w : open) {
    bool still_open = std::any_of(windows_.begin(), windows_.end(),
                                  [w](const std::unique_ptr<Window>& o) { return o.get() == w; });
    if (still_open) n += fn(*w) ? 1 : 0;
  }
  return n;
}

void App::adopt_system_fonts() {
  if (!wants_system_fonts_ || !text::fonts::system_index().is_ready()) return;
  wants_system_fonts_ = false;
  texts_.set_fonts(text::fonts::Fonts::system());
  for (auto& w : windows_) w->request_frame();
}

size_t App::tick() {
  closed_.clear();
  adopt_system_fonts();
  for_open_windows([](Window& w) { return w.executor().run_ready() > 0; });
  return draw_frames();
}

size_t App::draw_frames() {
  closed_.clear();
  return for_open_windows([](Window& w) { return w.draw(); });
}

bool App::run_action(std::string_view action) {
  auto it = actions_.find(std::string(action));
  if (it == actions_.end() || !it->second) return false;
  std::function<void()> fn = it->second;  // the handler may replace itself
  fn();
  return true;
}

uint64_t App::render_count(uint64_t id) const {
  auto it = renders_.find(id);
  return it == renders_.end() ? 0 : it->second;
}

uint64_t App::last_notified(uint64_t id) const {
  auto it = last_notified_.find(id);
  return it == last_notified_.end() ? 0 : it->second;
}

}  // namespace pelm::gui
