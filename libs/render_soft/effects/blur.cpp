#include "render_soft/effects/blur.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "render_soft/internal/bytes.h"
#include "render_soft/internal/plane.h"
#include "render_soft/internal/simd.h"

namespace pelm::soft {

namespace {

using internal::plane_ok;
using internal::plane_size;

constexpr double TWO_PI = 6.283185307179586;
constexpr double VISIBLE = 0.00048828125;  // 2^-11
// Sigmas beyond this are refused by the single methods (their buffers would grow with it).
constexpr double SIGMA_LIMIT = 1048576.0;
// Columns (or rows) blurred side by side; their sums stay separate, only the loops interleave.
constexpr size_t LANES = 16;

bool usable_sigma(double sigma) {
  return sigma > 0.0 && sigma <= SIGMA_LIMIT;
}

std::vector<float> gaussian_kernel(double sigma) {
  const size_t s = std::max<size_t>(static_cast<size_t>(std::ceil(3.0 * sigma)), 1);
  std::vector<double> k(2 * s + 1);
  const double denom = sigma * (2.0 * sigma);
  double sum = 0.0;
  for (size_t i = 0; i < k.size(); ++i) {
    const double x = static_cast<double>(i) - static_cast<double>(s);
    k[i] = std::exp(-(x * x) / denom);
  }
  for (double v : k) sum += v;
  std::vector<float> out(k.size());
  for (size_t i = 0; i < k.size(); ++i) out[i] = static_cast<float>(k[i] / sum);
  return out;
}

// Eight f32 lanes; in the baseline clone each operation runs as two halves. The helpers taking
// and returning them are always inlined, so no call passes one (hence no ABI concern).
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float V8 __attribute__((vector_size(32)));

PELM_SOFT_INLINE V8 load8(const float* p) {
  V8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

PELM_SOFT_INLINE void store8(float* p, V8 v) {
  std::memcpy(p, &v, sizeof v);
}

PELM_SOFT_INLINE V8 splat8(float f) {
  return V8{f, f, f, f, f, f, f, f};
}

// The kernel with each weight repeated eight times, so the loops load a weight's lanes instead
// of building them (loaded without any alignment assumption).
std::vector<float> splat_kernel(const float* k, size_t taps) {
  std::vector<float> out(taps * 8);
  for (size_t i = 0; i < taps * 8; ++i) out[i] = k[i / 8];
  return out;
}

// The output of a window whose values all have the bits of `c`: the same sum in kernel order
// as the loops below, computed once.
float constant_sum(float c, const float* k, size_t taps) {
  float acc = -0.0f;
  for (size_t i = 0; i < taps; ++i) acc = acc + c * k[i];
  return acc;
}

uint32_t bits_of(float v) {
  return std::bit_cast<uint32_t>(v);
}

// Windows of bit-identical values come out as one shared sum; the last one is kept, since a
// plane's flat areas (a background, an opaque alpha channel) mostly share one value.
class ConstantSums {
 public:
  ConstantSums(const float* k, size_t taps) : k_(k), taps_(taps) {}
  float operator()(float c) {
    if (!valid_ || bits_of(c) != bits_) {
      sum_ = constant_sum(c, k_, taps_);
      bits_ = bits_of(c);
      valid_ = true;
    }
    return sum_;
  }

 private:
  const float* k_;
  size_t taps_;
  float sum_ = 0.0f;
  uint32_t bits_ = 0;
  bool valid_ = false;
};

// Up to eight runs of 8 outputs whose windows hold more than one value: run j's tap i reads
// base[j] + i·stride. Each output is still its own sum in kernel order, kept in a register for
// the whole kernel; only which outputs share the loop changes.
struct Batch {
  const float* base[8];
  float* out[8];
  int n = 0;
};

template <int N>
PELM_SOFT_INLINE void batch_block(const Batch& b, size_t stride, const float* kv, size_t taps) {
  V8 acc[N];
  const float* p[N];
  for (int j = 0; j < N; ++j) {
    acc[j] = splat8(-0.0f);
    p[j] = b.base[j];
  }
  for (size_t i = 0; i < taps; ++i) {
    const V8 kw = load8(kv + 8 * i);
    for (int j = 0; j < N; ++j) {
      acc[j] = acc[j] + load8(p[j]) * kw;
      p[j] += stride;
    }
  }
  for (int j = 0; j < N; ++j) store8(b.out[j], acc[j]);
}

PELM_SOFT_INLINE void flush(Batch& b, size_t stride, const float* kv, size_t taps) {
  switch (b.n) {
    case 1: batch_block<1>(b, stride, kv, taps); break;
    case 2: batch_block<2>(b, stride, kv, taps); break;
    case 3: batch_block<3>(b, stride, kv, taps); break;
    case 4: batch_block<4>(b, stride, kv, taps); break;
    case 5: batch_block<5>(b, stride, kv, taps); break;
    case 6: batch_block<6>(b, stride, kv, taps); break;
    case 7: batch_block<7>(b, stride, kv, taps); break;
    case 8: batch_block<8>(b, stride, kv, taps); break;
    default: break;
  }
  b.n = 0;
}

PELM_SOFT_INLINE void add(Batch& b, const float* base, float* out, size_t stride, const float* kv,
                          size_t taps) {
  b.base[b.n] = base;
  b.out[b.n] = out;
  if (++b.n == 8) flush(b, stride, kv, taps);
}

PELM_SOFT_INLINE void fill8(float* out, float v) {
  store8(out, splat8(v));
}

// One row: out[x] = Σ_i line[x + i]·k[i], summed in kernel order from −0.0. `ends[i]` is the
// last index of the run of bit-identical values holding line[i]; runs of 8 outputs whose
// windows lie in one run take the shared sum.
PELM_SOFT_CLONES void convolve_row(const float* line, const size_t* ends, const float* k,
                                   const float* kv, size_t taps, float* out, size_t n,
                                   ConstantSums& sums) {
  Batch b;
  size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    if (ends[x] >= x + 7 + taps - 1) {
      fill8(out + x, sums(line[x]));
    } else {
      add(b, line + x, out + x, 1, kv, taps);
    }
  }
  flush(b, 1, kv, taps);
  for (; x < n; ++x) {
    float acc = -0.0f;
    for (size_t i = 0; i < taps; ++i) acc = acc + line[x + i] * k[i];
    out[x] = acc;
  }
}

// The columns, 8 at a time: the strip's rows are copied into a zero-padded buffer of 8 values
// per row (columns past the plane read 0 and are not written back), so that a column window is
// a contiguous run of the buffer and the loop reads it like a row. `ends` marks, per buffer row,
// the last row of the run of rows whose 8 values all have one bit pattern (a row of mixed
// values ends its own run).
PELM_SOFT_CLONES void convolve_columns(float* plane, size_t w, size_t h, const float* kv,
                                       size_t taps, float* strip, size_t* ends, float* out,
                                       ConstantSums& sums) {
  const size_t s = taps / 2, n = h + 2 * s;
  for (size_t x = 0; x < w; x += 8) {
    const size_t cols = std::min<size_t>(8, w - x);
    for (size_t y = 0; y < h; ++y) {
      float* row = strip + (s + y) * 8;
      if (cols == 8) {
        std::memcpy(row, plane + y * w + x, 8 * sizeof(float));
      } else {
        std::memset(row, 0, 8 * sizeof(float));
        std::memcpy(row, plane + y * w + x, cols * sizeof(float));
      }
    }
    auto uniform = [&](size_t r) {
      const float* v = strip + r * 8;
      bool same = true;
      for (size_t c = 1; c < 8; ++c) same = same && bits_of(v[c]) == bits_of(v[0]);
      return same;
    };
    ends[n - 1] = n - 1;
    bool next_uniform = uniform(n - 1);
    for (size_t r = n - 1; r-- > 0;) {
      const bool u = uniform(r);
      ends[r] = u && next_uniform && bits_of(strip[r * 8]) == bits_of(strip[(r + 1) * 8])
                    ? ends[r + 1]
                    : r;
      next_uniform = u;
    }
    float* dst = cols == 8 ? plane + x : out;
    const size_t stride = cols == 8 ? w : 8;
    Batch b;
    for (size_t y = 0; y < h; ++y) {
      if (ends[y] >= y + taps - 1) {
        fill8(dst + y * stride, sums(strip[y * 8]));
      } else {
        add(b, strip + y * 8, dst + y * stride, 8, kv, taps);
      }
    }
    flush(b, 8, kv, taps);
    if (cols < 8) {
      for (size_t y = 0; y < h; ++y)
        std::memcpy(plane + y * w + x, out + y * 8, cols * sizeof(float));
    }
  }
}

void exact_rows(float* plane, size_t w, size_t h, const std::vector<float>& k) {
  const size_t s = k.size() / 2;
  const std::vector<float> kv = splat_kernel(k.data(), k.size());
  std::vector<float> line(2 * s + w, 0.0f);
  std::vector<size_t> ends(line.size());
  ConstantSums sums(k.data(), k.size());
  for (size_t y = 0; y < h; ++y) {
    float* row = plane + y * w;
    std::memcpy(line.data() + s, row, w * sizeof(float));
    size_t i = line.size() - 1;
    ends[i] = i;
    while (i-- > 0) ends[i] = bits_of(line[i]) == bits_of(line[i + 1]) ? ends[i + 1] : i;
    convolve_row(line.data(), ends.data(), k.data(), kv.data(), k.size(), row, w, sums);
  }
}

void exact_columns(float* plane, size_t w, size_t h, const std::vector<float>& k) {
  const size_t s = k.size() / 2;
  const std::vector<float> kv = splat_kernel(k.data(), k.size());
  std::vector<float> strip((h + 2 * s) * 8, 0.0f), out(h * 8);
  std::vector<size_t> ends(h + 2 * s);
  ConstantSums sums(k.data(), k.size());
  convolve_columns(plane, w, h, kv.data(), k.size(), strip.data(), ends.data(), out.data(), sums);
}

// One box pass over LANES interleaved lines: `in` holds len × LANES values, `out` receives
// (len + 2r) × LANES.
PELM_SOFT_CLONES void box_pass(const float* __restrict in, size_t len, size_t r,
                               float* __restrict out) {
  const double inv = 1.0 / static_cast<double>(2 * r + 1);
  std::array<double, LANES> sum{};
  const size_t total = len + 2 * r;
  for (size_t i = 0; i < total; ++i) {
    if (i < len) {
      for (size_t l = 0; l < LANES; ++l) sum[l] = sum[l] + in[i * LANES + l];
    }
    if (i >= 2 * r + 1 && i - 2 * r - 1 < len) {
      const float* old = in + (i - 2 * r - 1) * LANES;
      for (size_t l = 0; l < LANES; ++l) sum[l] = sum[l] - old[l];
    }
    for (size_t l = 0; l < LANES; ++l) out[i * LANES + l] = static_cast<float>(inv * sum[l]);
  }
}

struct BoxScratch {
  std::vector<float> lines, a, b;
};

// Runs the three passes over up to LANES lines of n values. Line j's element i is at
// base[j × line_stride + i × elem_stride].
void box3_group(float* base, size_t n, size_t count, size_t elem_stride, size_t line_stride,
                const BoxRadii& r, BoxScratch& sc) {
  const size_t total = n + 2 * (r.r0 + r.r1 + r.r2);
  sc.lines.assign(n * LANES, 0.0f);
  sc.a.resize(total * LANES);
  sc.b.resize(total * LANES);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < count; ++j)
      sc.lines[i * LANES + j] = base[j * line_stride + i * elem_stride];
  }
  box_pass(sc.lines.data(), n, r.r0, sc.a.data());
  box_pass(sc.a.data(), n + 2 * r.r0, r.r1, sc.b.data());
  box_pass(sc.b.data(), n + 2 * (r.r0 + r.r1), r.r2, sc.a.data());
  const size_t skip = r.r0 + r.r1 + r.r2;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < count; ++j) {
      base[j * line_stride + i * elem_stride] = sc.a[(skip + i) * LANES + j];
    }
  }
}

