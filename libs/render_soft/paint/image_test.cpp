#include "render_soft/paint/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/splitmix64.h"
#include "render_soft/paint/shade.h"
#include "render_soft/render/renderer.h"
#include "render_soft/surface/png.h"

namespace pelm::soft {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path = fs::temp_directory_path() / ("pelm_img_" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// An opaque w × h image whose every pixel differs from its neighbours.
raster::Pixmap pattern(int32_t w, int32_t h) {
  raster::Pixmap p = *raster::Pixmap::create(w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* q = p.row(y).data() + 4 * x;
      q[0] = uint8_t(x * 16 + 3);
      q[1] = uint8_t(y * 16 + 5);
      q[2] = uint8_t((x * 7 + y * 13) * 5);
      q[3] = 255;
    }
  }
  return p;
}

struct Scene {
  doc::Document page;
  doc::layout::Layout layout;
  Scene(double w, double h, doc::ImageFill fill) {
    doc::Element e(doc::Id{1}, doc::ElementKind::Rect{});
    e.fills = {doc::FillLayer{.paint = doc::Paint::Image{std::move(fill)}}};
    layout.placed.insert_or_assign(e.id, doc::layout::Placement{{0, 0, w, h}, {0, 0, w, h}, 0});
    page.roots = {e};
  }
};

const uint8_t* at(const raster::Pixmap& p, int x, int y) {
  return p.row(y).data() + 4 * x;
}

TEST(ImageFillTest, LevelsPlacementAndWarnings) {
  Folder dir;
  const raster::Pixmap img16 = pattern(16, 16);
  ASSERT_TRUE(save_png((dir.path / "a.png").string(), img16));
  ASSERT_TRUE(save_png((dir.path / "b.png").string(), pattern(90, 90)));
  std::ofstream(dir.path / "junk.png") << "not an image";
  Renderer r = Renderer().with_base_dir(dir.path);

  // Shown at its size (lod 0): level 0, bilinear at pixel centres gives the pixels themselves.
  {
    Scene s(16, 16, doc::ImageFill{.src = "a.png"});
    auto out = r.render(s.page, s.layout, doc::Id{1}, 1);
    ASSERT_TRUE(out);
    EXPECT_TRUE(std::ranges::equal(out->data(), img16.data()));
  }
  // At a third of its size (lod = log2 3): level 1 under level 2 at 58.5 %.
  {
    const media::Matrix id{};
    EXPECT_NEAR(image_lod(Affine{1.0 / 3, 0, 0, 1.0 / 3, 0, 0}, id), std::log2(3.0), 1e-12);
    EXPECT_EQ(image_lod(Affine{}, id), 0);
    Scene s(30, 30, doc::ImageFill{.src = "b.png"});
    auto out = r.render(s.page, s.layout, doc::Id{1}, 1);
    ASSERT_TRUE(out);
    std::vector<std::string> notes;
    auto img = r.images.get("b.png", notes);
    ASSERT_TRUE(img);
    const media::LevelRef l1 = (*img)->level(1), l2 = (*img)->level(2);
    const float f = float(std::log2(3.0) - 1);
    EXPECT_NEAR(f, 0.585, 1e-3);
    for (int y = 2; y < 28; y += 5) {
      for (int x = 2; x < 28; x += 5) {
        auto c0 =
            sample_bilinear(*l1.level, (x + 0.5) * 3 * l1.scale, (y + 0.5) * 3 * l1.scale, false);
        auto c1 =
            sample_bilinear(*l2.level, (x + 0.5) * 3 * l2.scale, (y + 0.5) * 3 * l2.scale, false);
        for (int c = 0; c < 4; ++c) {
          const float want = c1[c] * f + c0[c] * (1 - c1[3] * f / 255);
          EXPECT_NEAR(at(*out, x, y)[c], want, 1.5) << x << "," << y;  // 8-bit weights
        }
      }
    }
  }
  // Fit on a wider box: the image's own rectangle only, no smear beside it.
  {
    Scene s(32, 16, doc::ImageFill{.src = "a.png", .mode = doc::ImageMode::Fit});
    auto out = r.render(s.page, s.layout, doc::Id{1}, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(at(*out, 3, 8)[3], 0);
    EXPECT_EQ(at(*out, 28, 8)[3], 0);
    EXPECT_EQ(std::memcmp(at(*out, 8, 8), at(img16, 0, 8), 4), 0);
    EXPECT_EQ(std::memcmp(at(*out, 23, 3), at(img16, 15, 3), 4), 0);
  }
  // Repeat tiles the image.
  {
    Scene s(40, 40, doc::ImageFill{.src = "a.png", .mode = doc::ImageMode::Repeat, .scale = 1.0});
    auto out = r.render(s.page, s.layout, doc::Id{1}, 1);
    ASSERT_TRUE(out);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(std::memcmp(at(*out, x + 3, y + 2), at(*out, x + 19, y + 18), 4), 0);
  }
  EXPECT_TRUE(r.take_warnings().empty());
  // Crops warn; missing and undecodable images give the cache's message and draw nothing.
  {
    Scene s(16, 16,
            doc::ImageFill{.src = "a.png",
                           .mode = doc::ImageMode::Crop,
                           .crop = std::array<double, 8>{0, 0, 1, 0, 1, 1, 0, 1}});
    ASSERT_TRUE(r.render(s.page, s.layout, doc::Id{1}, 1));
    EXPECT_EQ(r.take_warnings(), std::vector<std::string>{CROP_WARNING});
  }
  for (const char* bad : {"missing.png", "junk.png"}) {
    Scene s(16, 16, doc::ImageFill{.src = bad});
    auto out = r.render(s.page, s.layout, doc::Id{1}, 1);
    ASSERT_TRUE(out);
    EXPECT_TRUE(std::ranges::all_of(out->data(), [](uint8_t v) { return v == 0; }));
    // The cache's own first message (later asks only repeat that the load failed).
    const auto w = r.take_warnings();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].starts_with("image " + (dir.path / bad).string() + ": ")) << w[0];
  }
  // An unresolved image opacity token is named, "?" without one.
  {
    Scene s(16, 16, doc::ImageFill{.src = "a.png", .opacity = NAN, .opacity_token = "op.img"});
    ASSERT_TRUE(r.render(s.page, s.layout, doc::Id{1}, 1));
    Scene t(16, 16, doc::ImageFill{.src = "a.png", .opacity = NAN});
    ASSERT_TRUE(r.render(t.page, t.layout, doc::Id{1}, 1));
    EXPECT_EQ(r.take_warnings(),
              (std::vector<std::string>{"unresolved image opacity token $?: using 1",
                                        "unresolved image opacity token $op.img: using 1"}));
  }
}

