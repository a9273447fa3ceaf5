/*
 * Computes reference results for blending, blurring and dilation with plain scalar loops, and runs
 * blend_row against the blend results. For a blended pixel, bytes become premultiplied fractions,
 * blend_any picks a per-channel or a whole-colour formula, and store rounds back to bytes. The
 * formulas are templates, so the f32 and f64 answers come from the same code. check_separable
 * hands source alphas to threads that keep their own buffers and tallies and merge them under a
 * lock. The blur and dilation functions work on row-major planes of w × h values.
 */
#include "render_soft/testing/oracle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace pelm::soft::testing {

namespace {

// Inputs are premultiplied, so tests on a colour are multiplied through by its alpha: 2 * d <= da
// asks whether the plain colour is at most one half, with no division by a zero alpha. Modes
// without a case, 0 among them, give source-over.
template <typename T>
T channel(int mode, T s, T sa, T d, T da) {
  const T one = 1;
  const T is = one - sa, id = one - da;
  switch (mode) {
    case 1:
      return s * id + d * is + s * d;
    case 2:
      return s + d - s * d;
    case 3:
      if (2 * d <= da) return s * id + d * is + 2 * s * d;
      return s * id + d * is + (sa * da - 2 * (da - d) * (sa - s));
    case 4:
      return s + d - std::max(s * da, d * sa);
    case 5:
      return s + d - std::min(s * da, d * sa);
    case 6:
      // Order matters when d is 0 and s equals sa: this test must win, or the next would return s
      // instead of s * id. The next test keeps sa - s from being a zero divisor.
      if (d == 0) return s * id;
      if (s == sa) return s + d * is;
      return sa * std::min(da, d * sa / (sa - s)) + s * id + d * is;
    case 7:
      // Tested before s == 0, so a full backdrop stays d even under a black source. The s test
      // then guards the division by s.
      if (d == da) return d + s * id;
      if (s == 0) return d * is;
      return sa * (da - std::min(da, (da - d) * sa / s)) + s * id + d * is;
    case 8:
      if (2 * s <= sa) return s * id + d * is + 2 * s * d;
      return s * id + d * is + (sa * da - 2 * (da - d) * (sa - s));
    case 9: {
      T m = 0;
      // m is the unpremultiplied backdrop. It stays 0 for a transparent one, where the division
      // would give NaN and spoil the sum.
      if (da != 0) m = d / da;
      const T dark_src = d * (sa + (2 * s - sa) * (one - m));
      const T dark_dst = (16 * m * m + 4 * m) * (m - one) + 7 * m;
      const T lite_dst = std::sqrt(m) - m;
      T lite_src;
      // Same as m <= 1/4. The two curves meet there: at m = 0.25 dark_dst is 2 * -0.75 + 1.75 =
      // 0.25 and lite_dst is 0.5 - 0.25 = 0.25.
      if (4 * d <= da) {
        lite_src = d * sa + da * (2 * s - sa) * dark_dst;
      } else {
        lite_src = d * sa + da * (2 * s - sa) * lite_dst;
      }
      if (2 * s <= sa) return s * id + d * is + dark_src;
      return s * id + d * is + lite_src;
    }
    case 10:
      return s + d - 2 * std::min(s * da, d * sa);
    case 11:
      return s + d - 2 * s * d;
    default:
      return s + d * is;
  }
}

template <typename T>
struct Rgb {
  T r, g, b;
};

template <typename T>
T lum(Rgb<T> c) {
  return T(0.30) * c.r + T(0.59) * c.g + T(0.11) * c.b;
}
template <typename T>
T lo(Rgb<T> c) {
  return std::min(std::min(c.r, c.g), c.b);
}
template <typename T>
T hi(Rgb<T> c) {
  return std::max(std::max(c.r, c.g), c.b);
}
// Moves the smallest channel to 0 and the largest to x, keeping the middle one in proportion:
// {0.2, 0.4, 0.6} with x = 0.2 gives {0, 0.1, 0.2}. A grey has no spread to scale and returns
// zeros, which avoids 0/0.
template <typename T>
Rgb<T> set_sat(Rgb<T> c, T x) {
  const T sat = hi(c) - lo(c);
  if (sat == 0) return {0, 0, 0};
  const T mn = lo(c);
  return {(c.r - mn) * x / sat, (c.g - mn) * x / sat, (c.b - mn) * x / sat};
}
// The weights in lum add up to 1, so adding diff to each channel moves the luminosity by diff.
// Channels may leave their range here, so blend_any calls clip_color afterwards.
template <typename T>
Rgb<T> set_lum(Rgb<T> c, T l) {
  const T diff = l - lum(c);
  return {c.r + diff, c.g + diff, c.b + diff};
}
template <typename T>
Rgb<T> clip_color(Rgb<T> c, T a) {
  // Taken before the loop, which overwrites c through the pointers; each channel must be scaled by
  // the same bounds.
  const T mn = lo(c), mx = hi(c), l = lum(c);
  T* ch[3] = {&c.r, &c.g, &c.b};
  for (T* v : ch) {
    if (mx < 0 && l - mn != 0) *v = l + (*v - l) * l / (l - mn);
    // Shrinks distances from l so that the largest channel lands on a: with l = 0.5, a = 1 and mx
    // = 1.5, the value 1.5 becomes 0.5 + 1 * 0.5 / 1 = 1.
    if (mx > a && mx - l != 0) *v = l + (*v - l) * (a - l) / (mx - l);
    if (*v < 0) *v = 0;
  }
  return c;
}

template <typename T>
std::array<T, 4> blend_any(int mode, const std::array<T, 4>& s, const std::array<T, 4>& d) {
  const T sa = s[3], da = d[3];
  const T alpha = sa + da - sa * da;
  if (mode < 12) {
    return {channel<T>(mode, s[0], sa, d[0], da), channel<T>(mode, s[1], sa, d[1], da),
            channel<T>(mode, s[2], sa, d[2], da), alpha};
  }
  const Rgb<T> sc{s[0], s[1], s[2]}, dc{d[0], d[1], d[2]};
  Rgb<T> c;
  auto times = [](Rgb<T> v, T k) { return Rgb<T>{v.r * k, v.g * k, v.b * k}; };
  if (mode == 12) {
    c = set_lum(set_sat(times(sc, sa), (hi(dc) - lo(dc)) * sa), lum(dc) * sa);
  } else if (mode == 13) {
    c = set_lum(set_sat(times(dc, sa), (hi(sc) - lo(sc)) * da), lum(dc) * sa);
  } else if (mode == 14) {
    c = set_lum(times(sc, da), lum(dc) * sa);
  } else {
    c = set_lum(times(dc, sa), lum(sc) * da);
  }
  // The colour terms above are all scaled by both alphas, so the limit for a channel is sa * da
  // rather than 1.
  c = clip_color(c, sa * da);
  const T is = T(1) - sa, id = T(1) - da;
  return {s[0] * id + d[0] * is + c.r, s[1] * id + d[1] * is + c.g, s[2] * id + d[2] * is + c.b,
          alpha};
}

template <typename T>
uint8_t store(T v) {
  // Written as a negated comparison so that NaN also becomes 0; converting NaN to an integer would
  // be undefined.
  if (!(v > 0)) v = 0;
  if (v > 1) v = 1;
  return static_cast<uint8_t>(std::floor(v * T(255) + T(0.5)));
}

template <typename T>
std::array<uint8_t, 4> pixel(int mode, const std::array<uint8_t, 4>& src,
                             const std::array<uint8_t, 4>& dst, T opacity, uint8_t cov) {
  std::array<T, 4> s, d;
  for (int c = 0; c < 4; ++c) {
    // Opacity scales alpha along with the colours, so the source stays premultiplied.
    s[c] = T(src[c]) / T(255) * opacity;
    d[c] = T(dst[c]) / T(255);
  }
  const std::array<T, 4> r = blend_any<T>(mode, s, d);
  const T k = T(cov) / T(255);
  std::array<uint8_t, 4> out;
  for (int c = 0; c < 4; ++c) out[c] = store<T>(d[c] + (r[c] - d[c]) * k);
  return out;
}

}  // namespace

