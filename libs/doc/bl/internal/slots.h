// Internal helpers of the Blueprint readers: settings that a row may give only once.
//
//   std::optional<double> x;
//   set_once(x, parse_num("1"));   // true: x is 1
//   set_once(x, parse_num("2"));   // false: already set, the caller keeps the word verbatim
#pragma once

#include <optional>
#include <utility>

namespace pelm::doc::bl::internal {

// Stores a value that read into a slot that is still empty; false when either is not the case.
template <class T>
bool set_once(std::optional<T>& slot, std::optional<T> value) {
  if (slot || !value) return false;
  slot = std::move(value);
  return true;
}

// Sets a flag that is still clear; false when it was already set.
inline bool set_flag(bool& flag) {
  if (flag) return false;
  flag = true;
  return true;
}

}  // namespace pelm::doc::bl::internal
