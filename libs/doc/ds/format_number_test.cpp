/*
 * Checks the decimal text of doubles at the edges of their range: zero of either sign, sizes
 * usually written with an exponent, the smallest subnormal read back, and infinity.
 */
#include "doc/ds/format_number.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

namespace pelm::doc::ds {
namespace {

TEST(DsFormatNumber, ShortestDecimalWithoutExponent) {
  EXPECT_EQ(format_number(0.0), "0");
  EXPECT_EQ(format_number(-0.0), "0");
  EXPECT_EQ(format_number(16), "16");
  EXPECT_EQ(format_number(1.5), "1.5");
  EXPECT_EQ(format_number(-62), "-62");
  EXPECT_EQ(format_number(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(format_number(1e21), "1000000000000000000000");
  EXPECT_EQ(format_number(1e-7), "0.0000001");
  std::string tiny = format_number(5e-324);
  EXPECT_EQ(tiny.size(), 326u);  // "0." and 324 digits, every one needed to read back
  double back = 0;
  std::from_chars(tiny.data(), tiny.data() + tiny.size(), back);
  EXPECT_EQ(back, 5e-324);
  // The largest finite double is about 1.8 times 10 to the power 308, hence 309 digits and no
  // fraction.
  EXPECT_EQ(format_number(1.7976931348623157e308).size(), 309u);
  EXPECT_EQ(format_number(INFINITY), "inf");
}

}  // namespace
}  // namespace pelm::doc::ds