std::array<float, 4> blend_f32(int mode, const std::array<float, 4>& s,
                               const std::array<float, 4>& d) {
  return blend_any<float>(mode, s, d);
}

std::array<double, 4> blend_f64(int mode, const std::array<double, 4>& s,
                                const std::array<double, 4>& d) {
  return blend_any<double>(mode, s, d);
}

std::array<uint8_t, 4> blended_pixel(int mode, const std::array<uint8_t, 4>& src,
                                     const std::array<uint8_t, 4>& dst, float opacity, uint8_t cov,
                                     bool wide) {
  if (wide) return pixel<double>(mode, src, dst, opacity, cov);
  return pixel<float>(mode, src, dst, opacity, cov);
}

namespace {

// Checks one (sa, da) pair: every (s, d) with s ≤ sa, d ≤ da, three per pixel in the colour
// channels (they share the alphas).
void check_alphas(BlendMode mode, uint32_t sa, uint32_t da, std::vector<float>& src,
                  std::vector<uint8_t>& dst, std::vector<uint8_t>& before, ExhaustiveResult& out) {
  const size_t pairs = size_t{sa + 1} * (da + 1);
  // Rounds up to whole pixels: sa = da = 1 has 4 pairs, hence 2 pixels with 6 colour slots.
  const size_t pixels = (pairs + 2) / 3;
  src.assign(pixels * 4, 0.0f);
  dst.assign(pixels * 4, 0);
  for (size_t k = 0; k < pixels * 3; ++k) {
    // Spare slots in the last pixel repeat pair 0, which is s = d = 0 and valid for any alphas.
    const size_t pair = k < pairs ? k : 0;
    const uint32_t s = static_cast<uint32_t>(pair / (da + 1)),
                   d = static_cast<uint32_t>(pair % (da + 1));
    src[(k / 3) * 4 + k % 3] = static_cast<float>(s) / 255.0f;
    dst[(k / 3) * 4 + k % 3] = static_cast<uint8_t>(d);
  }
  for (size_t p = 0; p < pixels; ++p) {
    src[p * 4 + 3] = static_cast<float>(sa) / 255.0f;
    dst[p * 4 + 3] = static_cast<uint8_t>(da);
  }
  // blend_row overwrites dst, and the oracle needs the backdrop as it was.
  before = dst;
  blend_row(mode, src.data(), dst.data(), nullptr, pixels);
  for (size_t p = 0; p < pixels; ++p) {
    for (size_t c = 0; c < 3; ++c) {
      // Recovers the integer s; blended_pixel divides it by 255 again and so starts from the same
      // f32 value that blend_row was given.
      const uint8_t s = static_cast<uint8_t>(std::lround(src[p * 4 + c] * 255.0f));
      // Only channel 0 of the answer is compared, so the value is repeated in all three. This
      // holds for separable modes alone, where a channel does not depend on its neighbours.
      const std::array<uint8_t, 4> want = blended_pixel(
          static_cast<int>(mode), {s, s, s, static_cast<uint8_t>(sa)},
          {before[p * 4 + c], before[p * 4 + c], before[p * 4 + c], static_cast<uint8_t>(da)}, 1.0f,
          255);
      const std::array<uint8_t, 4> wide = blended_pixel(
          static_cast<int>(mode), {s, s, s, static_cast<uint8_t>(sa)},
          {before[p * 4 + c], before[p * 4 + c], before[p * 4 + c], static_cast<uint8_t>(da)}, 1.0f,
          255, true);
      // The f64 difference is only recorded; mismatches are counted against the f32 answer.
      out.worst_wide = std::max(out.worst_wide, std::abs(int{dst[p * 4 + c]} - int{wide[0]}));
      // The three channels share one alpha, so it is checked once per pixel, with channel 0.
      const bool alpha_ok = c != 0 || dst[p * 4 + 3] == want[3];
      if (dst[p * 4 + c] != want[0] || !alpha_ok) {
        if (out.mismatches++ == 0) {
          out.first = "s=" + std::to_string(s) + " sa=" + std::to_string(sa) +
                      " d=" + std::to_string(before[p * 4 + c]) + " da=" + std::to_string(da) +
                      " got " + std::to_string(dst[p * 4 + c]) + " want " + std::to_string(want[0]);
        }
      }
    }
  }
  out.cases += pairs;
}

}  // namespace

