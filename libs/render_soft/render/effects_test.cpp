/*
 * Checks effect drawing in two ways. Randomised rounds with fixed seeds draw an effect through the
 * trimmed code and again through a plain reference that spreads and blurs a plane wide enough to
 * hold everything, then compare the pixels. The other tests pin single rules with hand-computed
 * numbers: defaults, offsets, blur choice, placement filter, drawing order and memory accounting.
 * Both sides of a comparison take their parameters from EffectLook::of, so a mistake there would
 * not show in the randomised rounds; EffectRules covers it separately.
 */
#include "render_soft/render/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/splitmix64.h"
#include "render_soft/effects/blur.h"
#include "render_soft/effects/irect.h"
#include "render_soft/effects/spread.h"
#include "render_soft/render/renderer.h"
#include "render_soft/surface/blit.h"
#include "render_soft/surface/composite.h"
#include "render_soft/testing/fixtures.h"

namespace pelm::soft {
namespace {

// Takes the top 53 bits, as many as a double holds exactly, and scales them by 2^-53 to a fraction
// in [0, 1) before stretching it over the range.
double uniform(base::SplitMix64& rng, double lo, double hi) {
  return lo + (hi - lo) * double(rng.next() >> 11) * 0x1p-53;
}

doc::EffectParams params(double x, double y, double blur, double spread) {
  doc::EffectParams p;
  p.x = x, p.y = y, p.blur = blur, p.spread = spread;
  return p;
}

// A layer of a few random translucent blocks at a random origin.
Surface random_layer(base::SplitMix64& rng) {
  // Conversion to int drops the fraction towards zero, so a width drawn from 4 to 40 ends up
  // between 4 and 39.
  const int32_t x0 = int32_t(uniform(rng, -20, 60)), y0 = int32_t(uniform(rng, -20, 60));
  const int32_t w = int32_t(uniform(rng, 4, 40)), h = int32_t(uniform(rng, 4, 40));
  Surface s = *Surface::create({x0, y0, x0 + w, y0 + h});
  for (int k = 0; k < 3; ++k) {
    // The block's start stays below w − 2 and its size below what remains, so it lies inside the
    // layer and is at least one pixel wide and high.
    const int32_t bx = int32_t(uniform(rng, 0, w - 2)), by = int32_t(uniform(rng, 0, h - 2));
    const int32_t bw = int32_t(uniform(rng, 1, w - bx)), bh = int32_t(uniform(rng, 1, h - by));
    const auto a = static_cast<float>(uniform(rng, 0.2, 1));
    fill_rect_solid(s, {x0 + bx, y0 + by, x0 + bx + bw, y0 + by + bh}, {0.3f, 0.6f, 0.9f, a});
  }
  return s;
}

// The same effect over the whole plane, nothing trimmed: spread, blur, tint, place.
void reference_outer(Warnings& w, Surface& target, const Surface& layer, const doc::EffectParams& p,
                     bool glow, const Affine& parent, const Clip* clip) {
  // The opacity is 1.0 because an outer effect takes no painter's opacity. No look means nothing
  // is drawn, and the target stays as it was.
  std::optional<EffectLook> look = EffectLook::of(w, p, glow, parent, 1.0);
  if (!look) return;
  // Room on each side for the blur's reach, the spread rounded up and two spare pixels; a spread
  // of 5.3 adds 6. A narrower margin would cut the shadow off at the plane's border.
  const int64_t pad = blur_pad(look->sigma) + int64_t(std::ceil(std::fabs(look->spread))) + 2;
  const raster::IntRect lb = layer.bounds();
  const raster::IntRect r{int32_t(lb.x0 - pad), int32_t(lb.y0 - pad), int32_t(lb.x1 + pad),
                          int32_t(lb.y1 + pad)};
  const auto pw = uint32_t(r.width()), ph = uint32_t(r.height());
  std::vector<float> plane(size_t(pw) * ph, 0.0f);
  // Only the layer's alpha byte counts, scaled to 0..1; the colour comes from the look. The margin
  // around the copied block stays 0.
  for (int32_t y = lb.y0; y < lb.y1; ++y)
    for (int32_t x = lb.x0; x < lb.x1; ++x)
      plane[size_t(y - r.y0) * pw + size_t(x - r.x0)] =
          float(layer.pixmap.row(y - lb.y0)[size_t(x - lb.x0) * 4 + 3]) / 255.0f;
  // The spread has to come before the blur: it moves the hard outline, which the blur then
  // softens.
  spread_plane(plane, pw, ph, look->spread);
  blur_plane(plane, pw, ph, look->sigma);
  raster::Pixmap px = *tint_plane(plane, int32_t(pw), int32_t(ph), look->color, look->alpha);
  // The offset is applied when the plane is placed, not while it is computed, so the same plane
  // serves for whole and fractional offsets.
  const double x = r.x0 + look->dx, y = r.y0 + look->dy;
  // Whole offsets copy pixels unchanged with the nearest filter; a fraction on either axis
  // switches both axes to bilinear.
  const bool frac = look->dx != std::floor(look->dx) || look->dy != std::floor(look->dy);
  blit(target, px, irect_from_f64(x, y, x + pw, y + ph),
       frac ? FilterQuality::Bilinear : FilterQuality::Nearest, look->blend, clip, x, y, 1.0);
}

// Largest difference of any channel byte. Both images must have the same size, since the loop
// follows the first one.
int max_diff(const raster::Pixmap& a, const raster::Pixmap& b) {
  int worst = 0;
  for (size_t i = 0; i < a.data().size(); ++i)
    worst = std::max(worst, std::abs(int(a.data()[i]) - int(b.data()[i])));
  return worst;
}

// Takes page coordinates and subtracts the surface's origin. The point must lie inside the
// surface, and the pointer is valid as long as the surface's pixels are.
const uint8_t* px(const Surface& s, int32_t x, int32_t y) {
  return s.pixmap.row(y - s.origin_y).data() + size_t(x - s.origin_x) * 4;
}

// A rotation with an even scale between 0.5 and 2 and no translation, so lengths such as blur and
// spread have one clear scale.
Affine random_parent(base::SplitMix64& rng) {
  const double angle = uniform(rng, 0, 6.283), s = uniform(rng, 0.5, 2);
  return {
      s * std::cos(angle), s * std::sin(angle), -s * std::sin(angle), s * std::cos(angle), 0, 0};
}

// Draws 48 random effects with the trimmed code and the reference, and requires equal pixels
// except after large blurs.
TEST(EffectsTest, TrimmedOuterEffectsEqualTheWholePlane) {
  base::SplitMix64 rng{0x5eed34};
  for (int round = 0; round < 48; ++round) {
    // One round in eight has a blur of 70 to 120. With the scale of 0.5 to 2 and sigma at half the
    // scaled blur, sigma lies between 17.5 and 120.
    const bool big = round % 8 == 7;
    const Surface layer = random_layer(rng);
    const Affine parent = random_parent(rng);
    const doc::EffectParams p =
        params(uniform(rng, -12, 12), uniform(rng, -12, 12),
               big ? uniform(rng, 70, 120) : uniform(rng, 0, 20), uniform(rng, -4, 6));
    const bool glow = round % 3 == 2;
    // The target is a band of a larger page, sometimes with a clip.
    const int32_t bx = int32_t(uniform(rng, -30, 30)), by = int32_t(uniform(rng, -30, 30));
    const raster::IntRect band{bx, by, bx + 90, by + 70};
    std::optional<Clip> clip;
    // Odd rounds clip. The clip's left edge lies at half a pixel and its top at a quarter, so
    // partly covered pixels are compared too.
    if (round % 2 == 1) {
      clip = Clip::from_path(
          nullptr, band,
          testing::rect_path(float(bx + 10.5), float(by + 5.25), float(bx + 60), float(by + 50)),
          raster::FillRule::NonZero, Affine::identity());
    }
    const doc::Effect e =
        glow ? doc::Effect(doc::Effect::OuterGlow{p}) : doc::Effect(doc::Effect::Shadow{p});
    Surface ours = *Surface::create(band), ref = *Surface::create(band);
    // Both targets start as the same half-transparent grey, so a difference in blending shows as
    // well as one in coverage.
    fill_rect_solid(ours, band, {0.5f, 0.5f, 0.5f, 0.5f});
    fill_rect_solid(ref, band, {0.5f, 0.5f, 0.5f, 0.5f});
    Cx cx;
    Warnings w;
    draw_outer_effect({&cx, w}, ours, layer, e, parent, clip ? &*clip : nullptr);
    reference_outer(w, ref, layer, p, glow, parent, clip ? &*clip : nullptr);
    const int d = max_diff(ours.pixmap, ref.pixmap);
    // Large blurs may differ by one step in a byte; the other rounds must match exactly.
    EXPECT_LE(d, big ? 1 : 0) << "round " << round;
    // The planes' charges must have been given back by the time drawing returns.
    EXPECT_EQ(cx.live_bytes, 0u);
  }
}

// Draws each inner effect twice through one cache and compares both results with a reference built
// from the whole shifted shape.
TEST(EffectsTest, TrimmedInnerEffectsEqualTheWholePlaneAndCacheHitsAreMisses) {
  base::SplitMix64 rng{0x1a2b};
  for (int round = 0; round < 24; ++round) {
    const bool glow = round % 2 == 1;
    // Even rounds turn by quarter turns, odd ones by any angle. A slanted edge that crosses the
    // work window's border is clipped there by the rasteriser, which rounds the crossing to its
    // 1/256 pixel grid: the window's position can then move one coverage byte by 1/255.
    const bool any_angle = round % 4 >= 2;
    const double cx0 = uniform(rng, -20, 20), cy0 = uniform(rng, -20, 20);
    const raster::Path shape = testing::rect_path(
        float(cx0), float(cy0), float(cx0 + uniform(rng, 5, 50)), float(cy0 + uniform(rng, 5, 40)));
    const double sc = uniform(rng, 0.5, 2);
    // The plain scale, a turn by 90 degrees, a mirror in x and a turn combined with a mirror.
    // Edges stay parallel to the axes in all four. Rounds 0 and 1 of every four use this table and
    // rounds 2 and 3 a free angle, so both kinds meet shadows and glows.
    const Affine turns[4] = {
        {sc, 0, 0, sc, 0, 0}, {0, sc, -sc, 0, 0, 0}, {-sc, 0, 0, sc, 0, 0}, {0, -sc, -sc, 0, 0, 0}};
    const Affine m = any_angle ? random_parent(rng) : turns[rng.next() % 4];
    // Moves the shape's origin to the middle of the 90 × 70 band.
    const Affine placed{m.a, m.b, m.c, m.d, 45, 35};
    const doc::EffectParams p =
        params(uniform(rng, -6, 6), uniform(rng, -6, 6), uniform(rng, 0, 16), uniform(rng, -3, 3));
    const raster::IntRect band{0, 0, 90, 70};
    Surface a = *Surface::create(band), b = *Surface::create(band), ref = *Surface::create(band);
    Cx cx;
    Warnings w;
    // Declared after the render context, so it is destroyed first and its cached surfaces can
    // still give their charges back.
    FillCache cache;
    // Ties the cached surfaces to this render's memory limit; without it each would be checked
    // alone.
    cache.inner.cx = &cx;
    draw_inner_effect({&cx, w}, a, shape, raster::FillRule::NonZero, p, glow, placed, nullptr, 0.8,
                      cache);
    draw_inner_effect({&cx, w}, b, shape, raster::FillRule::NonZero, p, glow, placed, nullptr, 0.8,
                      cache);
    // The second drawing must give the same bytes whether or not it came from the cache.
    EXPECT_EQ(a.pixmap, b.pixmap);
    // A hit can be expected only if the first drawing made a surface.
    if (cache.inner.misses == 1) {
      EXPECT_EQ(cache.inner.hits, 1u);
    }
    // Reference: the whole shape shifted, spread and blurred over a plane covering the band.
    std::optional<EffectLook> look = EffectLook::of(w, p, glow, placed, 0.8);
    ASSERT_TRUE(look);
    // The plane reaches this margin plus 60 pixels beyond the band on each side, so its own border
    // cannot influence pixels inside the band.
    const int64_t pad = blur_pad(look->sigma) + int64_t(std::ceil(std::fabs(look->spread))) + 4;
    const raster::IntRect big{int32_t(-pad - 60), int32_t(-pad - 60), int32_t(90 + pad + 60),
                              int32_t(70 + pad + 60)};
    raster::Mask sm = *raster::Mask::create(int32_t(big.width()), int32_t(big.height()));
    // Unlike the outer reference, the offset goes into the path before it is rasterised, so a
    // fractional offset changes the edge coverage and needs no filtering later.
    raster::fill_path(sm.view(), *device_path(shape, placed, look->dx, look->dy, big.x0, big.y0),
                      raster::FillRule::NonZero, raster::Transform::identity());
    std::vector<float> plane(sm.data().size());
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = float(sm.data()[i]) / 255.0f;
    // The sign is turned round because the effect is painted where the shifted shape is absent:
    // shrinking the shape by 2 makes the inner shadow 2 wider.
    spread_plane(plane, uint32_t(big.width()), uint32_t(big.height()), -look->spread);
    blur_plane(plane, uint32_t(big.width()), uint32_t(big.height()), look->sigma);
    // A separate cache, so the reference's coverage does not come from the one under test.
    FillCache fresh;
    std::optional<Coverage> cov = fresh.coverage(shape, raster::FillRule::NonZero, placed, band);
    // The shape has no coverage in the band, so there is nothing to compare.
    if (!cov) continue;
    const auto cw = size_t(cov->rect.width()), ch = size_t(cov->rect.height());
    std::vector<float> alpha(cw * ch);
    for (size_t y = 0; y < ch; ++y)
      for (size_t x = 0; x < cw; ++x) {
        // A coverage without a mask stands for a rectangle that is fully covered.
        const float c = cov->mask ? float(cov->mask->data()[y * cw + x]) / 255.0f : 1.0f;
        const float v = plane[(size_t(cov->rect.y0 - big.y0) + y) * size_t(big.width()) +
                              size_t(cov->rect.x0 - big.x0) + x];
        // The shape's coverage times what the blurred plane leaves open: at c = 1 and v = 0.25 the
        // effect has weight 0.75, and outside the shape it has none.
        alpha[y * cw + x] = c * std::clamp(1.0f - v, 0.0f, 1.0f);
      }
    Surface tinted{*tint_plane(alpha, int32_t(cw), int32_t(ch), look->color, look->alpha),
                   cov->rect.x0, cov->rect.y0};
    // Shadows default to normal blending and take the source-over path; glows default to screen
    // and go through blit.
    if (look->blend == BlendMode::Normal)
      over_into(ref, tinted, cov->rect, nullptr, nullptr, 1.0);
    else
      blit(ref, tinted.pixmap, cov->rect, FilterQuality::Nearest, look->blend, nullptr,
           cov->rect.x0, cov->rect.y0, 1.0);
    EXPECT_EQ(max_diff(a.pixmap, ref.pixmap), 0)
        << "round " << round << " sigma " << look->sigma << " spread " << look->spread << " d "
        << look->dx << "," << look->dy << " rect " << cov->rect.x0 << "," << cov->rect.y0 << ","
        << cov->rect.x1 << "," << cov->rect.y1 << " glow " << glow;
  }
}

// Pins how parameters become a look, and which blur an element's effects list yields.
TEST(EffectsTest, EffectRules) {
  Warnings w;
  // Default colours and blends.
  auto shadow = EffectLook::of(w, doc::EffectParams{}, false, Affine::identity(), 1.0);
  auto glow = EffectLook::of(w, doc::EffectParams{}, true, Affine::identity(), 1.0);
  ASSERT_TRUE(shadow && glow);
  EXPECT_EQ(shadow->color, (doc::Color{0, 0, 0, 255}));
  EXPECT_EQ(shadow->blend, BlendMode::Normal);
  EXPECT_EQ(glow->color, (doc::Color{255, 255, 255, 255}));
  EXPECT_EQ(glow->blend, BlendMode::Screen);
  EXPECT_EQ(shadow->alpha, 1.0);
  // Nothing drawn at colour alpha 0 or opacity 0; blur −5 counts as 0; blur 10 at scale 2 is
  // sigma 10.
  doc::EffectParams clear;
  clear.color = doc::ColorSpec::Hex{doc::Color{10, 20, 30, 0}};
  EXPECT_FALSE(EffectLook::of(w, clear, false, Affine::identity(), 1.0));
  doc::EffectParams none;
  none.opacity = doc::Bound<double>{0, std::nullopt};
  EXPECT_FALSE(EffectLook::of(w, none, false, Affine::identity(), 1.0));
  // Sigma is half the blur times the transform's scale, so 10 at scale 2 gives 10 / 2 × 2 = 10.
  EXPECT_EQ(EffectLook::of(w, params(0, 0, -5, 0), false, Affine::identity(), 1)->sigma, 0.0);
  EXPECT_EQ(EffectLook::of(w, params(0, 0, 10, 0), false, Affine{2, 0, 0, 2, 0, 0}, 1)->sigma,
            10.0);
  // Offsets turn with the transform they are given; glows have none; 2 at scale 1.5 is 3.
  auto turned = EffectLook::of(w, params(4, 0, 0, 0), false, Affine{0, 1, -1, 0, 0, 0}, 1);
  // The matrix sends the x axis to the y axis, so the offset (4, 0) becomes (0, 4).
  EXPECT_DOUBLE_EQ(turned->dx, 0);
  EXPECT_DOUBLE_EQ(turned->dy, 4);
  EXPECT_EQ(EffectLook::of(w, params(2, 0, 0, 0), false, Affine{1.5, 0, 0, 1.5, 0, 0}, 1)->dx, 3.0);
  EXPECT_EQ(EffectLook::of(w, params(2, 7, 0, 0), true, Affine::identity(), 1)->dx, 0.0);
  // Parameters that are not numbers or are out of range.
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY), 1e300, -1e300, 0x1p28}) {
    auto l = EffectLook::of(w, params(bad, bad, bad, bad), false, Affine::identity(), 1);
    if (l) {
      EXPECT_TRUE(std::isfinite(l->sigma) && std::isfinite(l->spread));
      EXPECT_LT(std::fabs(l->dx), MAX_EFFECT_OFFSET);
    }
  }
  // The first positive finite blur wins; a layer blur without radius has radius 4.
  using E = doc::Effect;
  // The zero radius is passed over, and the layer blur without a radius counts as 4, giving sigma
  // 2 before the 30 is reached.
  std::vector<doc::Effect> list{E(E::ElementBlur{0}), E(E::LayerBlur{std::nullopt, {}}),
                                E(E::ElementBlur{30})};
  EXPECT_EQ(layer_blur_sigma(list, Affine::identity()), 2.0);
  // NaN and −3 are passed over; 6 at scale 2 gives sigma 6 / 2 × 2 = 6.
  list = {E(E::ElementBlur{std::nan("")}), E(E::ElementBlur{-3}), E(E::ElementBlur{6})};
  EXPECT_EQ(layer_blur_sigma(list, Affine{2, 0, 0, 2, 0, 0}), 6.0);
  EXPECT_EQ(layer_blur_sigma({}, Affine::identity()), std::nullopt);
}

