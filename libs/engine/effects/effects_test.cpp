/*
 * Checks the effect records and the family hash against literal values, a second renderer and a
 * hand-written hash. Fixed inputs pin down how a single shadow, glow or blur record handles unset,
 * non-finite and out-of-range values, including the exact log text. Random effect lists then go
 * through both `look_fx` and the CPU renderer, and the visible results must agree one by one. The
 * hash test fixes the rounding, the bit-level treatment of doubles and the byte order.
 */
#include "engine/effects/effects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "doc/model/paint.h"
#include "engine/log/log.h"
#include "render_soft/paint/fill.h"
#include "render_soft/render/effects.h"
#include "engine/testing/paints.h"

namespace pelm::engine {
namespace {

using testing::entries;
using E = doc::Effect;

TEST(Effects, ParamsDefaults) {
  Log log;
  const Inner shadow = params({}, false, log);
  EXPECT_EQ(shadow, (Inner{.color = {0, 0, 0, 1}}));
  // The glow is given an offset, yet the expected record has none: x and y are dropped for glows,
  // and an unset blend becomes 2 (screen) rather than 0.
  const Inner glow = params({.x = 3, .y = 4}, true, log);
  EXPECT_EQ(glow, (Inner{.color = {1, 1, 1, 1}, .blend = 2}));
  // Each bad number falls back on its own: opacity 2 clamps to 1, while the NaN y, the blur of -4
  // and the infinite spread become 0. The valid x = 1 and the multiply blend survive.
  const Inner full = params({.color = doc::ColorSpec::Token{"ink", {}}, .opacity = doc::Bound<double>{2},
                             .x = 1, .y = NAN, .blur = -4, .spread = INFINITY, .blend = doc::BlendMode::Multiply},
                            false, log);
  EXPECT_EQ(full, (Inner{.color = {1, 0, 1, 1}, .offset = {1, 0}, .blend = 1}));
  EXPECT_EQ(params({.blur = 6, .spread = -2}, false, log).sigma, 3);
  // The list is compared whole, so the clamped and non-finite numbers above must not log anything.
  EXPECT_EQ(entries(log), std::vector<std::string>{"unresolved color token $ink: drawn magenta"});
}

TEST(Effects, Blurs) {
  struct Case {
    std::vector<doc::Effect> effects;
    std::optional<double> blur;
  };
  // Radii of zero or less and non-finite ones count as no blur. An unset layer blur radius gives
  // sigma 2, as a radius of 4 would. With 0, 6 and 10 the first usable radius wins, 6 / 2 = 3, and
  // an effect switched off lets the next one through, 2 / 2 = 1.
  const Case cases[] = {
      {{E::ElementBlur{0}}, std::nullopt},
      {{E::ElementBlur{-3}}, std::nullopt},
      {{E::ElementBlur{INFINITY}}, std::nullopt},
      {{E::ElementBlur{NAN}}, std::nullopt},
      {{E::LayerBlur{}}, 2.0},
      {{E::ElementBlur{0}, E::ElementBlur{6}, E::ElementBlur{10}}, 3.0},
      {{E::LayerBlur{.radius = 8, .params = {.off = true}}, E::ElementBlur{2}}, 1.0},
  };
  for (const Case& c : cases) {
    Log log;
    const std::optional<LookFx> fx = look_fx(c.effects, log);
    // No case holds a shadow or glow, so a record may exist only when there is a blur.
    EXPECT_EQ(fx.has_value(), c.blur.has_value());
    if (fx) {
      EXPECT_EQ(fx->blur, c.blur);
    }
  }
  Log log;
  look_fx(std::vector<doc::Effect>{E::LayerBlur{.radius = 4, .params = {.opacity = doc::Bound<double>{0.5}}}}, log);
  EXPECT_EQ(entries(log), std::vector<std::string>{"eblur(...) o()/blend() not rendered yet: plain blur drawn"});
}

doc::EffectParams random_params(std::mt19937_64& rng) {
  // The range reaches below zero so that blur and spread also get negative values.
  std::uniform_real_distribution<double> u(-20, 40);
  // `coin` is 0 to 4, so a bare `if (coin(rng))` sets a field four times in five, and the rest
  // stay unset to exercise the defaults.
  std::uniform_int_distribution<int> coin(0, 4), byte(0, 255), blend(0, 15);
  doc::EffectParams p;
  if (coin(rng)) p.color = doc::ColorSpec::Hex{{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)),
                                                static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng))}};
  else if (coin(rng) < 2) p.color = doc::ColorSpec::Token{"t", doc::Color{1, 2, 3, 200}};
  // A finite opacity runs from -20 / 20 = -1 to 40 / 20 = 2, so both ends of the clamp are hit.
  if (coin(rng)) p.opacity = doc::Bound<double>{coin(rng) ? u(rng) / 20 : NAN};
  if (coin(rng)) p.x = u(rng);
  if (coin(rng)) p.y = coin(rng) ? u(rng) : INFINITY;
  if (coin(rng)) p.blur = u(rng);
  if (coin(rng)) p.spread = u(rng);
  if (coin(rng) < 2) p.blend = static_cast<doc::BlendMode>(blend(rng));
  p.off = coin(rng) == 0;
  return p;
}

