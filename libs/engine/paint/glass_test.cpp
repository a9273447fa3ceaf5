/*
 * Checks glass paints from argument text to GPU record. The parsing tests compare both the values
 * and the exact log lines, so a changed warning text fails them as surely as a changed number. The
 * reach tests compare Glass::reach with a second copy of the formula written in long double, and
 * the last two tests pin down the packed tint word and the instance record field by field. A
 * formula or constant changed in the code under test must be matched in the references here.
 */
#include "engine/paint/glass.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/paint/half.h"
#include "engine/testing/paints.h"

namespace pelm::engine {
namespace {

using testing::entries;
using testing::raw_args;

// The vector is a named local so that it outlives the parse call that reads it.
Glass parse(std::initializer_list<const char*> args, Log& log) {
  const std::vector<doc::RawArg> a = raw_args(args);
  return Glass::parse(a, log);
}

TEST(Glass, Arguments) {
  struct Case {
    const char* arg;
    const char* warning;  // "" for none
  };
  const Case cases[] = {
      {"bevel(200)", "glass bevel(200) out of range 0..120: clamped"},
      {"Bevel(10)", "glass parameter Bevel(...) is not known: ignored"},
      {"angle(north)", "glass angle(north) is not an angle: default used"},
      {"angle( 2 grad )", "glass angle(2 grad) is not an angle: default used"},
      {"foo", "glass argument \"foo\" is not known: ignored"},
      {"tint($brand)", "unresolved glass tint token: clear"},
      {"tint(nonsense)", "glass tint(...) that does not parse: clear"},
      {"thickness( abc )", "glass thickness(abc) is not a number: default used"},
      {"sat(-1)", "glass sat(-1) out of range 0..2: clamped"},
      {"ior(0.5)", "glass ior(0.5) out of range 1..3: clamped"},
      {"  ", ""},
      {"frost(1e3)", "glass frost(1e3) out of range 0..256: clamped"},
  };
  for (const Case& c : cases) {
    // A fresh log for each case lets the comparison below demand exactly one entry, or none.
    Log log;
    parse({c.arg}, log);
    // The dereference looks at the first character, so an empty string stands for an empty list
    // and not for one blank entry.
    const std::vector<std::string> want = *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{};
    EXPECT_EQ(entries(log), want) << c.arg;
  }
}

TEST(Glass, Values) {
  Log log;
  EXPECT_EQ(parse({}, log), Glass{});
  EXPECT_EQ(parse({"bevel(200)"}, log).bevel, 120);
  // Names are case-sensitive: Bevel is ignored and the default of 60 stays.
  EXPECT_EQ(parse({"Bevel(10)"}, log).bevel, 60);
  // A bare number is read as degrees, and so is one with deg; only the rad suffix keeps the value
  // as it is.
  EXPECT_DOUBLE_EQ(parse({"angle(90)"}, log).angle, std::numbers::pi / 2);
  EXPECT_EQ(parse({"angle(1.5rad)"}, log).angle, 1.5);
  EXPECT_DOUBLE_EQ(parse({"angle( 45deg )"}, log).angle, std::numbers::pi / 4);
  EXPECT_DOUBLE_EQ(parse({"angle(north)"}, log).angle, 3 * std::numbers::pi / 4);
  EXPECT_EQ(parse({"angle(1e5)"}, log).angle, 1e5 * std::numbers::pi / 180);  // not clamped
  EXPECT_EQ(parse({"#FF000080"}, log).tint, (std::array<float, 4>{1, 0, 0, static_cast<float>(128 / 255.0)}));
  // A later tint replaces an earlier one. An unresolved token replaces it with clear, while text
  // that does not parse, on the next line, leaves the green in place.
  EXPECT_EQ(parse({"tint(#00FF00)", "tint($brand)"}, log).tint, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(parse({"tint(#00FF00)", "tint(nonsense)"}, log).tint, (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(parse({"solid(#0000FF,o(0.5))"}, log).tint, (std::array<float, 4>{0, 0, 1, 0.5f}));
  // Both magnification spellings write one field and the later wins, so 0.5 gives way to 1.5; blur
  // sets frost and gathering sets gather.
  EXPECT_EQ(parse({"mag(0.5)", "magnification(1.5)", "blur(3)", "gathering(0.25)"}, log),
            (Glass{.frost = 3, .gather = 0.25, .magnification = 1.5}));
}

TEST(Glass, TokenTintWithFallback) {
  Log log;
  const Glass g = parse({"tok(brand,#FF0000)"}, log);
  EXPECT_EQ(g.tint, (std::array<float, 4>{1, 0, 0, 1}));
  // A token with a fallback colour counts as resolved, so nothing is logged.
  EXPECT_TRUE(log.entries().empty());
}

// The reach written again in long double.
long double reach_ld(const Glass& g, long double s) {
  using L = long double;
  // Smoothstep: 0 at or below e0, 1 at or above e1, with a level slope at both ends.
  const auto ss = [](L e0, L e1, L x) {
    const L q = std::clamp((x - e0) / (e1 - e0), L{0}, L{1});
    return q * q * (3 - 2 * q);
  };
  const L base = 4 * L(g.frost) + 2;
  if (!std::isfinite(s) || s <= 0 || g.bevel <= 0) return base;
  // An element smaller than the bevel shrinks bevel and thickness by one factor: s = 30 with bevel
  // 60 gives k = 0.5, so thickness 64 becomes 32.
  const L k = std::min(s / L(g.bevel), L{1});
  const L b = g.bevel * k, te = g.thickness * k;
  if (b <= 0 || te <= 0) return base;
  const L p = std::pow(std::max(L(g.chroma), L{0}), L{1.25});
  const L disp[3] = {-0.15L, -0.03L, 0.045L};
  L m = 0;
  for (int i = 0; i <= 192; ++i) {
    // Squaring the step crowds the samples towards d = 0, where the profile is steepest: the
    // middle step, 96, lands at b / 4 and not b / 2.
    const L d = b * (L(i) / 192) * (L(i) / 192);
    const L t = std::min(d / b, L{1});
    const L H = 1 - std::pow(1 - t, L(GLASS_N));
    // The derivative of te × H with respect to d, so it must change together with the line above.
    const L slope = (te / b) * L(GLASS_N) * std::pow(1 - t, L(GLASS_N) - 1);
    const L fade = ss(0, L(GLASS_FADE), d);
    const L w = 1 - ss(L(GLASS_TA), L(GLASS_TB), t);
    const L pull = L(GLASS_PULL) * b * (1 - ss(L(GLASS_PULL_T0), L(GLASS_PULL_T1), t));
    for (L dc : disp) {
      // Held at 1 so that the negative dispersion offsets cannot push the index below it and feed
      // a negative base to pow.
      const L ior_c = std::max(L(g.ior) + dc * p, L{1});
      const L strength = L(GLASS_CD) * std::pow(std::max(ior_c - 1, L{0}), L(GLASS_Q));
      const L x = strength * slope;
      // Close to x when x is small, and levels off at GLASS_XS when x is large.
      const L bend = x / std::sqrt(1 + (x / L(GLASS_XS)) * (x / L(GLASS_XS)));
      L sc = d + L(g.magnification) * te * (L(GLASS_K0) + L(GLASS_K1) * H) * bend * fade;
      sc = sc * (1 - 2 * L(g.gather) * L(GLASS_FOLD) * w) - L(g.gather) * pull;
      m = std::max(m, std::fabs(sc - d));
    }
    const L rise = 1 - std::exp(-d / (L(GLASS_RC) * te));
    const L sat = slope / std::pow(1 + std::pow(slope / L(GLASS_RS), L(GLASS_RP)), 1 / L(GLASS_RP));
    m = std::max(m, std::fabs(L(GLASS_RA) * te * rise * sat));
  }
  return L{1.05} * m + 2 + base;
}

TEST(Glass, ReachAgreesWithALongDoubleTranscription) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 300; ++i) {
    Glass g;
    g.frost = 256 * u(rng);
    g.thickness = 64 * u(rng);
    g.bevel = 120 * u(rng);
    g.ior = 1 + 2 * u(rng);
    g.chroma = 3 * u(rng);
    g.gather = u(rng);
    g.magnification = 2 * u(rng);
    // Sizes run from 0.1 to 1000 on a logarithmic scale, so elements both smaller and larger than
    // the bevel turn up.
    const double s = std::pow(10.0, 4 * u(rng) - 1);
    const long double want = reach_ld(g, s);
    EXPECT_NEAR(g.reach(s), static_cast<double>(want), 1e-9 * static_cast<double>(want)) << i;
  }
}

TEST(Glass, ReachExamples) {
  Log log;
  const Glass def;
  EXPECT_NEAR(def.reach(100), static_cast<double>(reach_ld(def, 100)), 1e-9 * def.reach(100));
  EXPECT_GT(def.reach(100), 2);
  const Glass frosted = parse({"frost(10)"}, log);
  // Frost adds four times its value and nothing else: 4 × 10 = 40.
  EXPECT_NEAR(frosted.reach(100) - def.reach(100), 40, 1e-9);
  EXPECT_EQ(parse({"frost(10)", "bevel(0)"}, log).reach(100), 42);
  EXPECT_EQ(parse({"thickness(0)"}, log).reach(100), 2);
  for (double s : {0.0, -5.0, double(NAN), double(INFINITY)}) EXPECT_EQ(def.reach(s), 2) << s;
  // A small element: b = s and te = thickness × s / bevel.
  EXPECT_EQ(effective_rim(def, 30), (std::array<double, 2>{30, 32}));
  EXPECT_EQ(effective_rim(def, 100), (std::array<double, 2>{60, 64}));
}

// sRGB to linear in f32, then a byte.
uint32_t tint_reference(float c) {
  // The arithmetic stays in float and widens only at the end; doing it in double could round some
  // bytes differently.
  const double lin = c <= 0.04045f ? double(c / 12.92f) : double(std::pow((c + 0.055f) / 1.055f, 2.4f));
  return static_cast<uint32_t>(std::floor(std::clamp(lin, 0.0, 1.0) * 255.0 + 0.5));
}

TEST(Glass, TintPackingForEveryByte) {
  for (uint32_t i = 0; i < 256; ++i) {
    const float c = static_cast<float>(i / 255.0);
    const uint32_t packed = pack_tint({c, c, c, c});
    const uint32_t lin = tint_reference(c);
    // Colour channels are converted to linear, but alpha keeps its own byte i.
    EXPECT_EQ(packed, lin | lin << 8 | lin << 16 | i << 24) << i;
  }
  // NaN and -1 pack as 0, 2 packs as 255, and alpha 0.5 rounds up from 127.5 to 128, which is 0x80
  // in the top byte.
  EXPECT_EQ(pack_tint({NAN, -1, 2, 0.5f}), 0x80FF0000u);
}

TEST(Glass, WriteInstance) {
  Log log;
  Glass g = parse({"frost(2)", "glow(0.5)", "edge(1)", "#FF000080", "angle(90)"}, log);
  InstancePaint rec;
  write_instance(rec, g, 5, 30, 32);
  EXPECT_EQ(rec.inner, (std::array<float, 4>{30, 32, 1, 1}));
  EXPECT_EQ(rec.inner_radii, (std::array<float, 4>{3, 0.8f, 1.05f, 11}));
  EXPECT_EQ(rec.paint[0], PAINT_GLASS);
  EXPECT_EQ(rec.paint[1], 0x800000FFu);
  // One word holds two half floats: the low 16 bits come from glow, the high 16 from edge.
  EXPECT_EQ(rec.paint[2] & 0xFFFF, to_half(static_cast<float>(0.352 * std::pow(0.5, 0.87))));
  EXPECT_EQ(rec.paint[2] >> 16, to_half(0.186f));
  EXPECT_EQ(rec.paint[3], std::bit_cast<uint32_t>(static_cast<float>(std::numbers::pi / 2)));
  g.thickness = 0;
  g.frost = 0;
  // The same record is written again, so values left from the first call would show up here.
  write_instance(rec, g, 0, 0, 0);
  EXPECT_EQ(rec.inner_radii[2], 1.0f);
  EXPECT_EQ(rec.inner_radii[3], 0.0f);
}

}  // namespace
}  // namespace pelm::engine