void box3_plane(float* plane, size_t w, size_t h, const BoxRadii& r) {
  BoxScratch sc;
  for (size_t y = 0; y < h; y += LANES) {
    box3_group(plane + y * w, w, std::min(LANES, h - y), 1, w, r, sc);
  }
  for (size_t x = 0; x < w; x += LANES) {
    box3_group(plane + x, h, std::min(LANES, w - x), w, 1, r, sc);
  }
}

struct Tap {
  size_t i0, i1;
  float f;
};

// Where fine index i samples the coarse line: u = (i + 0.5)/a − 0.5 clamped to [0, count − 1].
std::vector<Tap> sample_taps(size_t count, size_t fine, double a) {
  std::vector<Tap> t(fine);
  for (size_t i = 0; i < fine; ++i) {
    const double u =
        std::clamp((static_cast<double>(i) + 0.5) / a - 0.5, 0.0, static_cast<double>(count - 1));
    const size_t i0 = static_cast<size_t>(std::floor(u));
    t[i] = {i0, std::min(i0 + 1, count - 1), static_cast<float>(u - static_cast<double>(i0))};
  }
  return t;
}

// Adds each value of a fine row, times `scale`, to its block's cell, cells left to right and
// within a cell in column order.
PELM_SOFT_CLONES void add_row_blocks(const float* fine, size_t w, size_t a, float scale,
                                     float* coarse) {
  const size_t full = w / a;
  for (size_t t = 0; t < a; ++t) {
    for (size_t c = 0; c < full; ++c) coarse[c] = coarse[c] + fine[c * a + t] * scale;
  }
  for (size_t x = full * a; x < w; ++x) coarse[full] = coarse[full] + fine[x] * scale;
}

