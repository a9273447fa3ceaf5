/*
 * Pins the wire encoding by comparing encoded model values with bytes written out by hand, and
 * checks that differing values encode differently.
 */
#include "doc/delta/wire.h"

#include <cmath>

#include <gtest/gtest.h>

#include "doc/model/element.h"

namespace pelm::doc::delta {
namespace {

template <class T>
Bytes bytes_of(const T& v) {
  Bytes b;
  enc(b, v);
  return b;
}

TEST(DeltaWire, SizeEncodesTagsOptionsAndLittleEndianNumbers) {
  Size s{.w = Dim::Fixed{1.0}, .h = Dim::Hug{}, .ext = std::pair{2.0, 3.0}};
  Bytes b = bytes_of(s);
  // The double 1.0 has the bits 0x3ff0000000000000, so after the tag byte 0 come six zero bytes,
  // then f0 and 3f.
  Bytes want = {0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f,  // Fixed 1.0
                1, 0,                               // Hug, absent number
                1};                                 // ext present
  for (double v : {2.0, 3.0}) {
    uint64_t u = std::bit_cast<uint64_t>(v);
    // Shifting takes the lowest byte first whatever the machine's own byte order is.
    for (int i = 0; i < 8; ++i) want.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  EXPECT_EQ(b, want);
}

TEST(DeltaWire, OptionalPairOfOptionals) {
  EXPECT_EQ(bytes_of(std::optional<OptionalPair>{}), Bytes{0});
  // The 1 says that the pair is present; each 0 is an absent member.
  EXPECT_EQ(bytes_of(std::optional<OptionalPair>{OptionalPair{}}), (Bytes{1, 0, 0}));
}

TEST(DeltaWire, TextsAndListsCarryU32Lengths) {
  EXPECT_EQ(bytes_of(std::string("ab")), (Bytes{2, 0, 0, 0, 'a', 'b'}));
  EXPECT_EQ(bytes_of(std::vector<Span>{}), (Bytes{0, 0, 0, 0}));
}

TEST(DeltaWire, DifferentValuesGiveDifferentBytes) {
  TextStyle a{.content = "Hi"};
  TextStyle b = a;
  b.size = Bound<double>{16, std::nullopt};
  ElementKind ka = ElementKind::Text{a}, kb = ElementKind::Text{b};
  EXPECT_NE(bytes_of(ka), bytes_of(kb));
  EXPECT_EQ(bytes_of(ka), bytes_of(ElementKind(ElementKind::Text{a})));
  EXPECT_EQ(bytes_of(ka)[0], 5) << "the Text case is the sixth kind";
  // An occurrence of 0 must not encode like an absent one; the option byte keeps them apart.
  Span s1{.text = "a"}, s2{.text = "a", .occurrence = 0u};
  EXPECT_NE(bytes_of(s1), bytes_of(s2));
}

}  // namespace
}  // namespace pelm::doc::delta