// The fixed-point mix against its per-channel reading, for every pair of weights and texels
// at the extremes and at random.
TEST(ImageFillTest, BilinearMixFollowsItsFormula) {
  base::SplitMix64 rng{3};
  for (int round = 0; round < 6; ++round) {
    uint8_t up[8], down[8];
    for (int k = 0; k < 8; ++k) {
      up[k] = round == 0 ? 255 : round == 1 ? uint8_t(k % 2 ? 255 : 0) : uint8_t(rng.next());
      down[k] = round == 0 ? 255 : round == 1 ? uint8_t(k % 2 ? 0 : 255) : uint8_t(rng.next());
    }
    for (uint32_t tx = 0; tx < 256; ++tx)
      for (uint32_t ty = 0; ty < 256; ++ty) {
        const uint32_t got = bilinear_mix(up, down, tx, ty);
        for (int c = 0; c < 4; ++c) {
          const uint32_t t = (up[c] * (256 - tx) + up[c + 4] * tx + 128) >> 8;
          const uint32_t b = (down[c] * (256 - tx) + down[c + 4] * tx + 128) >> 8;
          const uint32_t want = (t * (256 - ty) + b * ty + 128) >> 8;
          uint8_t bytes[4];
          std::memcpy(bytes, &got, 4);
          ASSERT_EQ(bytes[c], want) << tx << "," << ty << " channel " << c;
        }
      }
  }
}