// One coarse row interpolated across: (1 − fx)·C[col0] + C[col1]·fx for every fine column.
void across(const float* crow, const std::vector<Tap>& tx, float* out) {
  for (size_t x = 0; x < tx.size(); ++x) {
    out[x] = (1.0f - tx[x].f) * crow[tx[x].i0] + crow[tx[x].i1] * tx[x].f;
  }
}

PELM_SOFT_CLONES void down_mix(const float* h0, const float* h1, float fy, float* out, size_t w) {
  for (size_t x = 0; x < w; ++x) out[x] = (1.0f - fy) * h0[x] + h1[x] * fy;
}

void downsampled(float* plane, size_t w, size_t h, double sigma) {
  const size_t a = downsample_factor(sigma);
  const size_t cw = (w + a - 1) / a, ch = (h + a - 1) / a;
  std::vector<float> coarse(cw * ch, 0.0f);
  const float scale = 1.0f / (static_cast<float>(a) * static_cast<float>(a));
  for (size_t y = 0; y < h; ++y)
    add_row_blocks(plane + y * w, w, a, scale, coarse.data() + (y / a) * cw);
  const double ad = static_cast<double>(a);
  const double s2 = std::sqrt(std::max(sigma * sigma - (ad * ad - 1.0) / 12.0, 0.0)) / ad;
  if (s2 > 0.1) {
    if (s2 <= 32.0) {
      blur_exact(coarse, static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), s2);
    } else {
      blur_box3(coarse, static_cast<uint32_t>(cw), static_cast<uint32_t>(ch), s2);
    }
  }
  // Rows interpolated across are kept for the two coarse rows in use.
  const std::vector<Tap> tx = sample_taps(cw, w, ad), ty = sample_taps(ch, h, ad);
  std::vector<float> cache(2 * w);
  size_t cached[2] = {SIZE_MAX, SIZE_MAX};
  auto across_row = [&](size_t r) -> const float* {
    for (int slot = 0; slot < 2; ++slot) {
      if (cached[slot] == r) return cache.data() + slot * w;
    }
    const int slot =
        cached[0] == SIZE_MAX || (cached[1] != SIZE_MAX && cached[0] < cached[1]) ? 0 : 1;
    cached[slot] = r;
    across(coarse.data() + r * cw, tx, cache.data() + slot * w);
    return cache.data() + slot * w;
  };
  for (size_t y = 0; y < h; ++y) {
    const float* h0 = across_row(ty[y].i0);
    const float* h1 = across_row(ty[y].i1);
    down_mix(h0, h1, ty[y].f, plane + y * w, w);
  }
}

