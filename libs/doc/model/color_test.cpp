/*
 * Pins the hex colour format in both directions: which strings parse, and when printing adds the
 * alpha pair.
 */
#include "doc/model/color.h"

#include <gtest/gtest.h>

namespace pelm::doc {
namespace {

TEST(Color, ParsesSixAndEightDigitForms) {
  struct Case {
    const char* text;
    std::optional<Color> want;
  };
  // Rejections come from different checks: "##2563EB" loses one "#" and fails on its seven
  // remaining characters, while " #2563EB" has a valid length of eight and fails on the space.
  const Case cases[] = {
      {"#2563EB", Color{37, 99, 235, 255}},
      {"2563eb", Color{37, 99, 235, 255}},
      {"#2563EB80", Color{37, 99, 235, 128}},
      {"#FFF", std::nullopt},
      {"#", std::nullopt},
      {"", std::nullopt},
      {"##2563EB", std::nullopt},
      {"#2563EB8", std::nullopt},
      {" #2563EB", std::nullopt},
      {"#2563EG", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(Color::parse_hex(c.text), c.want) << c.text;
}

TEST(Color, PrintsAlphaOnlyWhenNotOpaque) {
  EXPECT_EQ((Color{37, 99, 235, 255}).to_hex(), "#2563EB");
  EXPECT_EQ((Color{0, 0, 0, 0}).to_hex(), "#00000000");
  EXPECT_EQ((Color{1, 2, 3, 254}).to_hex(), "#010203FE");
  for (Color c : {Color{1, 2, 3, 254}, Color{255, 255, 255, 255}, Color{0, 16, 200, 0}})
    EXPECT_EQ(Color::parse_hex(c.to_hex()), c);
}

}  // namespace
}  // namespace pelm::doc
