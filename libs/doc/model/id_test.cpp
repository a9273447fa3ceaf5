/*
 * Pins down an id's text form, sixteen hex digits read in either case and written in lower case,
 * with its numeric order and hash.
 */
#include "doc/model/id.h"

#include <gtest/gtest.h>

namespace pelm::doc {
namespace {

TEST(Id, ParsesSixteenHexDigitsAndPrintsLowerCase) {
  auto id = Id::parse("00a3f1c29b7e4d10");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_string(), "00a3f1c29b7e4d10");
  EXPECT_EQ(Id::parse("00A3F1C29B7E4D10"), id);
  EXPECT_EQ(id->debug_string(), "Id(00a3f1c29b7e4d10)");
  EXPECT_EQ(Id{0}.to_string(), "0000000000000000");
  EXPECT_EQ(Id{1}.to_string(), "0000000000000001");
  EXPECT_EQ(Id{UINT64_MAX}.to_string(), "ffffffffffffffff");
}

TEST(Id, RefusesEveryOtherForm) {
  // The "#", "+" and single-space entries stay 16 characters long, so the digit check has to
  // refuse them.
  for (const char* bad : {"00a3f1c29b7e4d1", "00a3f1c29b7e4d100", "#0a3f1c29b7e4d10", "+0a3f1c29b7e4d10",
                          " 00a3f1c29b7e4d1", "00a3f1c29b7e4d1 ", "00a3f1c29b7e4d1g", "", "0x a3f1c29b7e4d10"}) {
    EXPECT_FALSE(Id::parse(bad)) << bad;
  }
}

TEST(Id, OrdersNumericallyAndHashesThroughIdHash) {
  // As unpadded text "10" would sort before "2".
  EXPECT_LT(Id{2}, Id{10});
  base::IdHash h;
  EXPECT_EQ(h(Id{7}), h(uint64_t{7}));
  EXPECT_EQ(h(Id{7}), base::IdHash{}(Id{7}));
}

}  // namespace
}  // namespace pelm::doc
