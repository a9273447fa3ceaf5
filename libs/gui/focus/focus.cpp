/*
 * Keeps focus as a weak token and answers questions of ancestry from the parent links of the last
 * finished frame. A frame runs begin_frame, then the track and replay_view calls that fill next_,
 * then end_frame, which swaps next_ into live_. Moves made by focus, blur or a waiting request all
 * go through change_to, which fires the hooks. Queries start from the focused id and climb live_.
 * Id 0 stands for "no handle" throughout.
 */
#include "gui/focus/focus.h"

#include <algorithm>

namespace pelm::gui {

// Ids start at 1, which leaves 0 free. The handle returned holds the only strong reference to its
// token, so the token expires with the handle's last copy.
FocusHandle FocusManager::new_handle() {
  return FocusHandle(std::make_shared<const uint64_t>(next_id_++));
}

// Creates the entry on first use; the stored token is what lets sweep drop the hooks once the
// handle is gone.
FocusManager::Hooks& FocusManager::hooks_for(const FocusHandle& h) {
  Hooks& k = hooks_[h.id()];
  k.token = h.token_;
  return k;
}

void FocusManager::on_focus(const FocusHandle& h, Hook fn) {
  if (h.valid()) hooks_for(h).focus.push_back(std::move(fn));
}
void FocusManager::on_blur(const FocusHandle& h, Hook fn) {
  if (h.valid()) hooks_for(h).blur.push_back(std::move(fn));
}
void FocusManager::on_focus_out(const FocusHandle& h, Hook fn) {
  if (h.valid()) hooks_for(h).out.push_back(std::move(fn));
}

void FocusManager::begin_frame() {
  next_.clear();
}

void FocusManager::track(const FocusHandle& h, std::optional<FocusHandle> parent,
                         std::string key_context) {
  if (!h.valid()) return;
  Tracked t{parent ? parent->id() : 0, std::move(key_context)};
  // Logged before the next line moves the context out of t.
  log_.record({h.id(), t});
  next_[h.id()] = std::move(t);
}

void FocusManager::replay_view(uint64_t view) {
  log_.replay(view, [this](const Logged& l) { next_[l.id] = l.tracked; });
}

void FocusManager::end_frame() {
  log_.end_frame();
  // The swap comes before the pending request, since both its contains check and change_to read
  // live_. A focused handle that the new frame did not track keeps its focus.
  std::swap(live_, next_);
  next_.clear();
  sweep();
  if (pending_armed_) {
    // A request made before this frame lands now; one made while the handle is not yet drawn
    // waits for the frame that draws it.
    if (auto p = pending_.lock()) {
      if (live_.contains(*p)) {
        pending_armed_ = false;
        pending_.reset();
        change_to(std::move(p));
      }
    } else {
      pending_armed_ = false;
    }
  }
}

void FocusManager::sweep() {
  std::erase_if(hooks_, [](const auto& kv) { return kv.second.token.expired(); });
}

// A handle counts as inside itself, even when untracked, because the comparison comes before the
// lookup.
bool FocusManager::inside(uint64_t id, uint64_t ancestor) const {
  // Walks parents; the step bound keeps a malformed cycle from spinning.
  for (size_t steps = 0; id != 0 && steps <= live_.size(); ++steps) {
    if (id == ancestor) return true;
    auto it = live_.find(id);
    if (it == live_.end()) return false;
    id = it->second.parent;
  }
  return false;
}

template <class F>
void FocusManager::fire(uint64_t id, F pick) {
  auto it = hooks_.find(id);
  if (it == hooks_.end()) return;
  // Copied: a hook may register hooks or move focus again.
  std::vector<Hook> fns = pick(it->second);
  for (auto& fn : fns)
    if (fn) fn();
}

// focused_ is set before any hook runs, so a hook that asks sees the new focus. An old handle that
// was already dropped locks to null and gets neither blur nor out.
void FocusManager::change_to(std::shared_ptr<const uint64_t> next) {
  auto prev = focused_.lock();
  uint64_t old_id = prev ? *prev : 0;
  uint64_t new_id = next ? *next : 0;
  if (old_id == new_id) return;
  focused_ = next;
  if (old_id) {
    fire(old_id, [](Hooks& k) { return k.blur; });
    // "Out" hooks of the old handle and its ancestors that do not also hold the new focus.
    std::vector<uint64_t> chain;
    // With field 2 inside panel 1, a move from 2 to a separate button 3 builds {2, 1} and fires
    // "out" on both; a move from 2 to 1 fires it on 2 only.
    for (uint64_t id = old_id; id != 0 && chain.size() <= live_.size();) {
      chain.push_back(id);
      auto it = live_.find(id);
      id = it == live_.end() ? 0 : it->second.parent;
    }
    for (uint64_t id : chain)
      if (!new_id || !inside(new_id, id)) fire(id, [](Hooks& k) { return k.out; });
  }
  if (new_id) fire(new_id, [](Hooks& k) { return k.focus; });
}

bool FocusManager::focus(const FocusHandle& h) {
  if (!h.valid()) return false;
  change_to(h.token_);
  return true;
}

// One request is kept: a later call replaces it, and an invalid handle cancels it.
void FocusManager::focus_after_next_frame(const FocusHandle& h) {
  pending_ = h.token_;
  pending_armed_ = h.valid();
}

void FocusManager::blur() {
  change_to(nullptr);
}

std::optional<FocusHandle> FocusManager::focused() {
  if (auto p = focused_.lock()) return FocusHandle(std::move(p));
  return std::nullopt;
}

uint64_t FocusManager::focused_id() {
  auto p = focused_.lock();
  return p ? *p : 0;
}

bool FocusManager::contains_focused(const FocusHandle& h) {
  uint64_t f = focused_id();
  return f && h.valid() && inside(f, h.id());
}

// Collected from the focused handle outwards, then reversed. A focused handle that is not tracked
// still appears, alone.
std::vector<uint64_t> FocusManager::focus_path() {
  std::vector<uint64_t> out;
  uint64_t id = focused_id();
  for (size_t steps = 0; id != 0 && steps <= live_.size(); ++steps) {
    out.push_back(id);
    auto it = live_.find(id);
    if (it == live_.end()) break;
    id = it->second.parent;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// Unlike focus_path, an untracked focused handle adds nothing here, and neither does an empty
// context.
std::vector<std::string> FocusManager::context_stack() {
  std::vector<std::string> out;
  uint64_t id = focused_id();
  for (size_t steps = 0; id != 0 && steps <= live_.size(); ++steps) {
    auto it = live_.find(id);
    if (it == live_.end()) break;
    if (!it->second.context.empty()) out.push_back(it->second.context);
    id = it->second.parent;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

bool FocusManager::typing() {
  auto s = context_stack();
  return std::find(s.begin(), s.end(), "TextInput") != s.end();
}

}  // namespace pelm::gui
