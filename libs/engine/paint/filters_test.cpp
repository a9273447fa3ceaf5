/*
 * Tests filter parsing by comparing the GPU words, the reach, the gaps flag and the logged
 * warnings with expected values. `parsed` runs `Filter::parse` on a paint built by `shader`, and
 * `words` builds the expected list behind the same four-word header. Word positions are written
 * out as numbers, so a change in the order of parameters shows up here.
 */
#include "engine/paint/filters.h"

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

// The header holds opacity 1 and a size of 100 by 50, so it only fits filters with default opacity
// laid out by `gpu_words(100, 50)`.
std::vector<uint32_t> words(uint32_t kind, std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out{kind, W(1), W(100), W(50)};
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A failed parse is recorded and replaced by an empty filter, so the caller carries on; its
// `params` is then empty, and indexing it is not valid.
Filter parsed(const doc::ShaderPaint& p, Log& log) {
  const std::optional<Filter> f = Filter::parse(p, log);
  EXPECT_TRUE(f) << p.head;
  return f.value_or(Filter{});
}

TEST(Filters, DefaultWordsOfEveryHead) {
  struct Case {
    const char* head;
    std::vector<uint32_t> want;
    double reach;
  };
  // The reaches follow from the default sizes: 2 × 12 + 2 = 26 for pixelate and 8 × √2 + 2 for
  // halftone. The others keep the initial 2.
  const Case cases[] = {
      {"coloradjust", words(0, {floats({0, 0, 0, 0, 0, 0, 0, 0, 0})}), 2},
      {"noisegrain", words(1, {floats({0.3, 1.5, 1})}), 2},
      {"halftone",
       words(2, {rgba(0xF2F1E8), rgba(0x2B2B2B), rgba(0x1ABAED), rgba(0xE8558A), rgba(0xF5D623), rgba(0x2A2725),
                 floats({8, std::numbers::pi / 4, 0, 0})}),
       8 * std::numbers::sqrt2 + 2},
      {"pixelate", words(3, {floats({12, 0})}), 26},
      {"duotone", words(4, {rgba(0x1A1A2E), rgba(0xE94560), floats({0, 0, 0})}), 2},
      {"posterize", words(5, {floats({4, 0})}), 2},
      {"dither", words(6, {rgba(0x1A1A2E), rgba(0xE8E8E8), floats({4, 0, 1})}), 2},
  };
  for (const Case& c : cases) {
    Log log;
    const Filter f = parsed(shader(c.head), log);
    EXPECT_EQ(f.gpu_words(100, 50), c.want) << c.head;
    EXPECT_DOUBLE_EQ(f.reach, c.reach) << c.head;
    EXPECT_FALSE(f.gaps) << c.head;
    EXPECT_TRUE(log.entries().empty()) << c.head;
  }
  // An empty `words` list is just the 4 header words; six colours of 4 floats and four parameters
  // add 28.
  EXPECT_EQ(words(2, {}).size() + 28, 32u);  // halftone: 32 words
}

TEST(Filters, Heads) {
  EXPECT_TRUE(is_filter("PixeLate"));
  EXPECT_FALSE(is_filter("blur"));
  // One letter too many, yet still within the length limit, so it is the comparison that rejects
  // it.
  EXPECT_FALSE(is_filter("pixelates"));
  Log log;
  EXPECT_FALSE(Filter::parse(shader("blur", {{"opacity", "x"}}), log));
  // The opacity is read before the head is known.
  EXPECT_EQ(entries(log), std::vector<std::string>{"blur opacity(x) is not a number: default used"});
}

TEST(Filters, Examples) {
  Log log;
  // Aliases are searched together, last parameter first.
  EXPECT_EQ(parsed(shader("pixelate", {{"size", "8"}, {"cellSize", "20"}}), log).params[0], 20.0f);
  // The same two entries in reverse order: position in the document decides, not which alias is
  // the canonical one.
  EXPECT_EQ(parsed(shader("pixelate", {{"cellSize", "20"}, {"size", "8"}}), log).params[0], 8.0f);
  const Filter circle = parsed(shader("pixelate", {{"shape", "circle"}}), log);
  EXPECT_TRUE(circle.gaps);
  EXPECT_EQ(circle.reach, 26);
  EXPECT_TRUE(parsed(shader("pixelate", {{"shape", "diamond"}}), log).gaps);
  EXPECT_FALSE(parsed(shader("pixelate", {{"shape", "hexagonal"}}), log).gaps);
  // Rounding 3.5 to 4 is silent, as the check below shows; only a value outside the range warns.
  EXPECT_EQ(parsed(shader("posterize", {{"levels", "3.5"}}), log).params[0], 4.0f);
  // Has to stay ahead of the levels(300) case, which adds a warning to the shared log.
  EXPECT_TRUE(log.entries().empty());
  EXPECT_EQ(parsed(shader("posterize", {{"levels", "300"}}), log).params[0], 256.0f);
  EXPECT_EQ(entries(log), std::vector<std::string>{"posterize levels(300) out of range 2..256: clamped"});
  EXPECT_EQ(parsed(shader("noisegrain", {{"monochrome", "color"}}), log).params[2], 0.0f);
  EXPECT_EQ(parsed(shader("noisegrain", {{"mono", "1"}}), log).params[2], 1.0f);
}

TEST(Filters, Halftone) {
  Log log;
  const Filter f = parsed(shader("halftone", {{"angle", "90"}}, {hex_stop({1, 2, 3}), hex_stop({4, 5, 6}, 0.5)}), log);
  const std::vector<uint32_t> w = f.gpu_words(100, 50);
  ASSERT_EQ(w.size(), 32u);
  // Word 29 is the angle: 4 header words, 24 colour floats and the dot size come before it. 90
  // degrees arrives as π/2.
  EXPECT_EQ(w[29], W(std::numbers::pi / 2));
  EXPECT_EQ(w[4], W(1 / 255.0));
  // Word 11 is the alpha of the second colour, 4 + 4 + 3, and carries the stop's opacity.
  EXPECT_EQ(w[11], W(0.5));
  const std::vector<uint32_t> rest = [] {
    std::vector<uint32_t> out;
    for (uint32_t h : {0x1ABAEDu, 0xE8558Au, 0xF5D623u, 0x2A2725u}) {
      const auto c = rgba(h);
      out.insert(out.end(), c.begin(), c.end());
    }
    return out;
  }();
  // Only two of the six colours have stops, so words 12 to 27 hold the defaults of the remaining
  // four.
  EXPECT_EQ(std::vector<uint32_t>(w.begin() + 12, w.begin() + 28), rest);
}

// Filters pass an empty list of known flags to `finish`, so even "frozen" is reported.
TEST(Filters, EveryFlagIsReported) {
  Log log;
  parsed(shader("dither", {}, {}, {"frozen"}), log);
  EXPECT_EQ(entries(log), std::vector<std::string>{"dither flag frozen is not known: ignored"});
}

}  // namespace
}  // namespace pelm::engine
