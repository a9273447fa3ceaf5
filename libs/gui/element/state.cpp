/*
 * Keeps one heap-allocated state per key, stamps it with the frame that touched it, and drops
 * slots with another stamp when a frame ends.
 */
#include "gui/element/state.h"

namespace pelm::gui {

StateStore::Touched StateStore::touch(uint64_t key, uint64_t frame) {
  auto [it, inserted] = slots_.try_emplace(key);
  if (inserted) it->second = std::make_unique<ElementState>();
  ElementState* s = it->second.get();
  // A new slot has frame 0, so callers must number frames from 1 or a first touch would count as a
  // duplicate.
  if (s->frame == frame) {
    spares_.push_back(std::make_unique<ElementState>());
    spares_.back()->frame = frame;
    return {spares_.back().get(), true};
  }
  s->frame = frame;
  return {s, false};
}

ElementState* StateStore::find(uint64_t key) {
  auto it = slots_.find(key);
  return it == slots_.end() ? nullptr : it->second.get();
}

const ElementState* StateStore::find(uint64_t key) const {
  auto it = slots_.find(key);
  return it == slots_.end() ? nullptr : it->second.get();
}

void StateStore::end_frame(uint64_t frame) {
  // Keys are collected first so that the map isn't changed while it is being iterated.
  drop_.clear();
  for (auto& [key, slot] : slots_) {
    if (slot->frame != frame) drop_.push_back(key);
  }
  for (uint64_t k : drop_) slots_.erase(k);
  spares_.clear();
}

}  // namespace pelm::gui
