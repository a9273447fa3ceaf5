// The desktop run loop: the interface thread sleeps in SDL's wait until the next input event,
// the next timer of a window's executor, a frame that is due, or a wake-up from another thread
// (a background result, a call posted to an executor), and then handles everything waiting and
// draws the frames that are due. Idle, it uses no processor time; a background result reaches
// the interface thread as soon as it is ready. Each event goes to the window it belongs to;
// SIGINT and SIGTERM (which SDL turns into its quit event) become a close request to every
// window, which the windows' close hooks may refuse as they may a click on the close button.
// Windows whose desktop window closed are closed in the application; the loop ends when none is
// left.
//
//   App app;
//   auto sdl = SdlWindow::open(app.texts(), {.title = "Vyx Design"});
//   app.open_window(std::move(*sdl), root);
//   SdlRunLoop loop(app);
//   loop.run();                                  // returns once the last window has closed
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pelm::gui {

class App;
class Window;

class SdlRunLoop {
 public:
  explicit SdlRunLoop(App& app);
  // The windows' executors stop waking this loop.
  ~SdlRunLoop();
  SdlRunLoop(const SdlRunLoop&) = delete;
  SdlRunLoop& operator=(const SdlRunLoop&) = delete;

  // Turns until no desktop window is open or `quit` was called.
  void run();
  // One turn: waits at most `max_wait_ms` (none: as long as nothing is due) for something to
  // do, handles all of it and draws the due frames. False once no desktop window is open or
  // after `quit`.
  bool turn(std::optional<uint64_t> max_wait_ms = std::nullopt);
  // From any thread: ends the wait of the current or next turn.
  void wake();
  // From any thread: `run` returns after its current turn.
  void quit();
  // Turns that ended their wait early because of a wake-up (tests).
  uint64_t wakeups() const { return wake_->wakeups.load(); }

 private:
  void dispatch(void* event);
  std::optional<uint64_t> wait_budget() const;
  void adopt_windows();
  void close_finished();

  // Shared with the executors' wake hooks, which a background thread may still be running
  // while the loop goes away.
  struct WakeState {
    uint32_t event = 0;
    std::atomic<bool> pending{false};
    std::atomic<uint64_t> wakeups{0};
    void wake();
  };

  App& app_;
  std::shared_ptr<WakeState> wake_ = std::make_shared<WakeState>();
  std::atomic<bool> quit_{false};
  std::vector<Window*> adopted_;
};

}  // namespace pelm::gui
