// A fixed set of words, looked up by one hash and a short probe: the readers ask for every word
// of every row whether it is one of a few dozen names, and a linear search compared it with each.
//
//   constexpr WordSet<16> SHAPES{std::array<std::string_view, 2>{"r", "c"}};
//   SHAPES.contains("c");   // true
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace pelm::doc::bl::internal {

// Whether two words are equal, compared byte by byte in place: the readers test words against a
// few dozen names of a few characters each, and the library's view comparison went through a
// call every time the lengths agreed.
constexpr bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// `SLOTS` is a power of two larger than the number of words, so every probe ends at an empty slot.
template <size_t SLOTS>
class WordSet {
  static_assert((SLOTS & (SLOTS - 1)) == 0, "the slot count is a power of two");

 public:
  template <size_t N>
  constexpr explicit WordSet(const std::array<std::string_view, N>& words) {
    static_assert(N < SLOTS, "a free slot ends every probe");
    for (const std::string_view w : words) {
      size_t i = slot(w);
      while (!slots_[i].empty()) i = (i + 1) & (SLOTS - 1);
      slots_[i] = w;
    }
  }

  constexpr bool contains(std::string_view word) const {
    if (word.empty()) return false;
    for (size_t i = slot(word); !slots_[i].empty(); i = (i + 1) & (SLOTS - 1)) {
      if (same_word(slots_[i], word)) return true;
    }
    return false;
  }

 private:
  // Length, first and last character tell most short names apart.
  static constexpr size_t slot(std::string_view w) {
    return (w.size() * 31 + static_cast<unsigned char>(w.front()) * 7 +
            static_cast<unsigned char>(w.back())) &
           (SLOTS - 1);
  }

  std::array<std::string_view, SLOTS> slots_{};
};

}  // namespace pelm::doc::bl::internal
