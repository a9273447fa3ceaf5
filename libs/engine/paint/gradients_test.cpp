/*
 * Tests the route from a document paint to GPU words, with the CPU renderer as the reference for
 * colour tables and geometry. Seeded random stops and paints go through both renderers: tables
 * must match byte for byte, and gradient positions to about 1e-12. The other tests use small cases
 * worked by hand for stop handling, warnings, keys, table sharing, record layout and the word
 * limit. Many of them compare the whole log, so an added, missing or reworded warning fails them.
 */
#include "engine/paint/gradients.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "doc/model/paint.h"
#include "engine/paint/shaders.h"
#include "render_soft/paint/fill.h"
#include "engine/testing/paints.h"

namespace pelm::engine {
namespace {

using testing::entries;
using testing::hex_stop;
using testing::shader;
using P = doc::Paint;

// Null stands both for a paint that is not drawn and for a fill of another type, such as a solid.
// The returned shared pointer is a copy, so the gradient outlives the local FillOf.
std::shared_ptr<const Gradient> gradient_of(const doc::Paint& p, double w, double h, Log& log) {
  FillOf f = fill_of(p, log, w, h);
  if (f.status != FillStatus::Drawn) return nullptr;
  const auto* g = std::get_if<Fill::Gradient>(&f.fill->v);
  return g ? g->gradient : nullptr;
}

// The CPU renderer's table of the same stops at the same opacity, through its own stop reading.
soft::GradientLut cpu_table(const std::vector<doc::Stop>& stops, double opacity) {
  soft::Warnings w;
  std::vector<soft::StopIn> in;
  for (const doc::Stop& s : stops) {
    // A missing opacity, or one that does not resolve, counts as fully opaque.
    double op = s.opacity ? soft::resolve_number(w, *s.opacity).value_or(1.0) : 1.0;
    // NaN is replaced before the clamp because std::clamp would let it through.
    op = std::isnan(op) ? 1.0 : std::clamp(op, 0.0, 1.0);
    in.push_back({s.pos, soft::resolve_color(w, s.color), op});
  }
  return soft::gradient_lut(soft::normalize_stops(in), opacity);
}

std::vector<doc::Stop> random_stops(std::mt19937_64& rng) {
  // kind serves as a ten-sided die for several independent choices below, so each extra draw
  // shifts every later random case.
  std::uniform_int_distribution<int> n(1, 8), byte(0, 255), kind(0, 9);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<doc::Stop> out;
  const int count = n(rng);
  // About seven lists in ten carry positions; the rest leave them all to be filled in by
  // normalisation.
  const bool positions = kind(rng) > 2;
  double pos = u(rng);
  for (int i = 0; i < count; ++i) {
    const doc::Color c{static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(byte(rng)),
                       static_cast<uint8_t>(byte(rng)), static_cast<uint8_t>(kind(rng) < 5 ? 255 : byte(rng))};
    doc::Stop s = kind(rng) == 0 ? testing::token_stop("t" + std::to_string(i)) : hex_stop(c);
    // Opacities run from -0.2 to 1.3, which exercises both ends of the clamp, and now and then one
    // is NaN.
    if (kind(rng) < 3) s.opacity = doc::Bound<double>{kind(rng) == 0 ? NAN : 1.5 * u(rng) - 0.2};
    if (positions) {
      const int k = kind(rng);
      // k < 3 keeps the position (a hard stop); 3, 4 may descend; 5 … 8 rise.
      if (k >= 3 && k < 5) pos = u(rng);
      else if (k >= 5 && k < 9) pos = std::min(1.2, pos + 0.3 * u(rng));
      // A 9 leaves the position out of this stop only; pos lives on as the starting point for the
      // next one. Rising positions may reach 1.2, beyond the valid range.
      s.pos = k == 9 ? std::optional<double>{} : pos;
    }
    out.push_back(s);
  }
  return out;
}

TEST(Gradients, TablesAreTheCpuRenderersByteForByte) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 400; ++i) {
    const std::vector<doc::Stop> stops = random_stops(rng);
    // Multiples of five use full opacity and other multiples of seven use zero; 35 is both and
    // takes 1.0. The rest range up to 1.2, so values above 1 are compared too.
    const double opacity = i % 5 == 0 ? 1.0 : i % 7 == 0 ? 0.0 : 1.2 * u(rng);
    Log log;
    const std::vector<uint32_t> words = lut(normalize_stops(stops, log), opacity);
    const soft::GradientLut cpu = cpu_table(stops, opacity);
    // An assertion and not an expectation, because the loop indexes the vector up to LUT_WORDS.
    ASSERT_EQ(words.size(), LUT_WORDS);
    for (size_t k = 0; k < LUT_WORDS; ++k) {
      const uint32_t want = uint32_t{cpu[k][0]} | uint32_t{cpu[k][1]} << 8 | uint32_t{cpu[k][2]} << 16 |
                            uint32_t{cpu[k][3]} << 24;
      ASSERT_EQ(words[k], want) << "case " << i << " entry " << k;
    }
  }
}

