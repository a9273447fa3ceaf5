#include "engine/paint/half.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/paint/half_oracle.h"

namespace pelm::engine {
namespace {

TEST(Half, KnownValues) {
  struct Case {
    float in;
    uint16_t out;
  };
  const Case cases[] = {
      {0.0f, 0x0000},          {-0.0f, 0x8000},           {1.0f, 0x3C00},
      {-2.0f, 0xC000},         {65504.0f, 0x7BFF},        {65519.0f, 0x7BFF},
      {1e9f, 0x7BFF},          {-INFINITY, 0xFBFF},       {INFINITY, 0x7BFF},
      {NAN, 0x0000},           {-NAN, 0x0000},            {0x1p-24f, 0x0001},
      {0x1p-25f, 0x0000},      {0x1.8p-24f, 0x0002},      {0x1p-14f, 0x0400},
      {1.0f + 0x1p-11f, 0x3C00},  // a tie rounds to the even mantissa
      {1.0f + 0x3p-11f, 0x3C02},  // and up from an odd one
      {std::bit_cast<float>(0x00000001u), 0x0000},  // f32 subnormal
  };
  for (const Case& c : cases) EXPECT_EQ(to_half(c.in), c.out) << c.in;
}

// Every 257th f32 bit pattern against the compiler's own conversion; the Release checks run
// all 2^32 of them.
TEST(Half, MatchesTheCompilerOnAStride) {
  for (uint64_t b = 0; b <= 0xFFFFFFFFull; b += 257) {
    const float f = std::bit_cast<float>(static_cast<uint32_t>(b));
    ASSERT_EQ(to_half(f), testing_half::reference(f)) << std::hex << b;
  }
}

TEST(Half, RoundTripsEveryHalf) {
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const float f = from_half(static_cast<uint16_t>(h));
    if (std::isnan(f) || std::isinf(f)) continue;
    if (h == 0x8000) continue;
    EXPECT_EQ(to_half(f), h) << std::hex << h;
  }
}

}  // namespace
}  // namespace pelm::engine
