/*
 * Builds a font library once per `SystemIndex` and hands it to whoever asks. `start` sets
 * `started` under the mutex, `run` then builds without holding it and publishes under it, and that
 * wakes the threads blocked in `wait`. The `library` pointer goes from null to set one time, so a
 * non-null pointer is the whole readiness test. `FontLibrary` merely chooses between this index
 * and the bundled library.
 */
#include "text/fonts/font_library.h"

#include <exception>
#include <system_error>
#include <thread>

#include "base/thread_name.h"

namespace pelm::text::fonts {

SystemIndex::SystemIndex(IndexOptions options, Builder builder)
    : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  state_->builder = std::move(builder);
}

void SystemIndex::run(const std::shared_ptr<State>& state) {
  std::shared_ptr<const Library> lib;
  try {
    lib = state->builder(state->options);
  } catch (...) {
    lib = nullptr;
  }
  if (!lib) {
    // Indexing failed: publish the embedded faces so that every waiter gets a library.
    try {
      lib = Library::system_fallback(state->options);
    } catch (...) {
      lib = nullptr;
    }
  }
  {
    std::lock_guard lock(state->mutex);
    state->library = lib ? lib : std::shared_ptr<const Library>();
    if (!state->library) state->library = bundled_library();
  }
  state->ready.notify_all();
}

void SystemIndex::start() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->started) return;
    state_->started = true;
  }
  try {
    // The thread owns a share of the state and does not capture `this`, so it can still publish
    // after the `SystemIndex` is gone.
    std::thread([state = state_] {
      base::set_thread_name("pelm-fonts");
      run(state);
    }).detach();
  } catch (const std::system_error&) {
    // The lock from the block above must be released by now, because `run` takes the same
    // non-recursive mutex.
    run(state_);
  }
}

bool SystemIndex::is_ready() const {
  std::lock_guard lock(state_->mutex);
  return state_->library != nullptr;
}

std::shared_ptr<const Library> SystemIndex::wait() {
  start();
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [&] { return state_->library != nullptr; });
  return state_->library;
}

std::shared_ptr<const Library> bundled_library() {
  static const std::shared_ptr<const Library> LIB = Library::bundled();
  return LIB;
}

SystemIndex& system_index() {
  // Never destroyed: the detached indexing thread may still hold its state at exit.
  static SystemIndex* index = new SystemIndex(IndexOptions::defaults());
  return *index;
}

FontLibrary FontLibrary::system() {
  system_index().start();
  return FontLibrary(true);
}

bool FontLibrary::is_ready() const {
  return !system_ || system_index().is_ready();
}

std::vector<FamilyInfo> FontLibrary::families() const {
  if (system_) return system_index().wait()->visible_families();
  return bundled_library()->visible_families();
}

}  // namespace pelm::text::fonts
