#include "render_soft/effects/spread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "render_soft/internal/plane.h"
#include "render_soft/internal/simd.h"

namespace pelm::soft {

namespace {

constexpr double NO_SITE = 1e20;
constexpr double FAR = 5e19;

bool is_site(float v) {
  return v >= 0.5f;
}

// For every pixel, the column of the nearest site of its row (ties keep the left site), or −1
// when the row has none; the squared distance is (x − column)².
void row_pass(const float* plane, size_t w, size_t h, std::vector<int32_t>& col) {
  for (size_t y = 0; y < h; ++y) {
    const float* row = plane + y * w;
    int32_t* c = col.data() + y * w;
    int32_t last = -1;
    for (size_t x = 0; x < w; ++x) {
      if (is_site(row[x])) last = static_cast<int32_t>(x);
      c[x] = last;
    }
    int32_t next = -1;
    for (size_t x = w; x-- > 0;) {
      if (is_site(row[x])) next = static_cast<int32_t>(x);
      if (next >= 0 &&
          (c[x] < 0 || next - static_cast<int64_t>(x) < static_cast<int64_t>(x) - c[x])) {
        c[x] = next;
      }
    }
  }
}

struct Envelope {
  std::vector<double> f, z;
  std::vector<int64_t> v;
};

double meet(const std::vector<double>& f, int64_t q, int64_t p) {
  const double qd = static_cast<double>(q), pd = static_cast<double>(p);
  return ((f[static_cast<size_t>(q)] + qd * qd) - (f[static_cast<size_t>(p)] + pd * pd)) /
         (2.0 * qd - 2.0 * pd);
}

// The lower envelope of the parabolas of one column; for each row, the row holding its nearest
// site and the squared distance to it.
void column_envelope(Envelope& e, size_t h, std::vector<int64_t>& best, std::vector<double>& d2) {
  const double inf = std::numeric_limits<double>::infinity();
  size_t k = 0;
  e.v[0] = 0;
  e.z[0] = -inf;
  e.z[1] = inf;
  for (int64_t q = 1; q < static_cast<int64_t>(h); ++q) {
    double s = meet(e.f, q, e.v[k]);
    while (k > 0 && s <= e.z[k]) {
      --k;
      s = meet(e.f, q, e.v[k]);
    }
    ++k;
    e.v[k] = q;
    e.z[k] = s;
    e.z[k + 1] = inf;
  }
  k = 0;
  for (size_t q = 0; q < h; ++q) {
    while (e.z[k + 1] < static_cast<double>(q)) ++k;
    const int64_t p = e.v[k];
    const double dq = static_cast<double>(static_cast<int64_t>(q) - p);
    best[q] = p;
    d2[q] = dq * dq + e.f[static_cast<size_t>(p)];
  }
}

}  // namespace

// Each value of a column becomes the larger of itself and the coverage its
// nearest site gives; written without branches so that it vectorises.
PELM_SOFT_CLONES void cover_column(const double* d2, const float* site_value, float* value,
                                   size_t h, double r) {
  for (size_t y = 0; y < h; ++y) {
    const double sv = site_value[y];
    const double c = sv < 0.5 ? 0.5 : (sv > 1.0 ? 1.0 : sv);
    const double gap = std::sqrt(d2[y]) - (c - 0.5);
    const double edge = gap < 0.0 ? 0.0 : gap;
    const double n = r - edge + 0.5;
    const double cover = n < 0.0 ? 0.0 : (n > 1.0 ? 1.0 : n);
    const double v = value[y];
    const double grown = std::isnan(v) || v < cover ? cover : v;
    value[y] = d2[y] >= FAR ? value[y] : static_cast<float>(grown);
  }
}

// dst[c·rows + r] = src[r·cols + c], in 8 × 8 tiles so that reads and writes both stay within
// a few cache lines.
template <typename T>
void transpose(const T* src, size_t rows, size_t cols, T* dst) {
  constexpr size_t TILE = 8;
  for (size_t r0 = 0; r0 < rows; r0 += TILE) {
    const size_t rn = std::min(TILE, rows - r0);
    for (size_t c0 = 0; c0 < cols; c0 += TILE) {
      const size_t cn = std::min(TILE, cols - c0);
      for (size_t c = 0; c < cn; ++c) {
        for (size_t r = 0; r < rn; ++r) {
          dst[(c0 + c) * rows + r0 + r] = src[(r0 + r) * cols + c0 + c];
        }
      }
    }
  }
}

namespace {

// The dilation; throws std::bad_alloc when scratch memory runs out, before touching the plane.
void dilate_plane(std::span<float> plane, uint32_t w, uint32_t h, double r) {
  const size_t n = internal::plane_size(w, h);
  // The column scans work on transposed copies (column x at x·h), so they read and write
  // contiguous memory; the result is transposed back at the end.
  std::vector<int32_t> cols_t(n);
  std::vector<float> values_t(n);
  {
    std::vector<int32_t> col(n);
    row_pass(plane.data(), w, h, col);
    transpose(col.data(), h, w, cols_t.data());
  }
  transpose(plane.data(), h, w, values_t.data());
  std::vector<float> out_t(values_t);
  Envelope e{std::vector<double>(h), std::vector<double>(h + 1), std::vector<int64_t>(h)};
  std::vector<int64_t> best(h);
  std::vector<double> d2(h);
  std::vector<float> site_value(h);
  for (size_t x = 0; x < w; ++x) {
    const int32_t* cx = cols_t.data() + x * h;
    const double xd = static_cast<double>(x);
    bool any = false;
    for (size_t y = 0; y < h; ++y) {
      const double dx = xd - cx[y];
      e.f[y] = cx[y] < 0 ? NO_SITE : dx * dx;
      any |= cx[y] >= 0;
    }
    if (!any) continue;
    column_envelope(e, h, best, d2);
    for (size_t y = 0; y < h; ++y) {
      const size_t row = static_cast<size_t>(best[y]);
      const int32_t c = cx[row];
      site_value[y] = c < 0 ? 0.0f : values_t[static_cast<size_t>(c) * h + row];
    }
    cover_column(d2.data(), site_value.data(), out_t.data() + x * h, h, r);
  }
  transpose(out_t.data(), w, h, plane.data());
}

}  // namespace

void dilate(std::span<float> plane, uint32_t w, uint32_t h, double r) try {
  if (!internal::plane_ok(plane, w, h) || !(r >= 0.0)) return;
  dilate_plane(plane, w, h, r);
} catch (const std::bad_alloc&) {
  // Out of scratch memory: the plane is left as it was.
}

void spread_plane(std::span<float> plane, uint32_t w, uint32_t h, double spread) try {
  if (std::isnan(spread) || std::fabs(spread) < 0.01 || !internal::plane_ok(plane, w, h)) return;
  const double r = std::min(std::fabs(spread), 1e7);
  if (spread > 0.0) {
    dilate_plane(plane, w, h, r);
    return;
  }
  const size_t cw = size_t{w} + 2, ch = size_t{h} + 2;
  std::vector<float> comp(cw * ch, 1.0f);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) comp[(y + 1) * cw + x + 1] = 1.0f - plane[y * size_t{w} + x];
  }
  dilate_plane(comp, static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), r);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) plane[y * size_t{w} + x] = 1.0f - comp[(y + 1) * cw + x + 1];
  }
} catch (const std::bad_alloc&) {
  // Out of scratch memory: the plane is left as it was.
}

}  // namespace pelm::soft
