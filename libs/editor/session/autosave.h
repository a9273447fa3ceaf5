// The page's revision and autosave bookkeeping: which revision is current, on disk and in the
// autosave file, when the page first changed since, and when the next autosave is due (5 s after
// the first unsaved change; after a failed write 1, 2, 4, 8, 16 s, then every 30 s).
//
//   SaveClock c;
//   c.path = "/d/Home.vyx";
//   c.set_rev(c.take_rev(), now);                     // an edit: dirty from now
//   if (c.needs_autosave(now + 5s, false)) c.autosave(now + 5s, print(doc), false);
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "editor/project/disk.h"
#include "editor/session/journal.h"

namespace pelm::editor::session {

struct SaveClock {
  std::optional<std::filesystem::path> path;           // the page's file
  std::optional<std::filesystem::path> autosave_path;  // used instead of the derived one
  std::chrono::nanoseconds autosave_delay = std::chrono::seconds(5);
  std::optional<Instant> dirty_since;
  std::optional<Instant> autosave_retry_at;
  uint32_t autosave_failures = 0;
  uint64_t rev = 0;
  uint64_t next_rev = 1;
  uint64_t saved_rev = 0;
  uint64_t autosaved_rev = 0;

  // The autosave file: the explicit one, else ".<name>.autosave" beside the page.
  std::optional<std::filesystem::path> autosave_file() const;
  // Hands out the next revision number.
  uint64_t take_rev() { return next_rev++; }
  // Starts the dirty timer unless it runs.
  void touch(Instant now) {
    if (!dirty_since) dirty_since = now;
  }
  // Makes `r` current. Back at the saved revision a stale autosave file is removed (failures
  // ignored) and the timer stops; back at the autosaved revision the timer stops; otherwise the
  // timer starts.
  void set_rev(uint64_t r, Instant now);
  bool needs_autosave(Instant now, bool txn_open) const;
  // Writes `text` to the autosave file when one is due to be written. None when nothing was
  // written, else the file and how the write went; a failure postpones the next attempt.
  std::optional<std::pair<std::filesystem::path, project::Done>> autosave(Instant now,
                                                                          std::string_view text,
                                                                          bool txn_open);
};

}  // namespace pelm::editor::session
