// Routing of one input event through the element path under the pointer (or the focused path
// for keys): capture listeners from the window down to the target (window-level ones first),
// then bubble listeners from the target up (window-level ones last). A listener may stop
// propagation, which ends the dispatch at once, or prevent the default reaction.
//
// Listeners are registered while a frame paints and take effect when that frame is finished, so
// listeners of frame N see frame N's geometry until frame N+1 replaces them.
//
//   EventRouter r;
//   r.begin_frame();
//   r.on_window(Phase::Capture, [](const InputEvent&, Propagation& p) { ... });
//   r.on_node(7, Phase::Bubble, [](const InputEvent&, Propagation& p) { p.stop(); });
//   r.end_frame();
//   r.route(event, hit_path_from_root_to_target);
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "gui/app/input.h"
#include "gui/internal/view_log.h"

namespace pelm::gui {

class Propagation {
 public:
  void stop() { stopped_ = true; }
  void prevent_default() { default_prevented_ = true; }
  bool stopped() const { return stopped_; }
  bool default_prevented() const { return default_prevented_; }
  // The phase the current listener runs in.
  Phase phase() const { return phase_; }
  void set_phase(Phase p) { phase_ = p; }

 private:
  bool stopped_ = false;
  bool default_prevented_ = false;
  Phase phase_ = Phase::Capture;
};

using EventListener = std::function<void(const InputEvent&, Propagation&)>;

struct RouteResult {
  uint32_t listeners_run = 0;
  bool stopped = false;
  bool default_prevented = false;
};

// A hit on a node, topmost first; a blocking node (a modal backdrop) hides every hit beneath it.
struct Hit {
  uint32_t node = 0;
  bool blocks = false;
};

class EventRouter {
 public:
  // Starts collecting the listeners of a new frame; the previous frame's stay in force.
  void begin_frame();
  void on_window(Phase phase, EventListener listener);
  void on_node(uint32_t node, Phase phase, EventListener listener);
  // The collected listeners replace the previous frame's.
  void end_frame();
  // Listeners registered between these while view `view` renders are registered again when a
  // later frame reuses the view's tree (node listeners name nodes of the frame being drawn, so
  // views register window-level ones; node ones belong to paint).
  void begin_view(uint64_t view) { log_.begin(view); }
  void end_view() { log_.end(); }
  void replay_view(uint64_t view);

  // Routes `event` along `path` (node ids from the outermost ancestor to the target).
  RouteResult route(const InputEvent& event, std::span<const uint32_t> path) const;
  // The two phases apart, for a caller that runs the target's own listeners between them;
  // each answers true when propagation was stopped.
  bool capture(const InputEvent& event, std::span<const uint32_t> path, Propagation& p,
               RouteResult& r) const;
  bool bubble(const InputEvent& event, std::span<const uint32_t> path, Propagation& p,
              RouteResult& r) const;

  size_t listener_count() const { return live_.window.size() + live_.nodes.size(); }

 private:
  struct NodeListener {
    uint32_t node;
    Phase phase;
    EventListener fn;
  };
  struct Set {
    std::vector<std::pair<Phase, EventListener>> window;
    std::vector<NodeListener> nodes;  // sorted by node once the frame ends
    void clear() {
      window.clear();
      nodes.clear();
    }
  };
  struct Logged {
    bool window;
    uint32_t node;
    Phase phase;
    EventListener fn;
  };
  Set live_;
  Set next_;
  internal::ViewLog<Logged> log_;
};

// The hits that receive pointer events: those above (and including) the first blocking one.
std::span<const Hit> unblocked_hits(std::span<const Hit> topmost_first);

}  // namespace pelm::gui
