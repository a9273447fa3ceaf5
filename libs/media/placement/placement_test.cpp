#include "media/placement/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace pelm::media {
namespace {

doc::ImageFill fill_of(doc::ImageMode mode) {
  doc::ImageFill f;
  f.mode = mode;
  return f;
}

doc::ImageFill crop_of(std::array<double, 8> corners) {
  doc::ImageFill f = fill_of(doc::ImageMode::Crop);
  f.crop = corners;
  return f;
}

void expect_matrix(const Matrix& m, const Matrix& want) {
  EXPECT_NEAR(m.a, want.a, 1e-12);
  EXPECT_NEAR(m.b, want.b, 1e-12);
  EXPECT_NEAR(m.c, want.c, 1e-12);
  EXPECT_NEAR(m.d, want.d, 1e-12);
  EXPECT_NEAR(m.e, want.e, 1e-12);
  EXPECT_NEAR(m.f, want.f, 1e-12);
}

struct Case {
  const char* name;
  doc::ImageFill fill;
  double bw, bh, iw, ih;
  Matrix matrix;
  bool tiled, partial, cropped;
};

TEST(Placement, WorkedCases) {
  std::optional<double> none;
  auto repeat = [](std::optional<double> s) {
    doc::ImageFill f = fill_of(doc::ImageMode::Repeat);
    f.scale = s;
    return f;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"fill wide",
       fill_of(doc::ImageMode::Fill),
       100,
       100,
       200,
       100,
       {1, 0, 0, 1, -50, 0},
       false,
       false,
       false},
      {"fit wide",
       fill_of(doc::ImageMode::Fit),
       100,
       100,
       200,
       100,
       {0.5, 0, 0, 0.5, 0, 25},
       false,
       true,
       false},
      {"fit square",
       fill_of(doc::ImageMode::Fit),
       100,
       100,
       100,
       100,
       {1, 0, 0, 1, 0, 0},
       false,
       false,
       false},
      {"crop without corners is fill",
       fill_of(doc::ImageMode::Crop),
       100,
       100,
       200,
       100,
       {1, 0, 0, 1, -50, 0},
       false,
       false,
       false},
      {"repeat no scale", repeat(none), 50, 50, 10, 10, {1, 0, 0, 1, 0, 0}, true, false, false},
      {"repeat zero", repeat(0.0), 50, 50, 10, 10, {1, 0, 0, 1, 0, 0}, true, false, false},
      {"repeat negative", repeat(-3.0), 50, 50, 10, 10, {1, 0, 0, 1, 0, 0}, true, false, false},
      {"repeat nan", repeat(nan), 50, 50, 10, 10, {1, 0, 0, 1, 0, 0}, true, false, false},
      {"repeat 2", repeat(2.0), 50, 50, 10, 10, {2, 0, 0, 2, 0, 0}, true, false, false},
      {"crop fractions",
       crop_of({0, 0, 1, 0, 1, 1, 0, 1}),
       300,
       200,
       600,
       400,
       {0.5, 0, 0, 0.5, 0, 0},
       false,
       false,
       true},
      {"crop box units",
       crop_of({-10, -10, 310, -10, 310, 210, -10, 210}),
       300,
       200,
       600,
       400,
       {320.0 / 600, 0, 0, 220.0 / 400, -10, -10},
       false,
       false,
       true},
      // One value above 1.5 makes all eight box units: the image is 1x1 box units at the origin.
      {"crop one value 2.0",
       crop_of({0, 0, 1, 0, 2.0, 1, 0, 1}),
       300,
       200,
       600,
       400,
       {1.0 / 600, 0, 0, 1.0 / 400, 0, 0},
       false,
       true,
       true},
      // Three collinear corners: the Fill matrix, still marked as cropped.
      {"crop degenerate",
       crop_of({0, 0, 1, 0, 1, 1, 2, 0}),
       300,
       200,
       600,
       400,
       {0.5, 0, 0, 0.5, 0, 0},
       false,
       false,
       true},
      {"crop infinite",
       crop_of({0, 0, INFINITY, 0, 1, 1, 0, 1}),
       100,
       100,
       200,
       100,
       {1, 0, 0, 1, -50, 0},
       false,
       false,
       true},
      // A side below 1 divides as 1; a zero-sized image cannot cover a box.
      {"fill empty image",
       fill_of(doc::ImageMode::Fill),
       100,
       50,
       0,
       0,
       {100, 0, 0, 100, 50, 25},
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillPlacement p = placement(c.fill, c.bw, c.bh, c.iw, c.ih);
    expect_matrix(p.matrix, c.matrix);
    EXPECT_EQ(p.tiled, c.tiled);
    EXPECT_EQ(p.partial, c.partial);
    EXPECT_EQ(p.cropped, c.cropped);
  }
}

TEST(Covers, ToleranceIsAHundredthOfABoxUnit) {
  // The image ends 0.005 box units short of the right edge: still covering; 0.02 short is not.
  EXPECT_TRUE(covers({1, 0, 0, 1, 0, 0}, 99.995, 100, 100, 100));
  EXPECT_FALSE(covers({1, 0, 0, 1, 0, 0}, 99.98, 100, 100, 100));
  // At 4 box units a pixel the tolerance is 0.0025 pixels: 0.005 units short is 0.00125 pixels.
  EXPECT_TRUE(covers({4, 0, 0, 4, 0, 0}, 24.99875, 25, 100, 100));
  EXPECT_FALSE(covers({4, 0, 0, 4, 0, 0}, 24.99, 25, 100, 100));
  EXPECT_FALSE(covers({0, 0, 0, 0, 0, 0}, 100, 100, 100, 100));
  EXPECT_FALSE(covers({1, 0, 0, 1, std::nan(""), 0}, 100, 100, 100, 100));
}

TEST(Covers, QuarterTurnedCropLeavingBoxEmptyIsPartial) {
  // The image's top edge runs down the box's right side: a = d = 0. The 100x100 image, turned a
  // quarter, covers only the box's top-right 100x100 of a 300x100 box.
  FillPlacement p = placement(crop_of({300, 0, 300, 100, 200, 100, 200, 0}), 300, 100, 100, 100);
  expect_matrix(p.matrix, {0, 1, -1, 0, 300, 0});
  EXPECT_TRUE(p.partial);
  // The same turn over the whole square box covers it.
  FillPlacement q = placement(crop_of({100, 0, 100, 100, 0, 100, 0, 0}), 100, 100, 100, 100);
  EXPECT_FALSE(q.partial);
}

TEST(LevelMatrix, DividesTheLinearPartByTheScale) {
  FillPlacement p = placement(fill_of(doc::ImageMode::Fill), 100, 100, 200, 100);
  expect_matrix(level_matrix(p, 0.25), {4, 0, 0, 4, -50, 0});
}

// Random boxes, images and modes against the properties every renderer relies on.
TEST(Placement, PropertiesOnRandomInput) {
  std::mt19937_64 rng(27);
  int covering_crops = 0, partial_crops = 0;
  std::uniform_real_distribution<double> side(1, 2000), unit(-0.6, 1.6), turn(0, 6.283185307179586);
  for (int i = 0; i < 4000; ++i) {
    double bw = side(rng), bh = side(rng), iw = std::floor(side(rng)), ih = std::floor(side(rng));
    doc::ImageFill f;
    switch (i % 4) {
      case 0:
        f = fill_of(doc::ImageMode::Fill);
        break;
      case 1:
        f = fill_of(doc::ImageMode::Fit);
        break;
      case 2: {
        // An axis-aligned or turned rectangle of crop corners in fractions.
        // Centred near the box's middle, sometimes turned (by a quarter turn among others).
        std::uniform_real_distribution<double> near(0.4, 0.6), size(0.8, 1.6), small(-0.3, 0.3);
        double cx = near(rng), cy = near(rng), w = size(rng), h = size(rng);
        const double turns[] = {0, 1.5707963267948966, small(rng), turn(rng)};
        double t = turns[(i / 4) % 4], co = std::cos(t), si = std::sin(t);
        auto pt = [&](double x, double y) {
          return std::pair{cx + x * co - y * si, cy + x * si + y * co};
        };
        auto [x0, y0] = pt(-w / 2, -h / 2);
        auto [x1, y1] = pt(w / 2, -h / 2);
        auto [x2, y2] = pt(w / 2, h / 2);
        auto [x3, y3] = pt(-w / 2, h / 2);
        f = crop_of({x0, y0, x1, y1, x2, y2, x3, y3});
        break;
      }
      default:
        f = fill_of(doc::ImageMode::Repeat);
        f.scale = side(rng) / 500;
    }
    FillPlacement p = placement(f, bw, bh, iw, ih);
    SCOPED_TRACE(i);
    const Matrix& m = p.matrix;
    double det = m.a * m.d - m.b * m.c;
    if (f.mode == doc::ImageMode::Crop) ++(p.partial ? partial_crops : covering_crops);
    // Brute force in box space: how deep the shallowest box corner lies inside the image's quad
    // (the signed distance to the nearest edge, negative outside).
    auto corners = image_corners(p, iw, ih);
    double depth = INFINITY;
    for (auto [X, Y] : {std::pair{0.0, 0.0}, {bw, 0.0}, {bw, bh}, {0.0, bh}}) {
      for (size_t k = 0; k < 4; ++k) {
        BoxPoint u = corners[k], v = corners[(k + 1) % 4];
        double cross = (v.x - u.x) * (Y - u.y) - (v.y - u.y) * (X - u.x);
        // The corners run clockwise on screen when det > 0 (y grows downwards).
        depth = std::fmin(depth, (det > 0 ? cross : -cross) / std::hypot(v.x - u.x, v.y - u.y));
      }
    }
    if (f.mode != doc::ImageMode::Repeat) {
      // The tolerance is a hundredth of a box unit: decide only outside that band.
      if (depth > 0.011) {
        EXPECT_FALSE(p.partial) << depth;
      } else if (depth < -0.011) {
        EXPECT_TRUE(p.partial) << depth;
      }
    }
    // A Fill, or a Crop that covers, holds every box corner within the tolerance.
    if (f.mode == doc::ImageMode::Fill || (f.mode == doc::ImageMode::Crop && !p.partial)) {
      EXPECT_GE(depth, -0.0101);
    }
    if (f.mode == doc::ImageMode::Fit) {
      for (BoxPoint c : corners) {
        EXPECT_GE(c.x, -1e-9 * bw);
        EXPECT_LE(c.x, bw * (1 + 1e-12));
        EXPECT_GE(c.y, -1e-9 * bh);
        EXPECT_LE(c.y, bh * (1 + 1e-12));
      }
    }
    // A level pixel (x, y) is the full pixel (x/s, y/s): both land on the same box point.
    double s = std::ldexp(1.0, -int(i % 5));
    Matrix lm = level_matrix(p, s);
    double x = unit(rng) * iw * s, y = unit(rng) * ih * s;
    BoxPoint via_level{lm.a * x + lm.c * y + lm.e, lm.b * x + lm.d * y + lm.f};
    BoxPoint via_full{m.a * x / s + m.c * y / s + m.e, m.b * x / s + m.d * y / s + m.f};
    EXPECT_NEAR(via_level.x, via_full.x, 1e-9 * (1 + std::fabs(via_full.x)));
    EXPECT_NEAR(via_level.y, via_full.y, 1e-9 * (1 + std::fabs(via_full.y)));
  }
  // Both outcomes of the cover test occur often enough to mean something.
  EXPECT_GT(covering_crops, 50);
  EXPECT_GT(partial_crops, 50);
}

}  // namespace
}  // namespace pelm::media