// Rows sampled several pixels per step equal a per-pixel reading of the fixed-point rule: odd
// lengths, rotations, magnification, padded and repeated edges, far-off and clamped positions.
TEST(ImageFillTest, RowSamplesFollowTheFixedPointRule) {
  // Wide enough for runs of pixels whose texels lie within eight of each other (read with plain
  // loads) and runs whose texels do not (read one by one).
  constexpr int32_t W = 29;
  media::MipLevel level{.width = W, .height = 5};
  const raster::Pixmap src = pattern(W, 5);
  for (int32_t y = 0; y < 5; ++y) {
    const auto row = src.row(y);
    level.rgba.insert(level.rgba.end(), row.begin(), row.begin() + 4 * W);
  }
  const double s = std::sin(0.3), c = std::cos(0.3);
  const Affine transforms[] = {{1, 0, 0, 1, -2, 0},           {1 / 1.7, 0, 0, 1 / 1.7, 0.1, 0.2},
                               {c / 1.3, s, -s, c / 1.3, 2, -1}, {2.5, 0.25, 0, 2.5, -13.7, -9.1},
                               {1e-9, 0, 0, 1e-9, 3, 2},        {1e12, 0, 0, 1, 0, 0},
                               {1.6, 0, 0, 1.6, 0.3, 0.1},      {-1 / 1.7, 0, 0, 1, 20, 0.7},
                               {1.9, 0, 0, 1, 1, 0.5},          {1 / 1.7, 1e-3, 0, 1, 1, 0.99},
                               {0.37, 0, 0, 1, 3, 1.2},         {1.2, 0, 0, 1, 3.5, 0.3}};
  constexpr double BIAS = 549755813888.0;
  for (const Affine& inv : transforms) {
    for (const bool repeat : {false, true}) {
      for (const size_t n : {size_t{1}, size_t{4}, size_t{23}}) {
        std::vector<uint8_t> out(4 * n);
        sample_image_row(level, inv, -3, 2, n, repeat, out.data());
        const double u0 = inv.a * -2.5 + inv.c * 2.5 + inv.e - 0.5;
        const double v0 = inv.b * -2.5 + inv.d * 2.5 + inv.f - 0.5;
        for (size_t i = 0; i < n; ++i) {
          int64_t f[2];
          const double uv[2] = {u0 + static_cast<double>(i) * inv.a,
                                v0 + static_cast<double>(i) * inv.b};
          for (int k = 0; k < 2; ++k) {
            const double q = std::clamp(uv[k], -1073741824.0, 1073741824.0);
            f[k] = static_cast<int64_t>(q * 256.0 + 0.5 + BIAS) - static_cast<int64_t>(BIAS);
          }
          auto index = [&](int64_t t, int64_t size) {
            return repeat ? ((t % size) + size) % size : std::clamp<int64_t>(t, 0, size - 1);
          };
          const int64_t xa = index(f[0] >> 8, W), xb = index((f[0] >> 8) + 1, W);
          const int64_t ya = index(f[1] >> 8, 5), yb = index((f[1] >> 8) + 1, 5);
          const int64_t tx = f[0] & 255, ty = f[1] & 255;
          for (int ch = 0; ch < 4; ++ch) {
            auto texel = [&](int64_t x, int64_t y) { return int64_t{at(src, int(x), int(y))[ch]}; };
            const int64_t t = (texel(xa, ya) * (256 - tx) + texel(xb, ya) * tx + 128) >> 8;
            const int64_t b = (texel(xa, yb) * (256 - tx) + texel(xb, yb) * tx + 128) >> 8;
            ASSERT_EQ(out[4 * i + ch], (t * (256 - ty) + b * ty + 128) >> 8)
                << inv.a << " repeat " << repeat << " n " << n << " pixel " << i;
          }
        }
      }
    }
  }
  // Non-finite maps only must not crash.
  std::vector<uint8_t> out(4 * 9);
  sample_image_row(level, Affine{NAN, 0, 0, 1, 0, 0}, 0, 0, 9, false, out.data());
  sample_image_row(level, Affine{1, INFINITY, 0, 1, 0, 0}, 0, 0, 9, true, out.data());
}

