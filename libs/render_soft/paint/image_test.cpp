#include "render_soft/paint/image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/splitmix64.h"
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

}  // namespace
}  // namespace pelm::soft
