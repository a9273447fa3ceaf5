// Test support: random values of every wire type, random small pages with layouts, and random
// edits of a page (property edits, moves within and between parents, reorderings, subtree
// deletions and insertions, duplicated ids). The same seed always gives the same values.
//
//   Rng rng{7};
//   auto fill = random_value<FillLayer>(rng);
//   Page page = random_page(rng, 20);
//   Page edited = edit_page(rng, page, 3);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/splitmix64.h"
#include "doc/delta/decode.h"
#include "doc/layout/results.h"
#include "doc/model/document.h"

namespace pelm::doc::delta::testing {

struct Rng {
  base::SplitMix64 s;
  explicit Rng(uint64_t seed) : s{seed} {}
  uint64_t next() { return s.next(); }
  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  // Mostly plain numbers, sometimes NaN with a payload, -0, infinities or odd bit patterns.
  double number();
  // Mostly short ASCII words, sometimes empty or with multi-byte UTF-8.
  std::string text();
};

// Fills `v` with random content; lists get 0 to 2 items.
template <class T>
requires std::is_unsigned_v<T> &&(!std::is_same_v<T, bool>)void randomize(Rng& r, T& v) {
  v = static_cast<T>(r.chance(50) ? r.below(5) : r.next());
}
inline void randomize(Rng& r, bool& v) {
  v = r.chance(50);
}
inline void randomize(Rng& r, double& v) {
  v = r.number();
}
inline void randomize(Rng& r, std::string& v) {
  v = r.text();
}
template <class T>
  requires std::is_same_v<T, OptText> || std::is_same_v<T, OptShortText>
void randomize(Rng& r, T& v) {
  if (r.chance(50)) {
    v.reset();
  } else {
    v = r.text();
  }
}
// Drawn exactly as an optional number.
inline void randomize(Rng& r, OptF64& v) {
  if (r.chance(50)) {
    v.reset();
  } else {
    v = r.number();
  }
}
inline void randomize(Rng& r, Color& v) {
  const uint64_t x = r.next();
  v = Color{uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
}
inline void randomize(Rng& r, Id& v) {
  v = Id{r.chance(50) ? r.below(20) : r.next()};
}
template <NamedEnum E>
void randomize(Rng& r, E& v) {
  v = static_cast<E>(r.below(static_cast<uint32_t>(case_names(E{}).size())));
}
template <class T>
void randomize(Rng& r, std::optional<T>& v);
template <class T>
void randomize(Rng& r, OptBox<T>& v);
template <class T>
void randomize(Rng& r, Box<T>& v);
template <class T>
void randomize(Rng& r, std::vector<T>& v);
template <class T>
void randomize(Rng& r, List<T>& v);
template <class T, size_t N>
void randomize(Rng& r, std::array<T, N>& v);
template <class A, class B>
void randomize(Rng& r, std::pair<A, B>& v);
template <Record T>
void randomize(Rng& r, T& v);
template <TaggedVariant T>
void randomize(Rng& r, T& v);

template <class T>
void randomize(Rng& r, std::optional<T>& v) {
  if (r.chance(50)) {
    v.reset();
  } else {
    randomize(r, v.emplace());
  }
}
template <class T>
void randomize(Rng& r, OptBox<T>& v) {
  if (r.chance(50)) {
    v.reset();
  } else {
    randomize(r, v.emplace());
  }
}
template <class T>
void randomize(Rng& r, Box<T>& v) {
  randomize(r, *v);
}
template <class T>
void randomize(Rng& r, std::vector<T>& v) {
  v.clear();
  for (uint32_t n = r.below(3); n > 0; --n) randomize(r, v.emplace_back());
}
template <class T>
void randomize(Rng& r, List<T>& v) {
  v.clear();
  for (uint32_t n = r.below(3); n > 0; --n) randomize(r, v.emplace_back());
}
template <class T, size_t N>
void randomize(Rng& r, std::array<T, N>& v) {
  for (T& x : v) randomize(r, x);
}
template <class A, class B>
void randomize(Rng& r, std::pair<A, B>& v) {
  randomize(r, v.first);
  randomize(r, v.second);
}
template <Record T>
void randomize(Rng& r, T& v) {
  std::apply(
      [&](const auto&... f) {
        (randomize(r, const_cast<std::remove_cvref_t<decltype(f)>&>(f)), ...);
      },
      std::as_const(v).fields());
}
template <TaggedVariant T>
void randomize(Rng& r, T& v) {
  constexpr size_t N = std::variant_size_v<decltype(v.v)>;
  const size_t pick = r.below(N);
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)((pick == I ? (randomize(r, v.v.template emplace<I>()), true) : false) || ...);
  }
  (std::make_index_sequence<N>{});
}

template <class T>
T random_value(Rng& r) {
  T v{};
  randomize(r, v);
  return v;
}

// A page with its layout.
struct Page {
  Document doc;
  layout::Layout layout;
};

// An element with a random kind and random styling, without children.
Element random_element(Rng& r, Id id);

// About `elements` elements nested up to four levels; ids are distinct unless `duplicates`.
Page random_page(Rng& r, uint32_t elements, bool duplicates = false);

// A copy of `page` after `edits` random edits, with a layout in which most elements keep their
// placements.
Page edit_page(Rng& r, const Page& page, uint32_t edits);

}  // namespace pelm::doc::delta::testing
