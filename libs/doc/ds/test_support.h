// Helpers shared by the design-system tests (not part of the library's API).
//
//   EXPECT_EQ(texts(parse_recovering(src).errors), Strings{"line 1: expected value, got ..."});
#pragma once

#include <string>
#include <vector>

namespace pelm::doc::ds::testing {

using Strings = std::vector<std::string>;

// The display forms ("line <n>: <message>") of errors, warnings or diagnostics, in order.
template <class T>
Strings texts(const std::vector<T>& items) {
  Strings out;
  for (const T& item : items) out.push_back(item.text());
  return out;
}

}  // namespace pelm::doc::ds::testing