ExhaustiveResult check_separable(BlendMode mode, uint32_t stride, uint32_t offset,
                                 unsigned threads) {
  std::atomic<uint32_t> next{offset};
  std::mutex lock;
  ExhaustiveResult total;
  auto work = [&] {
    ExhaustiveResult mine;
    std::vector<float> src;
    std::vector<uint8_t> dst, before;
    // Each fetch_add claims one sa for one thread: stride 16 and offset 3 give 3, 19 and so on to
    // 243. The stride must be at least 1, or the loop never ends.
    for (uint32_t sa = next.fetch_add(stride); sa < 256; sa = next.fetch_add(stride)) {
      for (uint32_t da = 0; da < 256; ++da) check_alphas(mode, sa, da, src, dst, before, mine);
    }
    std::lock_guard<std::mutex> g(lock);
    total.cases += mine.cases;
    total.worst_wide = std::max(total.worst_wide, mine.worst_wide);
    // Keeps the report of whichever thread merges first, so with several threads it need not be
    // the lowest sa.
    if (mine.mismatches && total.first.empty()) total.first = mine.first;
    total.mismatches += mine.mismatches;
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < std::max(threads, 1u); ++i) pool.emplace_back(work);
  // After the joins no thread can touch total, so it is read without the lock.
  for (std::thread& t : pool) t.join();
  return total;
}

// The radius is 3 sigma rounded up, at least 1, so the length is odd: sigma 1.5 gives radius 5 and
// 11 weights. Sigma must be above 0, since the centre weight would otherwise be 0/0.
std::vector<double> gaussian_f64(double sigma) {
  const int s = std::max(static_cast<int>(std::ceil(3.0 * sigma)), 1);
  std::vector<double> k;
  double sum = 0;
  for (int i = -s; i <= s; ++i) {
    k.push_back(std::exp(-double(i) * double(i) / (sigma * (2.0 * sigma))));
  }
  for (double v : k) sum += v;
  for (double& v : k) v /= sum;
  return k;
}

