/*
 * Parses shader paints and checks the result mostly as GPU words, compared bit for bit with lists
 * built by hand. words_of does the parsing for the default layouts and also requires an empty log,
 * while header and join assemble the expected side. Other tests look at the parsed fields
 * directly, to pin down colour counts, alpha sharing, rotation and choices. The log is checked as
 * well, since both a missing warning and an extra one are failures.
 */
#include "engine/paint/shaders.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "engine/testing/paints.h"

namespace pelm::engine {
namespace {

using testing::entries;
using testing::hex_stop;
using testing::floats;
using testing::rgba;
using testing::shader;
using testing::W;

// The header of a shader with default common parameters on a 100 × 50 box, fold 1.
std::vector<uint32_t> header(uint32_t kind, uint32_t colors, uint32_t params, uint32_t shape = 0) {
  // Words 12 and 13 are 1 and 0 because they hold the cosine and sine of a zero rotation. The
  // final two zeros are the header's filler.
  return {kind, colors, params, shape, W(100), W(50), W(1), W(1), W(1), W(1), W(0), W(0), W(1), W(0), 0, 0};
}

std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Returns an empty list when parsing fails, so the caller's comparison fails instead of
// dereferencing nothing. take cuts the list short for callers that want only its start.
std::vector<uint32_t> words_of(const doc::ShaderPaint& p, size_t take = SIZE_MAX) {
  Log log;
  const std::optional<Shader> s = Shader::parse(p, log);
  EXPECT_TRUE(s) << p.head;
  if (!s) return {};
  // The text after << is evaluated only when the expectation fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(log.entries().empty()) << p.head << ": " << log.entries().front();
  std::vector<uint32_t> w = s->gpu_words(100, 50, 1.0f);
  if (w.size() > take) w.resize(take);
  return w;
}

TEST(Shaders, DefaultWordsOfEveryHead) {
  // Metal gives 33 words: 16 header, two colours of 4 and 9 parameters.
  EXPECT_EQ(words_of(shader("metal")),
            join({header(1, 2, 9), rgba(0xAAAAAC), rgba(0xFFFFFF),
                  floats({0.1, 2, 0.3, 0.3, 0.4, 0.1, 70, 1, 1})}));
  EXPECT_EQ(words_of(shader("irid")),
            join({header(2, 3, 4), rgba(0xFFFFFF), rgba(0xFFFFFF), rgba(0xC4B5FD), floats({0.5, 0.5, 0.5, 0.5})}));
  EXPECT_EQ(words_of(shader("steel")),
            join({header(3, 2, 5), rgba(0xB0B0B4), rgba(0xFFFFFF), floats({0.5, 0.5, 0.2, 0.5, 45})}));
  // The last two parameters are choice indices: 1 for "warp" and 2 for "4x4".
  EXPECT_EQ(words_of(shader("dithering")),
            join({header(4, 2, 3), rgba(0x000000), rgba(0x00B3FF), floats({4, 1, 2})}));
  // Metaballs: the default count of 10 writes ten blob records after the two parameters.
  const std::vector<uint32_t> mb = words_of(shader("metaballs"));
  // A paint without stops still gets two colours, hence the 8; the total is 126 words.
  ASSERT_EQ(mb.size(), 16u + 8 + 2 + 10 * BLOB_WORDS);
  // The first 26 words end just before the blob records, which this test checks only by their
  // number.
  EXPECT_EQ(std::vector<uint32_t>(mb.begin(), mb.begin() + 26),
            join({header(0, 2, 2), rgba(0x18181B), rgba(0xF97316), floats({10, 0.3})}));
}

TEST(Shaders, Heads) {
  for (const char* h : {"Metal", "LIQUIDMETAL", "holo", "metaballs", "Dithering"}) EXPECT_TRUE(is_shader(h)) << h;
  // "liquid-metal" has 12 characters and fails on length, while "metals" is short enough and fails
  // on the name.
  for (const char* h : {"liquid-metal", "blur", "", "metals", "halftone"}) EXPECT_FALSE(is_shader(h)) << h;
  Log log;
  EXPECT_EQ(Shader::parse(shader("LiquidMetal"), log)->kind, SHADER_METAL);
  // The unknown parameter must not be reported: parsing stops at the head, before any argument is
  // read.
  EXPECT_FALSE(Shader::parse(shader("liquid-metal", {{"bogus", "1"}}), log));
  EXPECT_TRUE(log.entries().empty());
}

TEST(Shaders, MetalWithShapeMetaballs) {
  const std::vector<uint32_t> w = words_of(shader("metal", {{"shape", "metaballs"}}));
  ASSERT_EQ(w.size(), 16u + 8 + 9 + 11 * BLOB_WORDS);
  EXPECT_EQ(w[3], 1u);
  for (uint32_t j = 0; j < 11; ++j) {
    const std::array<float, BLOB_WORDS> r = blob_record(j);
    // The blob records start at word 33, right after the 16 + 8 + 9 words before them, and follow
    // one another without gaps.
    for (size_t k = 0; k < BLOB_WORDS; ++k) EXPECT_EQ(w[33 + j * BLOB_WORDS + k], std::bit_cast<uint32_t>(r[k]));
  }
  // With shape "none" the length falls back to 33, so the blob words depend on the shape and not
  // on the kind alone.
  EXPECT_EQ(words_of(shader("metal", {{"shape", "none"}})).size(), 33u);
}

TEST(Shaders, BlobRecords) {
  // The rest positions and radii of the first fifteen blobs.
  const double table[15][3] = {
      {0.4993, 0.6506, 0.1217}, {0.6498, 0.2693, 0.1508}, {0.6331, 0.7536, 0.2687}, {0.5252, 0.3598, 0.2696},
      {0.5037, 0.5466, 0.2073}, {0.3069, 0.6998, 0.1335}, {0.2916, 0.3448, 0.1463}, {0.6767, 0.1526, 0.3166},
      {0.1648, 0.5150, 0.2290}, {0.0951, 0.7219, 0.2945}, {0.2551, 0.6461, 0.2388}, {0.6623, 0.4890, 0.2075},
      {0.8341, 0.4066, 0.1446}, {0.6162, 0.8880, 0.3052}, {0.4488, 0.2216, 0.0158}};
  for (uint32_t j = 0; j < 15; ++j) {
    const auto r = blob_record(j);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r[static_cast<size_t>(k)], static_cast<float>(table[j][k])) << j;
  }
  // The mixing hash on fixed inputs.
  EXPECT_EQ(blob_hash(0), 0u);
  EXPECT_EQ(blob_hash(1), 0x688990C0u);
  EXPECT_EQ(blob_hash(0x9E3779B9u), 0x01FCE552u);
  EXPECT_EQ(blob_hash(0xDEADBEEFu), 0xE628C683u);
  // Blob 20, transcribed separately.
  const std::array<float, BLOB_WORDS> r = blob_record(20);
  // Blob 20 lies past the fifteen table entries, so its centre and radius come from the hash too.
  // The values run in record order: centre, radius, two rates, two phases and amplitude.
  const double want[] = {0.5297154998779297, 0.2710165548324585, 0.25925048589706423, 0.4138640224933624,
                         0.49962361454963683, 4.064408306371541, 3.3834399297853133, 0.17039610862731933};
  for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(r[k], want[k], 1e-6) << k;
  // The sines are taken from the double phases, as blob_record does; the tolerance covers the
  // narrowing to float.
  EXPECT_NEAR(r[8], std::sin(want[5]), 1e-6);
  EXPECT_NEAR(r[9], std::sin(want[6]), 1e-6);
}

TEST(Shaders, Colors) {
  Log log;
  // Three stops on metal: two read, the third ignored with a warning.
  const auto metal3 = Shader::parse(
      shader("Metal", {}, {hex_stop({1, 2, 3}), hex_stop({4, 5, 6}), hex_stop({7, 8, 9})}), log);
  // Unwrapping without a check relies on "Metal" matching whatever its case.
  EXPECT_EQ(metal3->colors.size(), 2u);
  EXPECT_EQ(entries(log), std::vector<std::string>{"metal(...) takes 2 colors: the rest are ignored"});
  // Metaballs with one stop: two colours, the second the default; with ten: eight, silently.
  Log log2;
  const auto mb1 = Shader::parse(shader("metaballs", {}, {hex_stop({1, 2, 3})}), log2);
  ASSERT_EQ(mb1->colors.size(), 2u);
  // Only one stop was given, so index 1 falls back to the second metaballs default, 0xF97316.
  EXPECT_EQ(mb1->colors[1], (std::array<float, 4>{static_cast<float>(0xF9 / 255.0), static_cast<float>(0x73 / 255.0),
                                                 static_cast<float>(0x16 / 255.0), 1}));
  const auto mb10 = Shader::parse(shader("metaballs", {}, std::vector<doc::Stop>(10, hex_stop({1, 2, 3}))), log2);
  EXPECT_EQ(mb10->colors.size(), 8u);
  // One log serves both metaballs paints, so this shows that neither the missing second stop nor
  // the two stops past eight cause a warning.
  EXPECT_TRUE(log2.entries().empty());
}

TEST(Shaders, AlphaFollowsTheFirstColourUnlessAv) {
  Log log;
  const std::vector<doc::Stop> stops{hex_stop({255, 0, 0, 128}), hex_stop({0, 255, 0, 255})};
  const float half = static_cast<float>(128 / 255.0);
  const auto shared = Shader::parse(shader("metal", {}, stops), log);
  EXPECT_EQ(shared->colors[0][3], half);
  // The second stop was opaque; it takes about 0.502 from the first because "av" is absent.
  EXPECT_EQ(shared->colors[1][3], half);
  // "AV" shows that the name matches in any case, and "x" that its value need not be a number: the
  // log must still be empty at the end.
  const auto own = Shader::parse(shader("metal", {{"AV", "x"}, {"opacity", "0.5"}}, stops), log);
  EXPECT_EQ(own->colors[0][3], static_cast<float>(half * 0.5));
  // Here the second colour keeps its own alpha of 1, and only the opacity of 0.5 scales it.
  EXPECT_EQ(own->colors[1][3], 0.5f);
  // Metaballs keeps each colour's own alpha.
  const auto mb = Shader::parse(shader("metaballs", {}, stops), log);
  EXPECT_EQ(mb->colors[1][3], 1.0f);
  EXPECT_TRUE(log.entries().empty());
}

TEST(Shaders, CommonParameters) {
  Log log;
  // The flag is matched in any case, and a speed of 0 replaces the default of 1.
  const auto s = Shader::parse(shader("irid", {{"uvrot", "90"}, {"scale", "2"}, {"uvx", "3"}}, {}, {"FROZEN"}), log);
  EXPECT_EQ(s->speed, 0);
  const std::vector<uint32_t> w = s->gpu_words(10, 20, 0.25f);
  EXPECT_EQ(w[6], W(0));
  // Word 7 is the fold passed to gpu_words, not something read from the paint.
  EXPECT_EQ(w[7], W(0.25));
  EXPECT_EQ(w[8], W(2));
  EXPECT_EQ(w[10], W(3));
  // Half of pi is not exact in a double, so its cosine is a tiny non-zero number and needs a
  // tolerance. The sine does round to exactly 1.
  EXPECT_NEAR(std::bit_cast<float>(w[12]), 0, 1e-7);
  EXPECT_EQ(std::bit_cast<float>(w[13]), 1.0f);
  EXPECT_TRUE(log.entries().empty());
}

TEST(Shaders, MetaballsCountTruncates) {
  Log log;
  const auto s = Shader::parse(shader("metaballs", {{"count", "3.7"}}), log);
  // The parameter keeps its fraction; only blob_count truncates it, so the words hold 3.7 next to
  // three blob records, 56 words in total.
  EXPECT_EQ(s->params[0], 3.7f);
  EXPECT_EQ(blob_count(*s), 3u);
  EXPECT_EQ(s->gpu_words(1, 1, 1).size(), 16u + 8 + 2 + 3 * BLOB_WORDS);
}

TEST(Shaders, DitheringChoices) {
  Log log;
  // Index 2 follows the size and the shape. "type" is the second name for "ditherType", and "8x8"
  // is the fourth choice, index 3.
  EXPECT_EQ(Shader::parse(shader("dithering", {{"type", "8x8"}}), log)->params[2], 3.0f);
  EXPECT_TRUE(log.entries().empty());
  // An unknown choice falls back to index 2, "4x4", and the warning names the argument as the
  // paint wrote it.
  EXPECT_EQ(Shader::parse(shader("dithering", {{"ditherType", "bayer"}}), log)->params[2], 2.0f);
  EXPECT_EQ(entries(log), std::vector<std::string>{
                              "dithering ditherType(bayer) is not one of random|2x2|4x4|8x8: default used"});
}

}  // namespace
}  // namespace pelm::engine