// The level mix and the opacity scale, several pixels per step, against their per-byte rules
// for every weight, over random premultiplied pixels (lengths with a one-at-a-time tail).
TEST(ImageFillTest, LevelMixAndOpacityFollowTheirFormulas) {
  auto mul = [](uint32_t p, uint32_t q) {
    const uint32_t x = p * q + 128;
    return (x + (x >> 8)) >> 8;
  };
  base::SplitMix64 rng{11};
  for (uint32_t f8 = 0; f8 < 256; ++f8) {
    constexpr size_t N = 23;  // eight, four and one at a time
    uint8_t c[4 * N], u[4 * N];
    for (size_t i = 0; i < N; ++i) {
      const auto ca = static_cast<uint8_t>(i == 0 ? 255 : rng.next());
      const auto ua = static_cast<uint8_t>(i == 1 ? 255 : rng.next());
      c[4 * i + 3] = ca;
      u[4 * i + 3] = ua;
      for (int ch = 0; ch < 3; ++ch) {
        c[4 * i + ch] = static_cast<uint8_t>(rng.next() % (ca + 1u));
        u[4 * i + ch] = static_cast<uint8_t>(rng.next() % (ua + 1u));
      }
    }
    uint8_t mixed[4 * N], scaled[4 * N];
    std::memcpy(mixed, c, sizeof c);
    std::memcpy(scaled, c, sizeof c);
    mix_image_levels(mixed, u, N, f8);
    scale_bytes(scaled, 4 * N - 1, f8);
    for (size_t i = 0; i < N; ++i) {
      const uint32_t ua = mul(u[4 * i + 3], f8);
      for (size_t ch = 0; ch < 4; ++ch) {
        const size_t k = 4 * i + ch;
        ASSERT_EQ(mixed[k], std::min<uint32_t>(255, mul(u[k], f8) + mul(c[k], 255 - ua)))
            << f8 << " pixel " << i;
        ASSERT_EQ(scaled[k], k + 1 < 4 * N ? mul(c[k], f8) : c[k]) << f8 << " byte " << k;
      }
    }
  }
}

// Rows composited four pixels at a time (copies of fully weighted opaque runs, skipped
// unweighted runs) give the bytes of the per-pixel rule: a weight below 255 scales the source,
// an opaque source replaces the pixel, anything else is source-over.
TEST(ImageFillTest, CompositeRowFollowsItsRule) {
  base::SplitMix64 rng{3};
  for (int round = 0; round < 200; ++round) {
    const size_t n = 1 + rng.next() % 37;
    std::vector<uint8_t> src(4 * n), dst(4 * n), weights(n);
    const bool weighted = rng.next() % 4 != 0;
    for (size_t i = 0; i < n; ++i) {
      // Runs of opaque, transparent or translucent pixels under full, zero or partial weights.
      const uint64_t r = rng.next();
      const uint8_t a = (i / 4 + round) % 3 == 0 ? 255 : (i / 4 + round) % 3 == 1 ? uint8_t(r) : 0;
      for (int c = 0; c < 3; ++c) src[4 * i + c] = uint8_t((r >> (8 + 8 * c)) % (a + 1u));
      src[4 * i + 3] = a;
      for (int c = 0; c < 4; ++c) dst[4 * i + c] = uint8_t(r >> (32 + 8 * c));
      const uint64_t k = (i / 4 + (r >> 60)) % 3;
      weights[i] = k == 0 ? 255 : k == 1 ? 0 : uint8_t(r >> 40);
    }
    std::vector<uint8_t> want = dst;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t w = weighted ? weights[i] : 255;
      uint32_t s[4];
      for (int c = 0; c < 4; ++c) {
        const uint32_t x = w * src[4 * i + c] + 128;
        s[c] = w == 255 ? src[4 * i + c] : (x + (x >> 8)) >> 8;
      }
      if (w == 0 || src[4 * i + 3] == 0) continue;
      for (int c = 0; c < 4; ++c) {
        const uint32_t y = want[4 * i + c] * (255 - s[3]) + 128;
        want[4 * i + c] = uint8_t(std::min<uint32_t>(255, s[c] + ((y + (y >> 8)) >> 8)));
      }
    }
    composite_row(dst.data(), src.data(), weighted ? weights.data() : nullptr, n);
    ASSERT_EQ(dst, want) << "round " << round;
  }
}

}  // namespace
}  // namespace pelm::soft
