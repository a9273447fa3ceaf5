/*
 * Draws one colour through rows of 8-bit weights, and finds which boxes overlap. The SolidRows
 * constructor works out once, for each weight, the colour's share and the target's share, so
 * drawing needs just table lookups and one multiplication per channel. Both over methods end in
 * over_runs, which skips, stores or blends pixels in blocks. overlap_groups is independent of
 * this: it enters boxes into a grid of cells, compares those that meet in a cell and joins them in
 * a forest of parent indices.
 */
#include "render_soft/text/solid_glyphs.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "render_soft/internal/simd.h"

namespace pelm::soft {

namespace {

// The rounded byte product of compositing: (x + (x >> 8)) >> 8 with x = a·b + 128.
constexpr uint32_t mul255(uint32_t a, uint32_t b) {
  // For bytes, x is at most 65153 and x + (x >> 8) at most 65407, so the same steps fit the 16-bit
  // lanes of over4. Example: 128 · 128 gives x = 16512, then (16512 + 64) >> 8 = 64.
  const uint32_t x = a * b + 128;
  return (x + (x >> 8)) >> 8;
}

// Four pixels on 16-bit lanes: t·rest rounded, plus the scaled colour, saturated at 255.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));

// The low byte of w weights the first pixel. Each table entry holds four 16-bit channels, so four
// lookups fill sixteen lanes. Copying with memcpy lets dst have any alignment.
PELM_SOFT_INLINE void over4(uint8_t* dst, uint32_t w, const uint64_t* scaled,
                            const uint64_t* rest) {
  const uint32_t w0 = w & 255, w1 = (w >> 8) & 255, w2 = (w >> 16) & 255, w3 = w >> 24;
  const uint64_t s[4] = {scaled[w0], scaled[w1], scaled[w2], scaled[w3]};
  const uint64_t r[4] = {rest[w0], rest[w1], rest[w2], rest[w3]};
  U16x16 sv, rv;
  std::memcpy(&sv, s, sizeof sv);
  std::memcpy(&rv, r, sizeof rv);
  U8x16 t8;
  std::memcpy(&t8, dst, sizeof t8);
  const U16x16 x = __builtin_convertvector(t8, U16x16) * rv + 128;
  U16x16 o = sv + ((x + (x >> 8)) >> 8);
  const U16x16 over = o > 255;  // all ones where true
  // Clamps before narrowing, which would otherwise keep just the low byte and turn 256 into 0. A
  // channel above its alpha can get here: channel 200, alpha 128, weight 255 over a target of 255
  // gives 200 + 127 = 327.
  o = (o & ~over) | (over & 255);
  const U8x16 o8 = __builtin_convertvector(o, U8x16);
  std::memcpy(dst, &o8, sizeof o8);
}

// Has to give the same bytes as over4, since a run's length, room and address decide which of the
// two handles a pixel. The four channels of rest are equal, so the lowest serves all.
PELM_SOFT_INLINE void over1(uint8_t* dst, uint8_t w, const uint64_t* scaled, const uint64_t* rest) {
  const uint32_t r = static_cast<uint32_t>(rest[w] & 0xFFFF);
  for (size_t c = 0; c < 4; ++c) {
    const uint32_t v = static_cast<uint32_t>((scaled[w] >> (16 * c)) & 0xFFFF) + mul255(dst[c], r);
    dst[c] = static_cast<uint8_t>(v < 255 ? v : 255);
  }
}

// Blocks of 8 weights: all 0 keep the target, all 255 of an opaque colour store it, the rest
// blend four pixels at a time; a short end takes a whole block when the row has room for it.
PELM_SOFT_CLONES void over_runs(const SolidRows::Run* runs, size_t count, const uint8_t* block8,
                                const uint64_t* scaled, const uint64_t* rest) {
  const bool opaque = block8[3] == 255;
  // Eight weights as one word, the first in the low byte.
  auto block = [&](uint8_t* d, uint64_t all) {
    // Weight 0 has scaled 0 and rest 255, which would give each target byte back, so skipping
    // changes nothing.
    if (all == 0) return;
    if (opaque && all == ~uint64_t{0}) {
      std::memcpy(d, block8, 32);
      return;
    }
    over4(d, static_cast<uint32_t>(all), scaled, rest);
    over4(d + 16, static_cast<uint32_t>(all >> 32), scaled, rest);
  };
  for (size_t k = 0; k < count; ++k) {
    uint8_t* dst = runs[k].dst;
    const uint8_t* weights = runs[k].weights;
    const size_t n = runs[k].n, room = runs[k].room;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t all = 0;
      for (size_t j = 0; j < 8; ++j) all |= uint64_t{weights[i + j]} << (8 * j);
      block(dst + i * 4, all);
    }
    if (i == n) continue;
    // A whole block past the end, where it stays in the cache line the run ends in (reaching
    // into the next line would fetch memory nothing else needs).
    const auto line_of = [](const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) >> 6; };
    // Example: for 13 pixels starting on a 64-byte boundary, i is 8, the run ends at byte 51 and
    // the block at byte 63, so the block is taken if room is at least 16.
    if (i + 8 <= room && line_of(dst + (i + 8) * 4 - 1) == line_of(dst + n * 4 - 1)) {
      uint64_t all = 0;
      // Weights past n stay 0 and are not read, so the weights need hold no more than n bytes. The
      // pixels past n may still be written back, so no other thread may draw them meanwhile.
      for (size_t j = i; j < n; ++j) all |= uint64_t{weights[j]} << (8 * (j - i));
      block(dst + i * 4, all);
      continue;
    }
    if (i + 4 <= n) {
      uint32_t four = 0;
      for (size_t j = 0; j < 4; ++j) four |= uint32_t{weights[i + j]} << (8 * j);
      if (four != 0) over4(dst + i * 4, four, scaled, rest);
      i += 4;
    }
    for (; i < n; ++i) over1(dst + i * 4, weights[i], scaled, rest);
  }
}

