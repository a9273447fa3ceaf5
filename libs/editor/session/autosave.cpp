/*
 * Decides when a page's unsaved text is due for its autosave file, and writes it. Setting a
 * revision starts or stops the dirty timer, the due check reads that timer and the retry time, and
 * a write updates both.
 */
#include "editor/session/autosave.h"

#include <algorithm>
#include <system_error>

namespace pelm::editor::session {

std::optional<std::filesystem::path> SaveClock::autosave_file() const {
  if (autosave_path) return autosave_path;
  if (path) return project::autosave_path_for(*path);
  return std::nullopt;
}

void SaveClock::set_rev(uint64_t r, Instant now) {
  rev = r;
  if (r == saved_rev) {
    if (autosaved_rev != r) {
      if (auto file = autosave_file()) (void)project::remove_any(*file);
      autosaved_rev = r;
    }
    dirty_since.reset();
  } else if (r == autosaved_rev) {
    dirty_since.reset();
  } else {
    touch(now);
  }
}

bool SaveClock::needs_autosave(Instant now, bool txn_open) const {
  if (autosave_retry_at && now < *autosave_retry_at) return false;
  if (txn_open || rev == saved_rev || rev == autosaved_rev) return false;
  if (!autosave_file() || !dirty_since) return false;
  // A clock that went back gives a negative difference, counted as zero.
  const auto quiet = std::max(now - *dirty_since, Instant::duration::zero());
  return quiet >= autosave_delay;
}

std::optional<std::pair<std::filesystem::path, project::Done>> SaveClock::autosave(
    Instant now, std::string_view text, bool txn_open) {
  // The delay and retry time are not checked here; callers ask `needs_autosave` first.
  if (txn_open || rev == autosaved_rev || rev == saved_rev) return std::nullopt;
  auto file = autosave_file();
  if (!file) return std::nullopt;
  // The autosave replaces whatever sits at its name: a link there is removed, never followed,
  // so an autosave can never write through it into another file.
  project::Done done;
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(*file, ec)))
    done = project::remove_any(*file);
  if (done) done = project::write_bytes_atomic(*file, text);
  if (done) {
    autosaved_rev = rev;
    dirty_since.reset();
    autosave_failures = 0;
    autosave_retry_at.reset();
  } else {
    // Wrapping to 0 would make the subtraction below underflow.
    if (autosave_failures < UINT32_MAX) ++autosave_failures;
    // The first failure gives shift 0 and 1 s, the fifth 16 s, and the sixth 32 s, cut to 30.
    const uint32_t shift = std::min<uint32_t>(autosave_failures - 1, 16);
    autosave_retry_at = now + std::chrono::seconds(std::min<uint64_t>(uint64_t{1} << shift, 30));
  }
  return std::pair{*file, std::move(done)};
}

}  // namespace pelm::editor::session
