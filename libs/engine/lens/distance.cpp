#include "engine/lens/distance.h"

#include <algorithm>

namespace pelm::engine {

namespace {

constexpr int32_t NONE = -1;

// Pass 1: per column, the row of the nearest seed at or above and at or below each texel.
std::vector<int32_t> column_pass(uint32_t w, uint32_t h, std::span<const uint8_t> seed) {
  std::vector<int32_t> row(static_cast<size_t>(w) * h, NONE);
  std::vector<int32_t> last(w, NONE);
  for (uint32_t y = 0; y < h; ++y) {
    const size_t base = static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      if (seed[base + x]) last[x] = static_cast<int32_t>(y);
      row[base + x] = last[x];
    }
  }
  std::fill(last.begin(), last.end(), NONE);
  for (uint32_t y = h; y-- > 0;) {
    const size_t base = static_cast<size_t>(y) * w;
    for (uint32_t x = 0; x < w; ++x) {
      if (seed[base + x]) last[x] = static_cast<int32_t>(y);
      const int32_t below = last[x], above = row[base + x];
      if (below == NONE) continue;
      const auto iy = static_cast<int32_t>(y);
      if (above == NONE || below - iy < iy - above) row[base + x] = below;
    }
  }
  return row;
}

}  // namespace

std::vector<int32_t> nearest_seeds(uint32_t w, uint32_t h, std::span<const uint8_t> seed) {
  const std::vector<int32_t> col = column_pass(w, h, seed);
  std::vector<int32_t> out(static_cast<size_t>(w) * h, NONE);
  // Lower envelope of the parabolas (x − q)² + f(q) over the columns q that have a seed. The
  // breakpoints are kept as exact fractions num / den (den > 0) in 64-bit integers.
  std::vector<int64_t> f(w);
  std::vector<int32_t> v(w);
  std::vector<int64_t> zn(w + 1), zd(w + 1);
  for (uint32_t y = 0; y < h; ++y) {
    const size_t base = static_cast<size_t>(y) * w;
    int k = -1;
    for (uint32_t qx = 0; qx < w; ++qx) {
      const int32_t r = col[base + qx];
      if (r == NONE) continue;
      const int64_t q = qx, dy = static_cast<int64_t>(y) - r;
      f[qx] = dy * dy;
      while (k >= 0) {
        // Intersection with the parabola of v[k]: s = (fq + q² − fv − v²) / (2 (q − v)).
        const int64_t p = v[static_cast<size_t>(k)];
        const int64_t sn = (f[qx] + q * q) - (f[static_cast<size_t>(p)] + p * p);
        const int64_t sd = 2 * (q - p);
        // s <= z[k]: the parabola of v[k] is hidden.
        if (k > 0 && sn * zd[static_cast<size_t>(k)] <= zn[static_cast<size_t>(k)] * sd) {
          --k;
          continue;
        }
        ++k;
        v[static_cast<size_t>(k)] = static_cast<int32_t>(q);
        zn[static_cast<size_t>(k)] = sn;
        zd[static_cast<size_t>(k)] = sd;
        break;
      }
      if (k < 0) {
        k = 0;
        v[0] = static_cast<int32_t>(q);
      }
    }
    if (k < 0) continue;
    int j = 0;
    for (uint32_t x = 0; x < w; ++x) {
      // Move on while the next breakpoint lies at or before x: z[j+1] <= x.
      while (j < k && zn[static_cast<size_t>(j) + 1] <= static_cast<int64_t>(x) * zd[static_cast<size_t>(j) + 1]) ++j;
      const int32_t q = v[static_cast<size_t>(j)];
      out[base + x] = col[base + static_cast<uint32_t>(q)] * static_cast<int32_t>(w) + q;
    }
  }
  return out;
}

}  // namespace pelm::engine
