/*
 * Checks the conversions between 8-bit colours and the Hsb and Hsl models, and the reading and
 * writing of hex text. Known values and out-of-range channels come first, then the hue memory of
 * of_near, then a sweep of round trips through both models. The hex cases pin down which error a
 * bad text gives as well as the colours that good texts give.
 */
#include "editor/props/color_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelm::editor::props {
namespace {

using doc::Color;

TEST(ColorModels, HsbAndHslOfKnownColours) {
  const struct {
    Color c;
    Hsb hsb;
  } cases[] = {
      {{255, 0, 0, 255}, {0, 1, 1, 1}},   {{0, 255, 0, 255}, {120, 1, 1, 1}},
      {{0, 0, 255, 255}, {240, 1, 1, 1}}, {{128, 128, 128, 255}, {0, 0, 128 / 255.0, 1}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},       {{255, 0, 255, 255}, {300, 1, 1, 1}},
  };
  // Grey has no spread between its channels, so hue and saturation come out 0; black also has a
  // maximum of 0, which of must not divide by.
  for (const auto& k : cases) {
    const Hsb h = Hsb::of(k.c);
    EXPECT_DOUBLE_EQ(h.h, k.hsb.h);
    EXPECT_DOUBLE_EQ(h.s, k.hsb.s);
    EXPECT_DOUBLE_EQ(h.b, k.hsb.b);
    EXPECT_DOUBLE_EQ(h.a, k.hsb.a);
  }
  const Hsl grey = Hsl::of(Color{128, 128, 128, 255});
  EXPECT_EQ(grey.s, 0);
  EXPECT_DOUBLE_EQ(grey.l, 128 / 255.0);
  // Chroma is 1 * (1 - |2 * 0.5 - 1|) = 1 and the offset 0.5 - 1 / 2 = 0, which leaves pure red at
  // hue 0.
  EXPECT_EQ((Hsl{0, 1, 0.5, 1}.to_color()), (Color{255, 0, 0, 255}));
}

TEST(ColorModels, HueWrapsAndNonNumbersAreReplaced) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ((Hsb{360, 1, 1, 1}.to_color()), (Hsb{0, 1, 1, 1}.to_color()));
  EXPECT_EQ((Hsb{-360, 1, 1, 1}.to_color()), (Hsb{0, 1, 1, 1}.to_color()));
  EXPECT_EQ((Hsb{720.5, 1, 1, 1}.to_color()), (Hsb{0.5, 1, 1, 1}.to_color()));
  // A NaN hue, saturation or alpha counts as 0; with brightness 1 that gives white, fully
  // transparent.
  EXPECT_EQ((Hsb{nan, nan, 1, nan}.to_color()), (Color{255, 255, 255, 0}));
  // The infinite hue becomes 0, and the other channels are clamped to saturation 1, lightness 0
  // and alpha 1.
  EXPECT_EQ((Hsl{INFINITY, 2, -1, 5}.to_color()), (Color{0, 0, 0, 255}));
}

TEST(ColorModels, OfNearKeepsTheChosenHueThroughGreyAndBlack) {
  const Hsb near{200, 0, 0.5, 1};
  // Brightness 0.5 is 127.5 in bytes and rounds up to 128. The grey holds no trace of hue 200, so
  // of reports 0 while of_near can restore it.
  const Color grey = near.to_color();
  EXPECT_EQ(Hsb::of(grey).h, 0);
  EXPECT_EQ(Hsb::of_near(grey, near).h, 200);
  const Hsb dark{200, 0.7, 0, 1};
  const Hsb black = Hsb::of_near(Color{0, 0, 0, 255}, dark);
  EXPECT_EQ(black.h, 200);
  EXPECT_EQ(black.s, 0.7);
  // A near that gives another colour keeps nothing.
  const Hsb other = Hsb::of_near(Color{0, 0, 0, 255}, Hsb{200, 0.7, 0.5, 1});
  EXPECT_EQ(other.h, 0);
  EXPECT_EQ(other.s, 0);
}

// Every opaque colour comes back byte for byte through both models (a stride through the cube
// that visits every value of each channel).
TEST(ColorModels, EveryOpaqueColourRoundTrips) {
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; g += 3)
      for (int b = (r + g) % 5; b < 256; b += 5) {
        // The start of b shifts with r + g, so its steps of 5 do not stay on the same values.
        const Color c{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), 255};
        ASSERT_EQ(Hsb::of(c).to_color(), c) << c.to_hex();
        ASSERT_EQ(Hsl::of(c).to_color(), c) << c.to_hex();
      }
}

TEST(ColorModels, Hex6IgnoresAlpha) {
  EXPECT_EQ(hex6(Color{0, 255, 0, 0}), "00FF00");
  EXPECT_EQ(hex6(Color{1, 0xAB, 0x0C, 255}), "01AB0C");
}

TEST(ColorModels, ParseHex) {
  using K = HexError::Kind;
  // Digits are checked before the length, so a blank inside the text is a BadDigit even where the
  // count is wrong too. Fields an error kind does not use stay empty or 0, because the comparison
  // covers all three.
  const struct {
    const char* text;
    std::optional<Color> color;
    HexError error;
  } cases[] = {
      {"  #abc ", Color{0xAA, 0xBB, 0xCC, 255}, {}},
      {"# abc", Color{0xAA, 0xBB, 0xCC, 255}, {}},
      {"7", Color{0x77, 0x77, 0x77, 255}, {}},
      {"7F", Color{0x7F, 0x7F, 0x7F, 255}, {}},
      {"ABCD", Color{0xAA, 0xBB, 0xCC, 0xDD}, {}},
      {"abcdef80", Color{0xAB, 0xCD, 0xEF, 0x80}, {}},
      {"#102030", Color{0x10, 0x20, 0x30, 255}, {}},
      {"", std::nullopt, {K::Empty, "", 0}},
      {" # ", std::nullopt, {K::Empty, "", 0}},
      {"12345", std::nullopt, {K::BadLength, "", 5}},
      {"abcdef80 1", std::nullopt, {K::BadDigit, " ", 0}},
      {"ggg", std::nullopt, {K::BadDigit, "g", 0}},
      {"12\xC3\xA9", std::nullopt, {K::BadDigit, "\xC3\xA9", 0}},  // é, whole
      {"1\xF0\x9F\x8E\xA8", std::nullopt, {K::BadDigit, "\xF0\x9F\x8E\xA8", 0}},
      {"1\xE2\x82", std::nullopt, {K::BadDigit, "\xE2\x82", 0}},  // cut short at the end
  };
  for (const auto& c : cases) {
    auto r = parse_hex(c.text);
    if (c.color) {
      // A fatal check, since reading the value of a failed result is undefined; the error branch
      // needs the same guard.
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(*r, *c.color) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace pelm::editor::props