// Σ|v| in f64, in a fixed order: eight running sums over the values of index i ≡ 0 … 7
// (mod 8), added in lane order, then the tail. The order is part of the result.
PELM_SOFT_CLONES double plane_mass(const float* p, size_t n) {
  double lanes[8] = {};
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (size_t l = 0; l < 8; ++l) lanes[l] = lanes[l] + std::fabs(static_cast<double>(p[i + l]));
  }
  double mass = 0.0;
  for (double v : lanes) mass = mass + v;
  for (; i < n; ++i) mass = mass + std::fabs(static_cast<double>(p[i]));
  return mass;
}

// round(v × 255) with halves away from zero, clamped to [0, limit] (NaN gives 0). For the
// positive values that matter the fraction x − trunc(x) is exact, so this equals std::round.
// Written without branches so that the loops below run on vector lanes.
PELM_SOFT_INLINE uint8_t round_byte(float v, float limit) {
  const float x = v * 255.0f;
  const float c = std::min(x > 0.0f ? x : 0.0f, limit);
  const int32_t t = static_cast<int32_t>(c);
  const int32_t r = t + (c - static_cast<float>(t) >= 0.5f ? 1 : 0);
  const int32_t l = static_cast<int32_t>(limit);
  return static_cast<uint8_t>(r < l ? r : l);
}

