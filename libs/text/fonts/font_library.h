// The process-wide font libraries and the system font index. The bundled library (the embedded
// Inter faces) is built on first use; the system library is indexed at most once per process on
// the thread "pelm-fonts". Callers that must not wait check `is_ready` first.
//
//   FontLibrary sys = FontLibrary::system();          // starts the index, returns at once
//   if (sys.is_ready()) for (auto& f : sys.families()) add_to_menu(f.name);
//
// `SystemIndex` is the machinery behind it, usable on its own with other options (tests point it
// at fixture folders). Whatever happens while indexing, it always publishes a library: at worst
// the embedded faces alone, so no caller waits forever.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "text/fonts/library.h"

namespace pelm::text::fonts {

class SystemIndex {
 public:
  using Builder = std::function<std::shared_ptr<const Library>(const IndexOptions&)>;

  explicit SystemIndex(IndexOptions options, Builder builder = &Library::system);

  // Starts indexing on a detached "pelm-fonts" thread, the first call only; when no thread can be
  // started the index runs on the calling thread.
  void start();
  // True once the library is published.
  bool is_ready() const;
  // Starts indexing if needed and waits for the library.
  std::shared_ptr<const Library> wait();

 private:
  struct State {
    IndexOptions options;
    Builder builder;
    std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    std::shared_ptr<const Library> library;
  };
  static void run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

// The bundled library of the process, built on first use by whichever thread asks first.
std::shared_ptr<const Library> bundled_library();
// The process's system index (default Linux folders and roles).
SystemIndex& system_index();

// A handle naming one of the two process-wide libraries.
class FontLibrary {
 public:
  // Starts the system index (first call only) and returns the system handle at once.
  static FontLibrary system();
  static FontLibrary bundled() { return FontLibrary(false); }

  // True for the bundled handle, and for the system handle once the index is published.
  bool is_ready() const;
  // The visible families of the handle's library; the system handle waits for the index.
  std::vector<FamilyInfo> families() const;
  bool is_system() const { return system_; }

 private:
  explicit FontLibrary(bool system) : system_(system) {}
  bool system_;
};

}  // namespace pelm::text::fonts