doc::Paint random_paint(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  std::uniform_int_distribution<int> kind(0, 3), coin(0, 3);
  // Present three times in four, from -10 to 110, so centres can fall outside the box and radii
  // can be negative.
  const auto pct = [&]() { return coin(rng) ? std::optional<double>{120 * u(rng) - 10} : std::nullopt; };
  // Present one time in four, with each coordinate between -1 and 1.
  const auto pos = [&]() {
    return coin(rng) == 0 ? std::optional<doc::GradientPos>{{2 * u(rng) - 1, 2 * u(rng) - 1, 2 * u(rng) - 1, 2 * u(rng) - 1}}
                          : std::nullopt;
  };
  const std::vector<doc::Stop> stops{hex_stop({255, 0, 0}), hex_stop({0, 0, 255})};
  switch (kind(rng)) {
    // The sampled paints avoid linear and angular placement, which the engine only warns about;
    // radial and diamond position lists are honoured.
    case 0: return P::Linear{.angle = 720 * u(rng) - 360, .stops = stops};
    case 1: return P::Radial{.cx = pct(), .cy = pct(), .r = pct(), .stops = stops, .rx = pct(), .ry = pct(), .pos = pos()};
    case 2: return P::Angular{.stops = stops};
    default: return P::Diamond{.cx = pct(), .cy = pct(), .ex = pct(), .ey = pct(), .stops = stops, .pos = pos()};
  }
}

TEST(Gradients, GeometryGivesTheCpuRenderersT) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  int compared = 0;
  for (int i = 0; i < 400; ++i) {
    const doc::Paint p = random_paint(rng);
    // Width is 0 at every ninth case and height at every eleventh. Case 0 has both, so flat and
    // empty boxes are covered.
    const double w = i % 9 == 0 ? 0 : 400 * u(rng), h = i % 11 == 0 ? 0 : 400 * u(rng);
    Log log;
    const std::shared_ptr<const Gradient> g = gradient_of(p, w, h, log);
    const std::optional<soft::GradientMap> map = soft::gradient_map(p, w, h);
    // The two stops are opaque and always present, so a missing gradient can only mean that the
    // CPU renderer has no map either.
    ASSERT_EQ(g != nullptr, map.has_value()) << i;
    if (!g) continue;
    for (int k = 0; k < 20; ++k) {
      // Points reach a fifth of the box beyond each edge, where t may leave 0..1; t_at does not
      // clamp it.
      const double x = (1.4 * u(rng) - 0.2) * w, y = (1.4 * u(rng) - 0.2) * h;
      const double want = map->t_at(x, y), got = g->t_at(x, y);
      // The tolerance is absolute up to 1 and relative above it, since tiny radii can make t very
      // large.
      ASSERT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << i << " at " << x << "," << y;
      ++compared;
    }
  }
  // Guards against a test that passes by skipping: of at most 400 × 20 = 8000 points, more than
  // 7000 means at least 351 paints were really compared.
  EXPECT_GT(compared, 7000);
}