// The bit position of byte `c` of a pixel read as one 32-bit word.
unsigned byte_shift(size_t c) {
  return static_cast<unsigned>(std::endian::native == std::endian::little ? 8 * c : 8 * (3 - c));
}

// One channel of n pixels as unit values (the byte / 255 of the unit table).
PELM_SOFT_CLONES void channel_to_plane(const uint8_t* px, size_t n, unsigned shift, float* p) {
  for (size_t x = 0; x < n; ++x) {
    uint32_t v;
    std::memcpy(&v, px + 4 * x, 4);
    p[x] = static_cast<float>((v >> shift) & 255u) / 255.0f;
  }
}

// Bytes of n unit values, each capped by its limit byte (by 255 without limits).
PELM_SOFT_CLONES void plane_to_bytes(const float* p, size_t n, const uint8_t* limits,
                                     uint8_t* out) {
  if (!limits) {
    for (size_t x = 0; x < n; ++x) out[x] = round_byte(p[x], 255.0f);
  } else {
    for (size_t x = 0; x < n; ++x) out[x] = round_byte(p[x], static_cast<float>(limits[x]));
  }
}

// Writes n bytes into one channel of n pixels.
PELM_SOFT_CLONES void bytes_to_channel(const uint8_t* bytes, size_t n, unsigned shift,
                                       uint8_t* px) {
  const uint32_t keep = ~(uint32_t{255} << shift);
  for (size_t x = 0; x < n; ++x) {
    uint32_t v;
    std::memcpy(&v, px + 4 * x, 4);
    v = (v & keep) | (static_cast<uint32_t>(bytes[x]) << shift);
    std::memcpy(px + 4 * x, &v, 4);
  }
}

}  // namespace

void blur_plane(std::span<float> plane, uint32_t w, uint32_t h, double sigma) try {
  if (!plane_ok(plane, w, h) || std::isnan(sigma) || sigma <= 0.1) return;
  const size_t n = plane_size(w, h);
  const double mass = plane_mass(plane.data(), n) * 1.25;
  if (std::isinf(sigma) || mass / (sigma * (sigma * TWO_PI)) < VISIBLE) {
    std::fill(plane.begin(), plane.begin() + static_cast<ptrdiff_t>(n), 0.0f);
    return;
  }
  if (sigma <= 32.0) {
    blur_exact(plane, w, h, sigma);
  } else if (sigma <= 64.0) {
    blur_box3(plane, w, h, sigma);
  } else {
    blur_downsampled(plane, w, h, sigma);
  }
} catch (const std::bad_alloc&) {
  // Out of scratch memory: nothing more is done (see the header).
}

void blur_exact(std::span<float> plane, uint32_t w, uint32_t h, double sigma) try {
  if (!plane_ok(plane, w, h) || !usable_sigma(sigma)) return;
  const std::vector<float> k = gaussian_kernel(sigma);
  exact_rows(plane.data(), w, h, k);
  exact_columns(plane.data(), w, h, k);
} catch (const std::bad_alloc&) {
  // Out of scratch memory: nothing more is done (see the header).
}

