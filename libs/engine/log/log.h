// The engine log: the messages every part of the engine reports (scene, paints, draw lists,
// the GPU side), kept for the render thread to publish. Warnings are recorded once per distinct
// text, errors are dropped when they repeat the newest entry, and the list keeps the newest
// 1,024 entries.
//
//   Log log;
//   log.warn("glass tint(...) that does not parse: clear");   // recorded
//   log.warn("glass tint(...) that does not parse: clear");   // already seen: dropped
//   log.error("delta: bad element");
//   std::vector<std::string> out = log.take();                // entries, oldest first
//
// Warnings quote document text (heads, parameter values, token names); `cut_value` shortens such
// a value before it goes into a message, and the set of remembered warning texts is bounded, so
// a hostile page or hours of editing cannot grow the log without limit.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pelm::engine {

class Log {
 public:
  // The newest entries kept; older ones are dropped first.
  static constexpr size_t MAX_ENTRIES = 1024;
  // The warning texts remembered; past that a new warning follows the error rule instead.
  static constexpr size_t MAX_SEEN = 4096;

  // Appends a text, dropping the oldest entry when the log is full.
  void push(std::string text);
  // Records a warning unless the same text was warned before in this log. A text already seen
  // costs one lookup and allocates nothing.
  void warn(std::string_view text);
  // Appends a text unless it equals the newest entry.
  void error(std::string text);

  const std::deque<std::string>& entries() const { return entries_; }
  // Whether `text` was warned (and remembered) before.
  bool seen(std::string_view text) const;
  size_t seen_count() const { return seen_.size(); }
  // All entries, oldest first; the log is left empty (the warnings seen stay remembered).
  std::vector<std::string> take();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Eq {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };

  std::deque<std::string> entries_;
  std::unordered_set<std::string, Hash, Eq> seen_;
};

// The longest document value a message quotes, in bytes, before "…".
inline constexpr size_t MAX_SHOWN_VALUE = 256;

// `value` as a message shows it: unchanged up to MAX_SHOWN_VALUE bytes, else cut at the last
// UTF-8 character boundary within that many bytes and ended with "…".
std::string cut_value(std::string_view value);

}  // namespace pelm::engine