TEST(Gradients, Examples) {
  Log log;
  const std::vector<doc::Stop> two{hex_stop({0, 0, 0}), hex_stop({255, 255, 255})};
  // Linear at 45° in a 100 × 50 box: half = (100 + 50) · 0.7071 / 2.
  const auto lin = gradient_of(P::Linear{.angle = 45, .stops = two}, 100, 50, log);
  const double half = 150 * std::sqrt(0.5) / 2;
  // half is about 53.03 and its x part 37.5, so the line starts at 50 - 37.5 = 12.5 and, on the
  // next line, spans 75.
  EXPECT_NEAR(lin->geometry[1], 50 - std::sqrt(0.5) * half, 1e-9);
  EXPECT_NEAR(lin->geometry[3], 2 * std::sqrt(0.5) * half, 1e-9);
  // A 0 × 0 box: the linear map is degenerate (last colour everywhere); radial and diamond keep
  // radii of 1e-6.
  EXPECT_EQ(gradient_of(P::Linear{.angle = 45, .stops = two}, 0, 0, log)->geometry[0], 0);
  EXPECT_EQ(gradient_of(P::Linear{.angle = 45, .stops = two}, 0, 0, log)->t_at(5, 5), 1);
  EXPECT_NE(gradient_of(P::Radial{.stops = two}, 0, 0, log), nullptr);
  EXPECT_EQ(gradient_of(P::Diamond{.stops = two}, 0, 0, log)->geometry[2], 1e-6);
  // Radial with only r: an ellipse in a non-square box.
  const auto rad = gradient_of(P::Radial{.r = 30, .stops = two}, 200, 100, log);
  // The radius is a percentage of each side: 30% of 200 is 60 and 30% of 100 is 30. Geometry holds
  // the inverses.
  EXPECT_DOUBLE_EQ(1 / rad->geometry[0], 60);
  EXPECT_DOUBLE_EQ(1 / rad->geometry[3], 30);
  // The sign bit is read directly because -0.0 == 0.0 would let a positive zero pass.
  EXPECT_TRUE(std::signbit(rad->geometry[1]) && std::signbit(rad->geometry[2]));
  // A position list overrides cx, cy and the radii.
  const auto a = gradient_of(P::Radial{.cx = 10, .cy = 10, .r = 5, .stops = two, .pos = doc::GradientPos{0, 0, 1, 0}}, 100, 100, log);
  const auto b = gradient_of(P::Radial{.stops = two, .pos = doc::GradientPos{0, 0, 1, 0}}, 100, 100, log);
  EXPECT_EQ(a->geometry, b->geometry);
  EXPECT_TRUE(log.entries().empty());
  // Stops without positions; descending positions; a single stop.
  const auto three = normalize_stops(std::vector<doc::Stop>{hex_stop({1, 1, 1}), hex_stop({2, 2, 2}), hex_stop({3, 3, 3})}, log);
  // The gap between the ends, which fall at 0 and 1, is divided evenly.
  EXPECT_EQ(three[1].pos, 0.5);
  EXPECT_EQ(three[2].pos, 1);
  const auto desc = normalize_stops(std::vector<doc::Stop>{hex_stop({255, 0, 0}, {}, 0.8), hex_stop({0, 0, 255}, {}, 0.2)}, log);
  // A position below the one before it is raised to it, so 0.2 becomes 0.8 and the two stops form
  // a hard edge.
  EXPECT_EQ(desc[1].pos, 0.8);
  const std::vector<uint32_t> jump = lut(desc, 1);
  EXPECT_EQ(jump[817], 0xFF0000FFu);  // t = 817/1023 < 0.8
  // 819/1023 is about 0.8006, just past the edge, so the entry is already blue with no blend
  // between.
  EXPECT_EQ(jump[819], 0xFFFF0000u);
  const auto one = lut(normalize_stops(std::vector<doc::Stop>{hex_stop({10, 20, 30})}, log), 1);
  // One stop fills the whole table: 10, 20 and 30 are 0x0A, 0x14 and 0x1E, with red in the lowest
  // byte.
  EXPECT_TRUE(std::ranges::all_of(one, [](uint32_t v) { return v == 0xFF1E140Au; }));
  // Opacity 0.5 on alpha 128: a ≈ 0.251, premultiplied.
  const auto tr = normalize_stops(std::vector<doc::Stop>{hex_stop({255, 255, 255, 128}, 0.5)}, log);
  EXPECT_NEAR(tr[0].a, 0.251, 1e-3);
  // 0.251 × 255 is 64, or 0x40. The colour is white, so after premultiplying all three channels
  // equal alpha.
  EXPECT_EQ(lut(tr, 1)[0], 0x40404040u);
}

