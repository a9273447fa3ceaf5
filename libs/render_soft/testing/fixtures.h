// Small fixtures shared by the tests and benchmarks: rectangle paths, bitwise comparison of
// planes and random premultiplied pixels.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/splitmix64.h"
#include "raster/path.h"

namespace pelm::soft::testing {

inline raster::Path rect_path(float x0, float y0, float x1, float y1) {
  raster::PathBuilder b;
  b.move_to(x0, y0);
  b.line_to(x1, y0);
  b.line_to(x1, y1);
  b.line_to(x0, y1);
  b.close();
  return *b.finish();
}

// Equal bit for bit (so −0.0 differs from 0.0 and NaNs compare by pattern).
inline bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

// A random premultiplied pixel; about one in sixteen opaque and one in sixteen transparent.
inline std::array<uint8_t, 4> random_premultiplied(base::SplitMix64& rng) {
  const uint64_t r = rng.next();
  uint8_t a = static_cast<uint8_t>(r);
  if ((r >> 60) == 0) a = 255;
  if ((r >> 60) == 1) a = 0;
  std::array<uint8_t, 4> p{0, 0, 0, a};
  for (int c = 0; c < 3; ++c) {
    p[c] = static_cast<uint8_t>(a ? (r >> (8 + 12 * c)) % (a + 1u) : 0);
  }
  return p;
}

}  // namespace pelm::soft::testing