TEST(Effects, AgreeWithTheCpuRenderer) {
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> kind(0, 3), n(0, 5);
  int compared = 0;
  for (int i = 0; i < 300; ++i) {
    std::vector<doc::Effect> effects;
    const int count = n(rng);
    for (int k = 0; k < count; ++k) {
      const doc::EffectParams p = random_params(rng);
      switch (kind(rng)) {
        case 0: effects.push_back(E::Shadow{p}); break;
        case 1: effects.push_back(E::OuterGlow{p}); break;
        // An element blur must have a radius, so an unset one becomes -1, which draws no blur.
        case 2: effects.push_back(E::ElementBlur{p.blur.value_or(-1)}); break;
        default: effects.push_back(E::LayerBlur{.radius = p.blur, .params = p}); break;
      }
    }
    Log log;
    const std::optional<LookFx> fx = look_fx(effects, log);
    // The CPU renderer draws the effects that are switched on.
    std::vector<doc::Effect> on;
    for (const doc::Effect& e : effects) {
      const doc::EffectParams* p = nullptr;
      if (const auto* s = e.get_if<E::Shadow>()) p = &s->params;
      if (const auto* g = e.get_if<E::OuterGlow>()) p = &g->params;
      if (const auto* l = e.get_if<E::LayerBlur>()) p = &l->params;
      // An element blur has no parameters and leaves `p` null, so it is always kept.
      if (!p || !p->off) on.push_back(e);
    }
    // The identity transform keeps the CPU sigma in world units, comparable without scaling.
    const std::optional<double> cpu_blur = soft::layer_blur_sigma(on, soft::Affine{});
    EXPECT_EQ(fx ? fx->blur : std::nullopt, cpu_blur) << i;
    size_t at = 0;
    for (const doc::Effect& e : on) {
      const auto* s = e.get_if<E::Shadow>();
      const auto* g = e.get_if<E::OuterGlow>();
      if (!s && !g) continue;
      ASSERT_TRUE(fx && at < fx->outer.size());
      const Outer& o = fx->outer[at++];
      soft::Warnings w;
      const std::optional<soft::EffectLook> look =
          soft::EffectLook::of(w, s ? s->params : g->params, g != nullptr, soft::Affine{}, 1.0);
      EXPECT_EQ(o.glow, g != nullptr);
      // The CPU renderer gives no look here, while the engine still keeps a record. `at` has
      // already moved past it, so the two lists stay in step.
      if (!look) {
        EXPECT_LE(o.color[3], 0.0f);
        continue;
      }
      EXPECT_EQ(o.color[0], static_cast<float>(look->color.r / 255.0));
      EXPECT_EQ(o.color[1], static_cast<float>(look->color.g / 255.0));
      EXPECT_EQ(o.color[2], static_cast<float>(look->color.b / 255.0));
      // Alpha is a product, so a few units of float rounding are allowed; the other fields must
      // match exactly.
      EXPECT_FLOAT_EQ(o.color[3], static_cast<float>(look->alpha));
      EXPECT_EQ(o.offset[0], look->dx);
      EXPECT_EQ(o.offset[1], look->dy);
      EXPECT_EQ(o.sigma, look->sigma);
      EXPECT_EQ(o.spread, look->spread);
      EXPECT_EQ(soft::sk_blend(static_cast<doc::BlendMode>(o.blend)), look->blend);
      ++compared;
    }
    if (fx) {
      EXPECT_EQ(at, fx->outer.size());
    }
  }
  // Without this floor the test could pass while nearly every effect was skipped as invisible.
  EXPECT_GT(compared, 150);
}

TEST(Effects, Family) {
  const std::array<double, 4> c{0.25, 0.5, 0.75, 1};
  const uint64_t f = family(7, c, 1, 2, 3, 4, 5);
  // 0.25 + 4e-10 scales to 250000000.4 and rounds back to 250000000, whereas the 6e-10 below gives
  // 250000001 and so another family.
  EXPECT_EQ(f, family(7, {0.25 + 4e-10, 0.5 - 4e-10, 0.75 + 4.9e-10, 1 - 4e-10}, 1, 2, 3, 4, 5));
  EXPECT_NE(f, family(7, {0.25 + 6e-10, 0.5, 0.75, 1}, 1, 2, 3, 4, 5));
  // The two zeros compare equal as doubles but differ in the sign bit, and the hash takes bit
  // patterns.
  EXPECT_NE(family(7, c, 1, 0.0, 3, 4, 5), family(7, c, 1, -0.0, 3, 4, 5));
  EXPECT_NE(f, family(8, c, 1, 2, 3, 4, 5));
  EXPECT_NE(f, family(7, c, 2, 2, 3, 4, 5));
  EXPECT_NE(f, family(7, c, 1, 2, 3, 4, 6));
  // A plain transcription: FNV-1a over the 73 bytes.
  uint64_t h = 0xcbf29ce484222325ULL;
  // Feeds the low `n` bytes of `v`, lowest first. The total is 8 for the seed, 32 for the colour,
  // 1 for the kind and 32 for the doubles.
  const auto eat = [&h](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ULL;
  };
  eat(7, 8);
  for (int64_t v : {int64_t{250000000}, int64_t{500000000}, int64_t{750000000}, int64_t{1000000000}})
    eat(static_cast<uint64_t>(v), 8);
  eat(1, 1);
  for (double v : {2.0, 3.0, 4.0, 5.0}) eat(std::bit_cast<uint64_t>(v), 8);
  EXPECT_EQ(f, h);
}

}  // namespace
}  // namespace pelm::engine