TEST(Gradients, FillOf) {
  Log log;
  EXPECT_EQ(fill_of(P::Solid{.color = doc::ColorSpec::Hex{{1, 2, 3, 0}}}, log, 10, 10).status, FillStatus::Nothing);
  EXPECT_EQ(fill_of(P::Solid{.color = doc::ColorSpec::Hex{{1, 2, 3}}, .opacity = doc::Bound<double>{0}}, log, 10, 10).status,
            FillStatus::Nothing);
  const FillOf magenta = fill_of(P::Solid{.color = doc::ColorSpec::Token{"brand", {}}, .opacity = doc::Bound<double>{0.5}}, log, 1, 1);
  // The token has no fallback, so it draws magenta and still keeps the paint's own opacity of 0.5.
  EXPECT_EQ(std::get<Fill::Solid>(magenta.fill->v).color, (std::array<float, 4>{1, 0, 1, 0.5f}));
  EXPECT_EQ(fill_of(P::Linear{.angle = 0}, log, 10, 10).status, FillStatus::Nothing);  // no stops
  EXPECT_EQ(fill_of(P::Image{}, log, 10, 10).status, FillStatus::NotAFill);
  // A shader head that is not a fill is NotAFill, whereas the metal fill below is recognised but
  // has only clear colours and so gives Nothing.
  EXPECT_EQ(fill_of(P::Shader{shader("halftone")}, log, 10, 10).status, FillStatus::NotAFill);
  const std::vector<doc::Stop> clear{hex_stop({1, 2, 3, 0}), hex_stop({1, 2, 3, 0})};
  EXPECT_EQ(fill_of(P::Shader{shader("metal", {}, clear)}, log, 10, 10).status, FillStatus::Nothing);
  // The log is shared by every call above, so this also shows that no other paint here warned.
  EXPECT_EQ(entries(log), std::vector<std::string>{"unresolved color token $brand: drawn magenta"});
}

TEST(Gradients, PlacementWarnings) {
  const std::vector<doc::Stop> two{hex_stop({0, 0, 0}), hex_stop({255, 255, 255})};
  const doc::GradientPos pos{0, 0, 1, 1};
  struct Case {
    doc::Paint paint;
    std::vector<std::string> want;
  };
  // Order counts within a case: a linear paint with both features logs the shear first. Angular
  // placement has a single sentence for either feature.
  const Case cases[] = {
      {P::Linear{.shear = doc::Shear{1, 0}, .stops = two, .pos = pos},
       {"linear gradient w(...) shear is ignored",
        "positional linear(x0,y0,x1,y1,...) not rendered yet: drawn at its angle"}},
      {P::Radial{.stops = two, .shear = doc::Shear{1, 0}}, {"radial gradient w(...) shear is ignored"}},
      {P::Angular{.stops = two, .pos = pos}, {"angular gradient placement not rendered yet: drawn centered"}},
      {P::Angular{.stops = two, .shear = doc::Shear{1, 0}}, {"angular gradient placement not rendered yet: drawn centered"}},
      {P::Diamond{.stops = two, .shear = doc::Shear{1, 0}}, {"diamond gradient w(...) shear is ignored"}},
  };
  for (const Case& c : cases) {
    Log log;
    // Ignored placement never stops the fill from being drawn.
    EXPECT_EQ(fill_of(c.paint, log, 10, 10).status, FillStatus::Drawn);
    EXPECT_EQ(entries(log), c.want);
  }
}

TEST(Gradients, PaintWarnsByKind) {
  struct Case {
    doc::Paint paint;
    const char* want;
  };
  // Pixelate is a filter and gets its own sentence; wobble is a head that is neither a fill nor a
  // filter, so it falls to the general shader text.
  const Case cases[] = {
      {P::Glass{}, "glass in per-side strokes is not drawn: skipped"},
      {P::Shader{shader("Pixelate")}, "image filters in per-side strokes are not drawn: skipped"},
      {P::Image{}, "image stroke paints are not rendered yet: skipped"},
      {P::BackgroundBlur{}, "background blur paints are not rendered yet: skipped"},
      {P::InnerShadow{}, "inner shadow / inner glow paints are not rendered yet: skipped"},
      {P::InnerGlow{}, "inner shadow / inner glow paints are not rendered yet: skipped"},
      {P::Motion{}, "motion paints are not rendered yet: skipped"},
      {P::Shader{shader("wobble")}, "shader / filter paints are not rendered yet: skipped"},
      {P::Other{.head = "conic"}, "shader / filter paints are not rendered yet: skipped"},
  };
  for (const Case& c : cases) {
    Log log;
    EXPECT_FALSE(paint(c.paint, 10, 10, log));
    EXPECT_EQ(entries(log), std::vector<std::string>{c.want});
  }
  // Nothing to draw is not a missing feature: no warning.
  Log log;
  EXPECT_FALSE(paint(P::Solid{.color = doc::ColorSpec::Hex{{1, 2, 3, 0}}}, 1, 1, log));
  EXPECT_TRUE(log.entries().empty());
}

