#include "export/raster/fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "export/source/source.h"

namespace pelm::exporter {

namespace {
uint8_t clamp_byte(double v) {
  return static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}
}  // namespace

std::vector<std::vector<std::pair<uint32_t, double>>> spans(double ratio, uint32_t n, uint32_t m) {
  std::vector<std::vector<std::pair<uint32_t, double>>> out(m);
  for (uint32_t e = 0; e < m; ++e) {
    const double start = e * ratio, end = (e + 1.0) * ratio;
    double sum = 0;
    for (double j = std::floor(start); j < n && j < end; j += 1) {
      const double w = std::max(std::min(end, j + 1) - std::max(start, j), 0.0);
      if (w > 0 && j >= 0) {
        out[e].emplace_back(static_cast<uint32_t>(j), w);
        sum += w;
      }
    }
    const double div = std::max(sum, 1e-12);
    for (auto& [i, w] : out[e]) w /= div;
  }
  return out;
}

std::vector<uint8_t> resample(std::span<const uint8_t> px, uint32_t rw, uint32_t rh, uint32_t width,
                              uint32_t height) {
  const auto xs = spans(double(rw) / width, rw, width);
  const auto ys = spans(double(rh) / height, rh, height);
  std::vector<uint8_t> out(size_t{width} * height * 4);
  std::vector<std::array<double, 4>> acc(rw);
  for (uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), std::array<double, 4>{0, 0, 0, 0});
    for (const auto& [j, wy] : ys[y]) {
      const uint8_t* row = px.data() + size_t{j} * rw * 4;
      for (uint32_t i = 0; i < rw; ++i) {
        const double a = row[i * 4 + 3];
        const double k = wy * a / 255.0;
        acc[i][0] += k * row[i * 4];
        acc[i][1] += k * row[i * 4 + 1];
        acc[i][2] += k * row[i * 4 + 2];
        acc[i][3] += wy * a;
      }
    }
    uint8_t* dst = out.data() + size_t{y} * width * 4;
    for (uint32_t x = 0; x < width; ++x) {
      double s[4] = {0, 0, 0, 0};
      for (const auto& [i, wx] : xs[x])
        for (int c = 0; c < 4; ++c) s[c] += wx * acc[i][c];
      if (s[3] > 0) {
        const double a = s[3] / 255.0;
        for (int c = 0; c < 3; ++c) dst[x * 4 + c] = clamp_byte(s[c] / a);
        dst[x * 4 + 3] = clamp_byte(s[3]);
      }
    }
  }
  return out;
}

namespace {

// What `flatten` makes of every (alpha, channel byte) pair: per alpha a, 768 bytes (red, green
// and blue rows of 256), the alpha it gives, and whether the pixel becomes clear.
struct FlattenTables {
  std::vector<uint8_t> rows = std::vector<uint8_t>(size_t{256} * 768);
  std::array<uint8_t, 256> alpha{};
  std::array<bool, 256> clear{};
};

FlattenTables flatten_tables(doc::Color color) {
  FlattenTables t;
  const double ba = color.a / 255.0;
  const double bc[3] = {double(color.r), double(color.g), double(color.b)};
  for (int a = 0; a < 256; ++a) {
    const double pa = a / 255.0;
    const double out = pa + ba * (1 - pa);
    t.clear[a] = out <= 0;
    t.alpha[a] = t.clear[a] ? 0 : clamp_byte(out * 255);
    if (t.clear[a]) continue;
    uint8_t* row = t.rows.data() + size_t(a) * 768;
    for (int c = 0; c < 3; ++c)
      for (int v = 0; v < 256; ++v)
        row[c * 256 + v] = clamp_byte((ba * bc[c] * (1 - pa) + pa * v) / out);
  }
  return t;
}

// Every pixel whose alpha is below 255 goes through its alpha's three rows; opaque pixels keep
// their bytes under both demultiplying and flattening, so they are skipped. Pixels are read and
// written as whole words (the byte order fixed by shifts, so it holds on any machine).
template <bool MayClear>
void through_rows(std::span<uint8_t> px, const FlattenTables& t) {
  uint8_t* p = px.data();
  const size_t n = px.size() / 4;
  const uint8_t* rows = t.rows.data();
  for (size_t i = 0; i < n; ++i, p += 4) {
    const uint32_t a = p[3];
    if (a == 255) continue;
    if (MayClear && t.clear[a]) {
      std::memset(p, 0, 4);
      continue;
    }
    const uint8_t* row = rows + size_t{a} * 768;
    const uint32_t word = uint32_t{row[p[0]]} | uint32_t{row[256 + p[1]]} << 8 |
                          uint32_t{row[512 + p[2]]} << 16 | uint32_t{t.alpha[a]} << 24;
    const uint8_t out[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                            uint8_t(word >> 24)};
    std::memcpy(p, out, 4);
  }
}

void through_tables(std::span<uint8_t> px, const FlattenTables& t) {
  if (std::ranges::any_of(t.clear, [](bool c) { return c; }))
    through_rows<true>(px, t);
  else
    through_rows<false>(px, t);
}

}  // namespace

void flatten(std::span<uint8_t> px, doc::Color color) {
  // Each output byte depends only on the pixel's alpha and one channel byte, so the formula is
  // evaluated once per (alpha, byte) pair into tables and the pixels are only looked up.
  through_tables(px, flatten_tables(color));
}

void demultiply_flatten(std::span<uint8_t> px, std::optional<doc::Color> color) {
  if (!color) {
    demultiply(px);
    return;
  }
  // The flatten tables composed with demultiplying: row a, byte c holds flatten of c′.
  FlattenTables t = flatten_tables(*color);
  const std::array<uint8_t, 65536>& straight = demultiply_table();
  std::array<uint8_t, 256> line{};
  for (size_t a = 0; a < 255; ++a) {
    if (t.clear[a]) continue;
    uint8_t* row = t.rows.data() + a * 768;
    for (size_t c = 0; c < 3; ++c) {
      uint8_t* r = row + c * 256;
      for (size_t v = 0; v < 256; ++v) line[v] = r[straight[a * 256 + v]];
      std::memcpy(r, line.data(), 256);
    }
  }
  through_tables(px, t);
}

std::vector<uint8_t> place(std::span<const uint8_t> px, uint32_t rw, uint32_t rh, uint32_t width,
                           uint32_t height, int64_t ox, int64_t oy) {
  std::vector<uint8_t> out(size_t{width} * height * 4, 0);
  const int64_t x0 = std::max<int64_t>(0, ox), x1 = std::min<int64_t>(width, ox + int64_t{rw});
  const int64_t y0 = std::max<int64_t>(0, oy), y1 = std::min<int64_t>(height, oy + int64_t{rh});
  if (x0 >= x1) return out;
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* src = px.data() + (size_t(y - oy) * rw + size_t(x0 - ox)) * 4;
    std::memcpy(out.data() + (size_t(y) * width + size_t(x0)) * 4, src, size_t(x1 - x0) * 4);
  }
  return out;
}

}  // namespace pelm::exporter
