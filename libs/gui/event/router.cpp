/*
 * Collects listeners in a pending set while a frame is built, swaps it with the live set when the
 * frame ends, and dispatches from the live set alone. Node listeners are sorted by node at the
 * swap, which lets dispatch find those of a path entry by binary search. Capture and bubble share
 * one propagation state, and a stop in either ends the walk.
 */
#include "gui/event/router.h"

#include <algorithm>

namespace pelm::gui {

void EventRouter::begin_frame() {
  next_.clear();
}

void EventRouter::on_window(Phase phase, EventListener listener) {
  // The log gets its copy before the listener is moved away; the other order would log a
  // moved-from function.
  log_.record({true, 0, phase, listener});
  next_.window.emplace_back(phase, std::move(listener));
}

void EventRouter::on_node(uint32_t node, Phase phase, EventListener listener) {
  log_.record({false, node, phase, listener});
  next_.nodes.push_back({node, phase, std::move(listener)});
}

void EventRouter::replay_view(uint64_t view) {
  log_.replay(view, [this](const Logged& l) {
    if (l.window)
      next_.window.emplace_back(l.phase, l.fn);
    else
      next_.nodes.push_back({l.node, l.phase, l.fn});
  });
}

void EventRouter::end_frame() {
  log_.end_frame();
  // Stable: listeners of one node keep their registration order.
  std::stable_sort(next_.nodes.begin(), next_.nodes.end(),
                   [](const NodeListener& a, const NodeListener& b) { return a.node < b.node; });
  // Swapping hands the old vectors back for reuse, and clearing them releases the old listeners.
  std::swap(live_, next_);
  next_.clear();
}

namespace {

template <class It>
std::pair<It, It> listeners_of(It begin, It end, uint32_t node) {
  // Needs the range sorted by node. A node without listeners gives lo equal to hi, an empty range.
  auto lo =
      std::lower_bound(begin, end, node, [](const auto& l, uint32_t n) { return l.node < n; });
  auto hi = lo;
  while (hi != end && hi->node == node) ++hi;
  return {lo, hi};
}

}  // namespace

bool EventRouter::capture(const InputEvent& event, std::span<const uint32_t> path, Propagation& p,
                          RouteResult& r) const {
  auto run = [&](const EventListener& fn) {
    // Calling an empty std::function would throw, so it is skipped and not counted.
    if (!fn) return false;
    fn(event, p);
    ++r.listeners_run;
    return p.stopped();
  };
  p.set_phase(Phase::Capture);
  for (const auto& [phase, fn] : live_.window)
    if (phase == Phase::Capture && run(fn)) return true;
  for (uint32_t node : path) {
    auto [lo, hi] = listeners_of(live_.nodes.begin(), live_.nodes.end(), node);
    for (auto it = lo; it != hi; ++it)
      if (it->phase == Phase::Capture && run(it->fn)) return true;
  }
  return false;
}

bool EventRouter::bubble(const InputEvent& event, std::span<const uint32_t> path, Propagation& p,
                         RouteResult& r) const {
  auto run = [&](const EventListener& fn) {
    if (!fn) return false;
    fn(event, p);
    ++r.listeners_run;
    return p.stopped();
  };
  p.set_phase(Phase::Bubble);
  // Tests before decrementing, so the unsigned index ends cleanly: a path of 3 visits 2, 1, 0, and
  // an empty path nothing.
  for (size_t i = path.size(); i-- > 0;) {
    auto [lo, hi] = listeners_of(live_.nodes.begin(), live_.nodes.end(), path[i]);
    for (auto it = lo; it != hi; ++it)
      if (it->phase == Phase::Bubble && run(it->fn)) return true;
  }
  for (const auto& [phase, fn] : live_.window)
    if (phase == Phase::Bubble && run(fn)) return true;
  return false;
}

RouteResult EventRouter::route(const InputEvent& event, std::span<const uint32_t> path) const {
  RouteResult r;
  Propagation p;
  if (!capture(event, path, p, r)) bubble(event, path, p, r);
  r.stopped = p.stopped();
  r.default_prevented = p.default_prevented();
  return r;
}

// The result is a view into the caller's hits, so it is valid only as long as they are.
std::span<const Hit> unblocked_hits(std::span<const Hit> topmost_first) {
  for (size_t i = 0; i < topmost_first.size(); ++i)
    if (topmost_first[i].blocks) return topmost_first.first(i + 1);
  return topmost_first;
}

}  // namespace pelm::gui