TEST(Gradients, KeysFollowEveryField) {
  Log log;
  const std::vector<doc::Stop> base{hex_stop({10, 20, 30}, 0.5, 0.1), hex_stop({40, 50, 60}, {}, 0.9)};
  // Dereferences without a check, so each paint passed in must be one that is drawn.
  const auto key = [&](const doc::Paint& p, double w = 100, double h = 50) { return gradient_of(p, w, h, log)->key; };
  const uint64_t k0 = key(P::Linear{.angle = 30, .stops = base});
  EXPECT_EQ(k0, key(P::Linear{.angle = 30, .stops = base}));
  // Each entry differs from the base in one input: angle, width, height or kind. The loop below
  // does the same for one stop field at a time.
  std::vector<uint64_t> changed{key(P::Linear{.angle = 31, .stops = base}), key(P::Linear{.angle = 30, .stops = base}, 101),
                                key(P::Linear{.angle = 30, .stops = base}, 100, 51),
                                key(P::Angular{.stops = base}), key(P::Radial{.stops = base}), key(P::Diamond{.stops = base})};
  for (int field = 0; field < 5; ++field) {
    std::vector<doc::Stop> s = base;
    if (field == 0) s[1].pos = 0.8;
    if (field == 1) s[0].color = doc::ColorSpec::Hex{{11, 20, 30}};
    if (field == 2) s[0].color = doc::ColorSpec::Hex{{10, 21, 30}};
    if (field == 3) s[0].color = doc::ColorSpec::Hex{{10, 20, 31}};
    if (field == 4) s[0].opacity = doc::Bound<double>{0.6};
    changed.push_back(key(P::Linear{.angle = 30, .stops = s}));
  }
  for (uint64_t k : changed) EXPECT_NE(k, k0);
  // Shader fills: keyed by their words.
  const uint64_t s0 = key(P::Shader{shader("metal")});
  EXPECT_EQ(s0, key(P::Shader{shader("metal")}));
  EXPECT_NE(s0, key(P::Shader{shader("metal", {{"tint", "0.5"}})}));
  // The size goes into the key as well, so the same shader in a box one unit taller is another
  // fill.
  EXPECT_NE(s0, key(P::Shader{shader("metal")}, 100, 51));
}

TEST(Gradients, SharesOneTablePerKeyAndOpacity) {
  Log log;
  const std::vector<doc::Stop> two{hex_stop({0, 0, 0}), hex_stop({255, 255, 255})};
  // Two separate objects with equal content: sharing has to come from the key and not from the
  // pointer.
  const auto a = gradient_of(P::Linear{.angle = 90, .stops = two}, 10, 10, log);
  const auto b = gradient_of(P::Linear{.angle = 90, .stops = two}, 10, 10, log);
  Gradients g;
  EXPECT_EQ(g.get(*a, 1.0f, log), 0u);
  EXPECT_EQ(g.get(*b, 1.0f, log), 0u);
  // The same gradient at another opacity needs its own table, because opacity is multiplied into
  // the colour words.
  EXPECT_EQ(g.get(*b, 0.5f, log), 1u);
  EXPECT_EQ(g.words().size(), 2 * LUT_WORDS);
  EXPECT_EQ(g.gpu()[1].info, (std::array<uint32_t, 4>{0, 1024, 0, 0}));
  EXPECT_EQ(g.gpu()[0].p0[0], 0);
  // At 90° in a 10 × 10 box the line runs from (0, 5) with direction (10, 0), so p1 below starts
  // with 1/100.
  EXPECT_EQ(g.gpu()[0].p0[1], 5);
  EXPECT_EQ(g.gpu()[0].p0[2], 10);
  // Near and not equal, because the cosine of a rounded 90° need not be exactly 0.
  EXPECT_NEAR(g.gpu()[0].p0[3], 0, 1e-12);
  EXPECT_EQ(g.gpu()[0].p1, (std::array<float, 4>{0.01f, 0, 0, 0}));
  EXPECT_FALSE(g.animated());
  // A frozen shader fill does not animate the build; a moving one does.
  const auto frozen = gradient_of(P::Shader{shader("steel", {}, {}, {"frozen"})}, 10, 10, log);
  EXPECT_EQ(g.get(*frozen, 1.0f, log), 2u);
  EXPECT_FALSE(g.animated());
  // The shader's words follow the two colour tables, hence the offset 2 × 1024 = 2048.
  EXPECT_EQ(g.gpu()[2].info, (std::array<uint32_t, 4>{SHADER_KIND, 2048, 0, 0}));
  // Word 7 of a shader's block carries the opacity.
  EXPECT_EQ(g.words()[2048 + 7], std::bit_cast<uint32_t>(1.0f));
  const auto moving = gradient_of(P::Shader{shader("steel", {{"speed", "0.5"}})}, 10, 10, log);
  EXPECT_EQ(g.get(*moving, 0.25f, log), 3u);
  EXPECT_TRUE(g.animated());
  // The block's start is read from the record, so the test does not depend on how many words the
  // frozen shader took.
  EXPECT_EQ(g.words()[g.gpu()[3].info[1] + 7], std::bit_cast<uint32_t>(0.25f));
  const size_t before = g.words().size();
  // params appends to the same buffer and returns its old size as the offset.
  EXPECT_EQ(g.params(std::vector<uint32_t>{7, 8}), before);
  EXPECT_EQ(g.words().size(), before + 2);
  EXPECT_TRUE(log.entries().empty());
}