constexpr int32_t CELL_SHIFT = 5;  // cells of 32 × 32 pixels

// Follows parents to the root, which is its own parent, and points passed entries at their
// grandparent so that later searches are shorter.
uint32_t find(std::vector<uint32_t>& parent, uint32_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

}  // namespace

SolidRows::SolidRows(const std::array<uint8_t, 4>& bytes) : bytes_(bytes) {
  for (uint32_t w = 0; w < 256; ++w) {
    uint64_t scaled = 0;
    for (size_t c = 0; c < 4; ++c) scaled |= uint64_t{mul255(bytes[c], w)} << (16 * c);
    // Example: alpha 128 at weight 128 scales to 64, so the target keeps 191 of 255.
    const uint64_t rest = 255 - mul255(bytes[3], w);
    scaled_[w] = scaled;
    rest_[w] = rest | rest << 16 | rest << 32 | rest << 48;
  }
  for (size_t i = 0; i < block_.size(); ++i) block_[i] = bytes[i % 4];
}

void SolidRows::over(std::span<const Run> runs) const {
  if (bytes_[3] == 0 || runs.empty()) return;
  over_runs(runs.data(), runs.size(), block_.data(), scaled_.data(), rest_.data());
}

void SolidRows::over(uint8_t* dst, const uint8_t* weights, size_t n, size_t room) const {
  const Run run{dst, weights, static_cast<uint32_t>(n), static_cast<uint32_t>(std::max(room, n))};
  over(std::span<const Run>(&run, 1));
}

std::optional<std::vector<uint32_t>> overlap_groups(std::span<const raster::IntRect> boxes,
                                                    const raster::IntRect& bounds,
                                                    size_t crowd) try {
  const size_t n = boxes.size();
  std::vector<uint32_t> parent(n);
  for (size_t i = 0; i < n; ++i) parent[i] = static_cast<uint32_t>(i);
  if (bounds.is_empty()) return parent;
  // x1 is exclusive, hence the − 1: a width of 400 gives (399 >> 5) + 1 = 13 columns. The 64-bit
  // difference cannot overflow when the edges lie far apart.
  const int64_t cols = ((int64_t{bounds.x1} - bounds.x0 - 1) >> CELL_SHIFT) + 1;
  const int64_t rows = ((int64_t{bounds.y1} - bounds.y0 - 1) >> CELL_SHIFT) + 1;
  // Each cell lists the boxes reaching it, newest first: head[cell] → entry, next[entry] → entry.
  std::vector<int32_t> head(static_cast<size_t>(cols * rows), -1);
  std::vector<int32_t> next;
  std::vector<uint32_t> owner;
  for (size_t i = 0; i < n; ++i) {
    const raster::IntRect b = boxes[i].intersect(bounds);
    if (b.is_empty()) continue;
    const int64_t cx0 = (int64_t{b.x0} - bounds.x0) >> CELL_SHIFT;
    const int64_t cx1 = (int64_t{b.x1} - bounds.x0 - 1) >> CELL_SHIFT;
    const int64_t cy0 = (int64_t{b.y0} - bounds.y0) >> CELL_SHIFT;
    const int64_t cy1 = (int64_t{b.y1} - bounds.y0 - 1) >> CELL_SHIFT;
    for (int64_t cy = cy0; cy <= cy1; ++cy) {
      for (int64_t cx = cx0; cx <= cx1; ++cx) {
        int32_t& h = head[static_cast<size_t>(cy * cols + cx)];
        size_t seen = 0;
        for (int32_t e = h; e >= 0; e = next[static_cast<size_t>(e)]) {
          // Gives up on the whole result once a box finds crowd entries already in its cell, which
          // bounds the comparisons made there.
          if (++seen >= crowd) return std::nullopt;
          const uint32_t j = owner[static_cast<size_t>(e)];
          if (b.intersect(boxes[j].intersect(bounds)).is_empty()) continue;
          const uint32_t a = find(parent, j), c = find(parent, static_cast<uint32_t>(i));
          // The smaller index becomes the root, so a group is named by its first box. If box 3
          // meets box 1 and then box 0, parent[3] becomes 1 and parent[1] becomes 0.
          if (a != c) parent[std::max(a, c)] = std::min(a, c);
        }
        next.push_back(h);
        owner.push_back(static_cast<uint32_t>(i));
        h = static_cast<int32_t>(next.size() - 1);
      }
    }
  }
  // Flattens the forest, so that two boxes are in one group exactly when their entries are equal.
  for (size_t i = 0; i < n; ++i) parent[i] = find(parent, static_cast<uint32_t>(i));
  return parent;
} catch (const std::bad_alloc&) {
  return std::nullopt;
}

}  // namespace pelm::soft
