/*
 * Keeps a bounded queue of messages and a bounded set of warning texts; the filters for warnings
 * and for errors both end in `push`, which makes room before it appends.
 */
#include "engine/log/log.h"

#include <utility>

namespace pelm::engine {

void Log::push(std::string text) {
  while (entries_.size() >= MAX_ENTRIES) entries_.pop_front();
  entries_.push_back(std::move(text));
}

void Log::warn(std::string_view text) {
  if (seen_.find(text) != seen_.end()) return;
  if (seen_.size() >= MAX_SEEN) {
    if (entries_.empty() || entries_.back() != text) push(std::string(text));
    return;
  }
  // Remembered apart from the entries, so a warning that was taken or pushed out of the queue
  // still counts as seen.
  seen_.emplace(text);
  push(std::string(text));
}

void Log::error(std::string text) {
  if (!entries_.empty() && entries_.back() == text) return;
  push(std::move(text));
}

bool Log::seen(std::string_view text) const {
  return seen_.find(text) != seen_.end();
}

std::vector<std::string> Log::take() {
  std::vector<std::string> out(std::make_move_iterator(entries_.begin()),
                               std::make_move_iterator(entries_.end()));
  entries_.clear();
  return out;
}

std::string cut_value(std::string_view value) {
  if (value.size() <= MAX_SHOWN_VALUE) return std::string(value);
  // `value[end]` is the first byte left out, so a continuation byte there means the cut splits a
  // character.
  size_t end = MAX_SHOWN_VALUE;
  // Step back over continuation bytes so that the cut falls before a character's first byte.
  while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
  std::string out(value.substr(0, end));
  out += "\xE2\x80\xA6";
  return out;
}

}  // namespace pelm::engine