TEST(Gradients, RecordsOfEveryKind) {
  Log log;
  const std::vector<doc::Stop> two{hex_stop({0, 0, 0}), hex_stop({255, 255, 255})};
  const auto rad = gradient_of(P::Radial{.stops = two}, 200, 100, log);
  // The offset 3 is arbitrary and only has to come back in info unchanged.
  const GpuGradient r = gpu_record(*rad, 3);
  EXPECT_EQ(r.info, (std::array<uint32_t, 4>{1, 3, 0, 0}));
  // The default radial reaches the sides of the 200 × 100 box, with radii 100 and 50, so the
  // inverses are 0.01 and 0.02. Float equality ignores the sign of the zeros.
  EXPECT_EQ(r.p0, (std::array<float, 4>{0.01f, -0.0f, -0.0f, 0.02f}));
  // The offsets move the centre to the origin: 0.01 × 100 - 1 = 0 and 0.02 × 50 - 1 = 0.
  EXPECT_EQ(r.p1, (std::array<float, 4>{-1, -1, 0, 0}));
  const GpuGradient an = gpu_record(*gradient_of(P::Angular{.stops = two}, 200, 100, log), 0);
  EXPECT_EQ(an.p0, (std::array<float, 4>{100, 50, 0, 0}));
  const GpuGradient di = gpu_record(*gradient_of(P::Diamond{.stops = two}, 200, 100, log), 0);
  EXPECT_EQ(di.info[0], 3u);
  // The geometry holds radii 100 and 50, and the record holds their inverses.
  EXPECT_EQ(di.p0, (std::array<float, 4>{100, 50, 0.01f, 0.02f}));
}

TEST(Gradients, WordLimit) {
  Log log;
  const std::vector<doc::Stop> two{hex_stop({0, 0, 0}), hex_stop({255, 255, 255})};
  // Room for two full tables and ten words more, so a third table fails while a small block still
  // fits.
  Gradients g(2 * LUT_WORDS + 10);
  for (int i = 0; i < 4; ++i) {
    const auto gr = gradient_of(P::Linear{.angle = static_cast<double>(i), .stops = two}, 10, 10, log);
    // The angle changes in each round, which gives each gradient its own key; equal ones would
    // share a table and never reach the limit.
    EXPECT_EQ(g.get(*gr, 1.0f, log).has_value(), i < 2) << i;
  }
  // Two fills are refused but the warning is logged once per Gradients object.
  EXPECT_EQ(entries(log), std::vector<std::string>{"gradient fills exceed the GPU table limit: some are not drawn"});
  EXPECT_EQ(g.words().size(), 2 * LUT_WORDS);
  EXPECT_FALSE(g.params(std::vector<uint32_t>(11, 0)));
  // Filling the buffer exactly to its limit is allowed, and the refused call with 11 words has
  // used up nothing.
  EXPECT_EQ(g.params(std::vector<uint32_t>(10, 0)), 2 * LUT_WORDS);
}

}  // namespace
}  // namespace pelm::engine
