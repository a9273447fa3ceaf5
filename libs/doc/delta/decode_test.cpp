/*
 * Checks how single values decode, below the level of a whole stream: malformed input has to give
 * one exact DeltaError, and well-formed input has to come back unchanged. Inputs are spelled as
 * hex and go through decode_bytes, while bytes_of supplies the encoded form for the float and
 * empty-value checks. An overlong length is a length error or a truncation depending on the
 * reader's bounded flag, so both settings are tried. Smallest encoded sizes are compared at
 * compile time, where a mismatch stops the build.
 */
#include "doc/delta/decode.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "doc/delta/testing/bytes.h"

namespace pelm::doc::delta {
namespace {

using testing::bytes_of;
using testing::cat;
using testing::decode_bytes;
using testing::hex;

TEST(DeltaError, Messages) {
  struct Case {
    DeltaError e;
    const char* text;
  } cases[] = {
      {DeltaError::truncated(), "delta stream truncated"},
      {DeltaError::bad_magic(), "not a delta stream (bad magic)"},
      {DeltaError::bad_version(3), "unsupported delta version 3"},
      {DeltaError::opcode(9), "unknown delta opcode 9"},
      {DeltaError::utf8(), "invalid UTF-8 in delta string"},
      {DeltaError::tag("bool", 2), "invalid bool tag 2"},
      {DeltaError::length(), "length or count exceeds the remaining input"},
      {DeltaError::trailing(), "unexpected bytes after the end of a record or stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.message(), c.text);
}

// Each input decoded as one value, with the error or success expected.
TEST(DeltaDecode, PrimitiveFailures) {
  struct Case {
    const char* what;
    std::function<Decoding<bool>(const Bytes&)> decode;
    Bytes input;
    std::optional<DeltaError> error;  // none: decodes
  };
  // Lets rows for different types share one function type: type_identity carries T as an argument,
  // and the returned lambda reduces the result to true or the error, dropping the decoded value.
  auto as = [](auto tag) {
    using T = typename decltype(tag)::type;
    return [](const Bytes& b) -> Decoding<bool> {
      auto v = decode_bytes<T>(b);
      if (!v) return std::unexpected(v.error());
      return true;
    };
  };
  // Lengths are little-endian, so 40 42 0F 00 is 0x000F4240, or 1,000,000 items, which would need
  // 8,000,000 bytes where 16 follow. In the UTF-8 rows C3 opens a two-byte sequence that 28 cannot
  // continue, ED A0 80 would be U+D800, and C0 AF would be a two-byte form of '/'.
  const Case cases[] = {
      {"bool 2", as(std::type_identity<bool>{}), hex("02"), DeltaError::tag("bool", 2)},
      {"bool 1", as(std::type_identity<bool>{}), hex("01"), std::nullopt},
      {"option 7", as(std::type_identity<std::optional<double>>{}), hex("07"),
       DeltaError::tag("option", 7)},
      {"option 1 at the end", as(std::type_identity<std::optional<double>>{}), hex("01"),
       DeltaError::truncated()},
      {"image format 4", as(std::type_identity<ImageFormat>{}), hex("04"),
       DeltaError::tag("image format", 4)},
      {"image format 3", as(std::type_identity<ImageFormat>{}), hex("03"), std::nullopt},
      {"cap 5", as(std::type_identity<Cap>{}), hex("05"), DeltaError::tag("cap", 5)},
      {"empty enum", as(std::type_identity<Cap>{}), hex(""), DeltaError::truncated()},
      {"f64 short", as(std::type_identity<double>{}), hex("00 00 00"), DeltaError::truncated()},
      {"bad UTF-8", as(std::type_identity<std::string>{}), hex("02 00 00 00 C3 28"),
       DeltaError::utf8()},
      {"surrogate", as(std::type_identity<std::string>{}), hex("03 00 00 00 ED A0 80"),
       DeltaError::utf8()},
      {"overlong", as(std::type_identity<std::string>{}), hex("02 00 00 00 C0 AF"),
       DeltaError::utf8()},
      {"string longer than the body", as(std::type_identity<std::string>{}),
       hex("05 00 00 00 61 62"), DeltaError::length()},
      {"length cut short", as(std::type_identity<std::string>{}), hex("05 00"),
       DeltaError::truncated()},
      {"1,000,000 f64 in 20 bytes", as(std::type_identity<std::vector<double>>{}),
       cat({hex("40 42 0F 00"), Bytes(16, 0)}), DeltaError::length()},
  };
  for (const Case& c : cases) {
    auto got = c.decode(c.input);
    if (c.error) {
      // The assertion has to stop the test here, because error() may only be called on a result
      // without a value.
      ASSERT_FALSE(got) << c.what;
      EXPECT_EQ(got.error(), *c.error) << c.what << ": " << got.error().message();
    } else {
      EXPECT_TRUE(got) << c.what << ": " << got.error().message();
    }
  }
}

TEST(DeltaDecode, LengthInsideABodyIsTruncatedAtStreamLevel) {
  const Bytes input = cat({hex("40 42 0F 00"), Bytes(16, 0)});
  // Four of the 20 bytes are the count, which leaves room for two of the 1,000,000 doubles. A
  // bounded reader calls that a length error; an unbounded one calls the same bytes truncated.
  EXPECT_EQ(decode_bytes<std::vector<double>>(input, /*bounded=*/true).error(),
            DeltaError::length());
  EXPECT_EQ(decode_bytes<std::vector<double>>(input, /*bounded=*/false).error(),
            DeltaError::truncated());
  const Bytes block = hex("FF FF FF FF 00");
  // After the four length bytes one byte is left, far short of the 4,294,967,295 claimed.
  Reader r(block, true);
  EXPECT_EQ(r.bytes().error(), DeltaError::length());
}

TEST(DeltaDecode, EmptyStringAndListAreFourZeroBytes) {
  EXPECT_EQ(bytes_of(std::string()), hex("00 00 00 00"));
  EXPECT_EQ(bytes_of(std::vector<Stop>{}), hex("00 00 00 00"));
  EXPECT_EQ(decode_bytes<std::string>(hex("00 00 00 00")), std::string());
  EXPECT_EQ(decode_bytes<std::vector<Stop>>(hex("00 00 00 00"))->size(), 0u);
}

TEST(DeltaDecode, FloatsPassBitForBit) {
  // A NaN with payload bits, negative zero, negative infinity and the smallest subnormal.
  for (uint64_t bits : {0x7ff8000000012345ULL, 0x8000000000000000ULL, 0xfff0000000000000ULL,
                        0x0000000000000001ULL}) {
    const double v = std::bit_cast<double>(bits);
    auto back = decode_bytes<double>(bytes_of(v));
    ASSERT_TRUE(back);
    // Compared as integers, since as doubles a NaN is unequal to itself and -0.0 equals 0.0.
    EXPECT_EQ(std::bit_cast<uint64_t>(*back), bits);
  }
}

TEST(DeltaDecode, SmallestItemSizes) {
  static_assert(min_size<Stop> == 7);
  static_assert(min_size<FillLayer> == 9);
  static_assert(min_size<StrokeLayer> == 28);
  static_assert(min_size<Effect> == 9);
  // Four bytes for the number and four for the count of an empty list.
  static_assert(min_size<std::pair<uint32_t, std::vector<FillLayer>>> == 8);
  static_assert(min_size<RawArg> == 4 && min_size<RawProp> == 4);
  static_assert(min_size<std::pair<std::string, std::string>> == 8);
  static_assert(min_size<Span> == 21);
  static_assert(min_size<TextStyle> == 28);
  static_assert(min_size<ListMarker> == 2);
  static_assert(min_size<FontFeature> == 5);
  static_assert(min_size<VNode> == 22);
  static_assert(min_size<VEdge> == 47);
  static_assert(min_size<VRegion> == 5);
  static_assert(min_size<std::pair<uint32_t, bool>> == 5);
  static_assert(min_size<Connector> == 19);
  static_assert(min_size<VectorNetwork> == 19);
  static_assert(min_size<AutoLayout> == 7);
  static_assert(min_size<Padding> == 36);
  static_assert(min_size<Size> == 5);
  static_assert(min_size<CornerRadius> == 11);
  static_assert(min_size<Instance> == 13);
  static_assert(min_size<EffectParams> == 15);
  SUCCEED();
}

TEST(DeltaDecodeDeathTest, WriterRefusesLengthsAboveU32) {
  Bytes b;
  // Widening to size_t comes before the addition; in 32 bits the sum would wrap to 0.
  EXPECT_DEATH(put_len(b, size_t{UINT32_MAX} + 1), "delta: length exceeds u32::MAX");
}

}  // namespace
}  // namespace pelm::doc::delta