TEST(EffectsTest, PlacementFilterAndOrder) {
  // A drop shadow offset by half a pixel is placed bilinearly (edges share the alpha); by one
  // pixel it is placed nearest (a hard edge).
  Surface layer = *Surface::create({10, 10, 20, 20});
  fill_rect_solid(layer, layer.bounds(), {1, 0, 0, 1});
  Warnings w;
  for (double off : {0.5, 1.0}) {
    Surface t = *Surface::create({0, 0, 40, 40});
    // Without a render context, a plane is checked against the memory limit by itself.
    draw_outer_effect({nullptr, w}, t, layer,
                      doc::Effect(doc::Effect::Shadow{params(off, 0, 0, 0)}), Affine::identity(),
                      nullptr);
    if (off == 0.5) {
      // The shadow spans 10.5 to 20.5, so pixels 10 and 20 are each half covered: 255 / 2 rounds
      // to 128.
      EXPECT_EQ(px(t, 10, 15)[3], 128);
      EXPECT_EQ(px(t, 20, 15)[3], 128);
    } else {
      // The shadow now spans 11 to 21, which leaves pixel 10 empty and fills pixel 20.
      EXPECT_EQ(px(t, 10, 15)[3], 0);
      EXPECT_EQ(px(t, 11, 15)[3], 255);
      EXPECT_EQ(px(t, 20, 15)[3], 255);
    }
  }
  // The layer lies over its shadow; an outer glow screens white onto the target.
  Surface page = *Surface::create({0, 0, 40, 40});
  fill_rect_solid(page, page.bounds(), {0, 0, 1, 1});
  std::vector<doc::Effect> fx{doc::Effect(doc::Effect::Shadow{params(3, 0, 0, 0)}),
                              doc::Effect(doc::Effect::OuterGlow{params(0, 0, 0, 2)})};
  compose_isolated({nullptr, w}, page, layer,
                   {fx, Affine::identity(), Affine::identity(), BlendMode::Normal, 1.0}, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(px(page, 15, 15), px(page, 15, 15) + 4),
            (std::vector<uint8_t>{255, 0, 0, 255}));
  // Both effects reach x = 21. The white glow follows the black shadow in the list and wins; in
  // the opposite order this pixel would be black.
  EXPECT_EQ(std::vector<uint8_t>(px(page, 21, 15), px(page, 21, 15) + 4),
            (std::vector<uint8_t>{255, 255, 255, 255}));
  // Pixel 30 is beyond the shadow, which ends at 23, and the glow, which ends at 22, so the page's
  // blue remains.
  EXPECT_EQ(std::vector<uint8_t>(px(page, 30, 15), px(page, 30, 15) + 4),
            (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(EffectsTest, ShadowOffsetsTurnWithTheParentAndInnerOffsetsWithTheElement) {
  // A 20 × 20 square at (20, 20) turned by 90 degrees, with a drop shadow and an inner shadow
  // both offset by (4, 0): the drop shadow falls right of the square on screen, the inner
  // shadow moves along the element's own x axis, which now points down.
  doc::Document page;
  doc::layout::Layout layout;
  doc::Element sq(doc::Id{1}, doc::ElementKind::Rect{});
  sq.fills.push_back(doc::FillLayer{
      .paint = doc::Paint::Solid{.color = doc::ColorSpec::Hex{doc::Color{255, 255, 255, 255}}}});
  sq.fills.push_back(doc::FillLayer{.paint = doc::Paint::InnerShadow{params(4, 0, 0, 0)}});
  sq.effects.push_back(doc::Effect(doc::Effect::Shadow{params(4, 0, 0, 0)}));
  // The turn is about the centre (30, 30), so the square still covers 20..40 on both axes.
  layout.placed.insert_or_assign(sq.id,
                                 doc::layout::Placement{{20, 20, 20, 20}, {20, 20, 20, 20}, 90});
  page.roots = {sq};
  // The surface starts transparent, so an alpha of 0 below means that nothing was drawn there.
  Surface s = *Surface::create({0, 0, 64, 64});
  Cx cx{&page, &layout};
  Renderer r;
  r.draw_element(cx, s, page.roots[0], Affine::identity(), nullptr);
  // The drop shadow: black just right of the square, nothing below it.
  EXPECT_EQ(std::vector<uint8_t>(px(s, 42, 30), px(s, 42, 30) + 4),
            (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(px(s, 30, 42)[3], 0);
  // The inner shadow: the element's x axis points down on screen, so the uncovered band is the
  // top 4 rows inside the square.
  EXPECT_EQ(px(s, 30, 21)[0], 0);
  // The left strip stays white; it would be dark if the inner offset had kept to the screen's x
  // axis.
  EXPECT_EQ(px(s, 21, 30)[0], 255);
  EXPECT_EQ(px(s, 30, 38)[0], 255);
}

TEST(EffectsTest, HugeBlursAreBoundedAndPlanesCount) {
  Surface layer = *Surface::create({100, 100, 300, 200});
  fill_rect_solid(layer, layer.bounds(), {0, 0, 0, 1});
  Warnings w;
  // Each blur is paired with a spread of 2^28, so sizes must be bounded before planes are
  // allocated. The check is that drawing returns and holds no charge.
  for (double blur : {300.0, 1e300, 0x1p28}) {
    Surface t = *Surface::create({0, 0, 400, 300});
    Cx cx;
    draw_outer_effect({&cx, w}, t, layer,
                      doc::Effect(doc::Effect::Shadow{params(0, 0, blur, 0x1p28)}),
                      Affine::identity(), nullptr);
    EXPECT_EQ(cx.live_bytes, 0u);
  }
  // Past the memory limit the effect is not drawn, with the one warning.
  Surface t = *Surface::create({0, 0, 400, 300});
  Cx cx;
  // A thousand bytes is far less than a plane for a layer of 200 × 100 pixels, so the charge is
  // refused.
  cx.live_limit = 1000;
  draw_outer_effect({&cx, w}, t, layer, doc::Effect(doc::Effect::Shadow{params(0, 0, 8, 4)}),
                    Affine::identity(), nullptr);
  // One pixel left of the layer, where the spread of 4 would have put shadow.
  EXPECT_EQ(px(t, 99, 150)[3], 0);
  // The warnings are shared with the rounds above, so this also shows that those left no different
  // message.
  EXPECT_EQ(w.take(), std::vector<std::string>{
                          "some layers were not drawn: the render reached its memory limit"});
}

}  // namespace
}  // namespace pelm::soft