std::vector<float> exact_blur_f32(const std::vector<float>& plane, uint32_t w, uint32_t h,
                                  double sigma) {
  const std::vector<double> kd = gaussian_f64(sigma);
  std::vector<float> k(kd.begin(), kd.end());
  const size_t s = k.size() / 2;
  std::vector<float> p = plane;
  // Has s zeros on either side of the longer dimension, so line[x + i] needs no bounds test; x + s
  // is the centre.
  std::vector<float> line(2 * s + std::max(w, h));
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    for (uint32_t x = 0; x < w; ++x) line[s + x] = p[size_t{y} * w + x];
    for (uint32_t x = 0; x < w; ++x) {
      // Adding to −0.0 leaves any first term unchanged, even −0.0, whereas starting from 0.0 would
      // lose that sign and break a bitwise comparison.
      float acc = -0.0f;
      for (size_t i = 0; i < k.size(); ++i) acc += line[x + i] * k[i];
      p[size_t{y} * w + x] = acc;
    }
  }
  std::vector<float> column(h);
  for (uint32_t x = 0; x < w; ++x) {
    // When h is less than w, values from the row pass would otherwise remain beyond the column's
    // end.
    std::fill(line.begin(), line.end(), 0.0f);
    for (uint32_t y = 0; y < h; ++y) line[s + y] = p[size_t{y} * w + x];
    for (uint32_t y = 0; y < h; ++y) {
      float acc = -0.0f;
      for (size_t i = 0; i < k.size(); ++i) acc += line[y + i] * k[i];
      column[y] = acc;
    }
    for (uint32_t y = 0; y < h; ++y) p[size_t{y} * w + x] = column[y];
  }
  return p;
}

std::vector<double> convolve_f64(const std::vector<double>& plane, uint32_t w, uint32_t h,
                                 const std::vector<double>& kernel) {
  // The kernel length must be odd, as the loops read up to index 2 * s. It is applied without
  // flipping, which matters if it is asymmetric.
  const int64_t s = static_cast<int64_t>(kernel.size() / 2);
  std::vector<double> a(plane.size(), 0.0), b(plane.size(), 0.0);
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      double acc = 0;
      for (int64_t i = -s; i <= s; ++i) {
        // Signed 64-bit indices let x + i go below 0 and be tested. Skipped weights are not made
        // up for: a row of ones under {0.25, 0.5, 0.25} gives 0.75 at its ends.
        if (x + i >= 0 && x + i < w) acc += plane[y * w + x + i] * kernel[i + s];
      }
      a[y * w + x] = acc;
    }
  }
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      double acc = 0;
      for (int64_t i = -s; i <= s; ++i) {
        if (y + i >= 0 && y + i < h) acc += a[(y + i) * w + x] * kernel[i + s];
      }
      b[y * w + x] = acc;
    }
  }
  return b;
}

// Reads sites from plane and writes to out, so pixels already dilated never become sites. The time
// grows with the square of the pixel count, which suits small planes.
std::vector<float> dilate_brute(const std::vector<float>& plane, uint32_t w, uint32_t h, double r) {
  std::vector<float> out = plane;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      int64_t best = -1, best_d2 = 0;
      for (int64_t sy = 0; sy < h; ++sy) {
        for (int64_t sx = 0; sx < w; ++sx) {
          // The negated test also passes over NaN pixels.
          if (!(plane[sy * w + sx] >= 0.5f)) continue;
          const int64_t d2 = (sx - x) * (sx - x) + (sy - y) * (sy - y);
          if (best < 0 || d2 < best_d2) {
            best = sy * w + sx;
            best_d2 = d2;
          }
        }
      }
      // No site anywhere: the pixel keeps its input value.
      if (best < 0) continue;
      const double c = std::min(std::max(double(plane[best]), 0.5), 1.0);
      // A fuller site reaches further, by up to half a pixel. With r = 2 and a distance of 2, a
      // site of 0.75 gives e = 1.75 and n = 0.75, while a site of 1 gives e = 1.5 and n = 1.
      const double e = std::max(std::sqrt(double(best_d2)) - (c - 0.5), 0.0);
      const double n = std::min(std::max(r - e + 0.5, 0.0), 1.0);
      const double v = plane[y * w + x];
      // std::max(v, n) would return a NaN v, so that case takes n directly.
      out[y * w + x] = float(std::isnan(v) ? n : std::max(v, n));
    }
  }
  return out;
}

}  // namespace pelm::soft::testing