BoxRadii box3_radii(double sigma) {
  const double v = sigma * (sigma * 12.0);
  const double c = std::floor(std::sqrt(v / 3.0 + 1.0));
  double wl = std::fmod(c, 2.0) == 1.0 ? c : c - 1.0;
  wl = std::max(wl, 1.0);
  const double m = std::round((v - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0));
  std::array<size_t, 3> r{};
  for (size_t k = 0; k < 3; ++k) {
    const double width = static_cast<double>(k) < m ? wl : wl + 2.0;
    r[k] = static_cast<size_t>(std::max((width - 1.0) / 2.0, 0.0));
  }
  return {r[0], r[1], r[2]};
}

void blur_box3(std::span<float> plane, uint32_t w, uint32_t h, double sigma) try {
  if (!plane_ok(plane, w, h) || !usable_sigma(sigma)) return;
  box3_plane(plane.data(), w, h, box3_radii(sigma));
} catch (const std::bad_alloc&) {
  // Out of scratch memory: nothing more is done (see the header).
}

void box3_line(std::span<float> line, size_t n, const BoxRadii& radii, std::vector<float>& a,
               std::vector<float>& b) try {
  if (n == 0 || line.size() < n) return;
  BoxScratch sc{{}, std::move(a), std::move(b)};
  box3_group(line.data(), n, 1, 1, 0, radii, sc);
  a = std::move(sc.a);
  b = std::move(sc.b);
} catch (const std::bad_alloc&) {
  // Out of scratch memory: nothing more is done (see the header).
}

uint32_t downsample_factor(double sigma) {
  uint32_t a = 1;
  while (sigma / a > 64.0 && a < (1u << 20)) a *= 2;
  return a;
}

void blur_downsampled(std::span<float> plane, uint32_t w, uint32_t h, double sigma) try {
  if (!plane_ok(plane, w, h) || !(sigma > 0.0) || std::isinf(sigma)) return;
  downsampled(plane.data(), w, h, sigma);
} catch (const std::bad_alloc&) {
  // Out of scratch memory: nothing more is done (see the header).
}

void blur_rgba(std::span<uint8_t> pixels, uint32_t width, uint32_t height,
               const raster::IntRect& rect, double sigma) try {
  const raster::IntRect r =
      rect.intersect({0, 0, internal::saturate_i32(width), internal::saturate_i32(height)});
  if (r.is_empty() || !(sigma > 0.1)) return;
  if (pixels.size() / 4 / std::max<size_t>(width, 1) < height) return;
  const size_t w = static_cast<size_t>(r.width()), h = static_cast<size_t>(r.height());
  std::vector<float> plane(w * h);
  std::vector<uint8_t> alpha(w * h);
  auto row_at = [&](size_t y) {
    return pixels.data() +
           ((static_cast<size_t>(r.y0) + y) * width + static_cast<size_t>(r.x0)) * 4;
  };
  std::vector<uint8_t> bytes(w);
  // Alpha first: the colour bytes are capped by the new alpha bytes.
  for (size_t c : {size_t{3}, size_t{0}, size_t{1}, size_t{2}}) {
    for (size_t y = 0; y < h; ++y) channel_to_plane(row_at(y), w, byte_shift(c), plane.data() + y * w);
    blur_plane(plane, static_cast<uint32_t>(w), static_cast<uint32_t>(h), sigma);
    for (size_t y = 0; y < h; ++y) {
      const float* p = plane.data() + y * w;
      uint8_t* a = alpha.data() + y * w;
      if (c == 3) {
        plane_to_bytes(p, w, nullptr, a);
      } else {
        plane_to_bytes(p, w, a, bytes.data());
        bytes_to_channel(bytes.data(), w, byte_shift(c), row_at(y));
      }
    }
  }
  for (size_t y = 0; y < h; ++y) bytes_to_channel(alpha.data() + y * w, w, byte_shift(3), row_at(y));
} catch (const std::bad_alloc&) {
  // Out of scratch memory: nothing more is done (see the header).
}

}  // namespace pelm::soft
