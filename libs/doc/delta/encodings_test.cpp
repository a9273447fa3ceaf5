// The byte vectors of the model records' encodings, and their decoders' faults.
#include <gtest/gtest.h>

#include <functional>

#include "doc/delta/decode.h"
#include "doc/delta/testing/bytes.h"
#include "doc/delta/wire.h"

namespace pelm::doc::delta {
namespace {

using testing::bytes_of;
using testing::cat;
using testing::decode_bytes;
using testing::f64_bytes;
using testing::hex;

// A value, its exact encoding, and the check that the encoding decodes back to it.
template <class T>
void expect_encoding(const T& value, const Bytes& want, const char* what) {
  // Decoding below starts from the expected bytes, not from the encoder's output, so matching
  // mistakes in encoder and decoder cannot hide each other.
  EXPECT_EQ(bytes_of(value), want) << what;
  auto back = decode_bytes<T>(want);
  ASSERT_TRUE(back) << what << ": " << back.error().message();
  EXPECT_TRUE(same(*back, value)) << what;
}

TEST(DeltaEncodings, PaintsAndLayers) {
  // The color's four bytes stand in the order red, green, blue, alpha, after one tag byte for the
  // paint and one for the color spec.
  expect_encoding(
      FillLayer{.paint = Paint::Solid{.color = ColorSpec::Hex{Color{0xFF, 0, 0, 0x80}}}},
      hex("00 00 00 00 FF 00 00 80 00 00 00"), "half-transparent red fill");
  // The third byte, 09, is the paint's tag. The last two are the off flag and the tag of the
  // absent blend mode; the decoder faults below corrupt exactly these places.
  expect_encoding(FillLayer{.paint = Paint::Glass{}}, hex("00 00 09 00 00 00 00 00 00"),
                  "smallest fill");
  // A string is a 32-bit little-endian byte count followed by its bytes, without a terminator. The
  // closing 00 marks the absent fallback; in the next case 01 precedes the four color bytes.
  expect_encoding(ColorSpec(ColorSpec::Token{.token = "ab"}), hex("01 02 00 00 00 61 62 00"),
                  "token without fallback");
  expect_encoding(ColorSpec(ColorSpec::Token{.token = "ab", .fallback = Color{0, 0xFF, 0, 0xFF}}),
                  hex("01 02 00 00 00 61 62 01 00 FF 00 FF"), "token with fallback");
  // The default parameters are encoded once and appended to both blur encodings, so those cases
  // pin only the effect's tag and its optional radius.
  const Bytes params = bytes_of(EffectParams{});
  EXPECT_EQ(params.size(), 15u);
  expect_encoding(Effect(Effect::LayerBlur{}), cat({hex("03 00"), params}), "layer blur");
  // Floats are written as their 64-bit pattern, low byte first: 4.0 is 0x4010000000000000, hence
  // the ending 10 40.
  expect_encoding(Effect(Effect::LayerBlur{.radius = 4.0}),
                  cat({hex("03 01 00 00 00 00 00 00 10 40"), params}), "layer blur of 4");
  expect_encoding(Paint(Paint::Linear{.angle = 0}),
                  cat({hex("01"), f64_bytes(0), hex("00 00 00 00 00 00")}), "linear, no stops");
}

TEST(DeltaEncodings, TextRecords) {
  expect_encoding(TextStyle{.content = "Hi"},
                  cat({hex("02 00 00 00 48 69"), Bytes(14, 0), hex("00 00 00 00"), Bytes(6, 0)}),
                  "style holding Hi");
  // 600 is 0x0258, so its low byte 58 comes first. The final 00 belongs to the numeric form; a
  // named weight ends with its text.
  expect_encoding(Weight(Weight::Numeric{Bound<uint16_t>{600}}), hex("00 58 02 00"), "weight 600");
  expect_encoding(Weight(Weight::Named{"Bold"}), hex("01 04 00 00 00 42 6F 6C 64"), "weight Bold");
  // The level takes a presence byte and then its value, 01 02; when absent it is a single 00.
  expect_encoding(ListMarker{.kind = ListKind::Numbered, .level = 2}, hex("01 01 02"), "level 2");
  expect_encoding(ListMarker{.kind = ListKind::Numbered}, hex("01 00"), "no level");
  // An empty feature list and an absent one mean different things and must stay distinct through a
  // round trip. The features close the record: 01 and a zero count for the empty list, a lone 00
  // for none.
  TextStyle empty_features{.features = std::vector<FontFeature>{}};
  TextStyle no_features;
  Bytes a = bytes_of(empty_features), b = bytes_of(no_features);
  EXPECT_EQ(Bytes(a.end() - 5, a.end()), hex("01 00 00 00 00"));
  EXPECT_EQ(b.back(), 0);
  EXPECT_TRUE(decode_bytes<TextStyle>(a)->features.has_value());
  EXPECT_FALSE(decode_bytes<TextStyle>(b)->features.has_value());
  EXPECT_NE(bytes_of(Span{.text = "a"}), bytes_of(Span{.text = "a", .bold = true}));
}

TEST(DeltaEncodings, GeometryLayoutAndComponents) {
  expect_encoding(Target(Target::Id{Id{5}}), hex("01 05 00 00 00 00 00 00 00"), "target id 5");
  expect_encoding(Target(Target::Handle{"ab"}), hex("00 02 00 00 00 61 62"), "handle ab");
  expect_encoding(Endpoint(Endpoint::Point{10, 20}),
                  hex("00 00 00 00 00 00 00 24 40 00 00 00 00 00 00 34 40"), "point (10, 20)");
  // The fixed width takes nine bytes, tag 00 and then 100 as a float; the hugging height takes the
  // other three, starting with tag 01.
  expect_encoding(Size{.w = Dim::Fixed{100}, .h = Dim::Hug{}},
                  hex("00 00 00 00 00 00 00 59 40 01 00 00"), "12-byte size");
  // Each flag has its own byte, so the record is six bytes long however many are set.
  expect_encoding(Flags{.hidden = true, .locked = true}, hex("00 00 01 00 00 01"), "flags");
  // Three 32-bit numbers, 32 zero bytes and three closing bytes make 47, the size the edge count
  // check below relies on.
  expect_encoding(VEdge{.id = 1, .a = 0, .b = 2, .implicit_handles = true},
                  cat({hex("01 00 00 00 00 00 00 00 02 00 00 00"), Bytes(32, 0), hex("01 00 00")}),
                  "47-byte edge");
  expect_encoding(NodeKind(NodeKind::Other{"x"}), hex("03 01 00 00 00 78"), "other node kind");
  expect_encoding(ImageFill{.src = "a"}, hex("01 00 00 00 61 00 00 00 00 00 00"), "image fill");
}

// Decoding faults: the innermost failing field names the error.
TEST(DeltaEncodings, DecoderFaults) {
  struct Case {
    const char* what;
    std::function<DeltaError(const Bytes&)> decode;
    Bytes input;
    DeltaError error;
  };
  // The tag argument only carries the type T, which lets decoders of different types share one
  // table column.
  auto as = [](auto tag) {
    using T = typename decltype(tag)::type;
    return [](const Bytes& b) {
      auto v = decode_bytes<T>(b);
      return v ? DeltaError::trailing() : v.error();  // success shows as a wrong error
    };
  };
  // Count checks multiply the count by the smallest item size: two spans need 2 * 21 = 42 bytes,
  // so 41 fail, and two edges need 2 * 47 = 94, so 93 fail. Optional fields can fail in two ways:
  // 02 in the place of the presence byte is an "option" fault, while 01 02 is a present bool with
  // a bad value. Bytes after the bad one, such as the 07 07 behind the flags, would be invalid
  // too, so they show that decoding stops at the first fault.
  const Case cases[] = {
      {"empty paint", as(std::type_identity<Paint>{}), hex(""), DeltaError::truncated()},
      {"paint 13", as(std::type_identity<Paint>{}), hex("0D"), DeltaError::tag("paint", 13)},
      {"color spec 2", as(std::type_identity<ColorSpec>{}), hex("02"),
       DeltaError::tag("color spec", 2)},
      {"effect 4", as(std::type_identity<Effect>{}), hex("04"), DeltaError::tag("effect", 4)},
      {"stroke width 2", as(std::type_identity<StrokeWidth>{}), hex("02"),
       DeltaError::tag("stroke width", 2)},
      {"fill blend 16", as(std::type_identity<FillLayer>{}), hex("00 00 09 00 00 00 00 00 01 10"),
       DeltaError::tag("blend mode", 16)},
      {"fill off 2", as(std::type_identity<FillLayer>{}), hex("00 00 09 00 00 00 00 02 00"),
       DeltaError::tag("bool", 2)},
      {"3 stops in 20 bytes", as(std::type_identity<Paint>{}),
       cat({hex("03 03 00 00 00"), Bytes(20, 0)}), DeltaError::length()},
      {"text align 4", as(std::type_identity<TextStyle>{}),
       cat({hex("00 00 00 00"), Bytes(6, 0), hex("01 04")}), DeltaError::tag("text align", 4)},
      {"rtl value 2", as(std::type_identity<TextStyle>{}),
       cat({hex("00 00 00 00"), Bytes(8, 0), hex("01 02")}), DeltaError::tag("bool", 2)},
      {"rtl tag 2", as(std::type_identity<TextStyle>{}),
       cat({hex("00 00 00 00"), Bytes(8, 0), hex("02")}), DeltaError::tag("option", 2)},
      {"weight 2", as(std::type_identity<Weight>{}), hex("02"), DeltaError::tag("weight", 2)},
      {"line height 2", as(std::type_identity<LineHeight>{}), hex("02"),
       DeltaError::tag("line height", 2)},
      {"weight cut in its value", as(std::type_identity<Weight>{}), hex("00 58"),
       DeltaError::truncated()},
      {"list kind 3", as(std::type_identity<ListMarker>{}), hex("03 07"),
       DeltaError::tag("list kind", 3)},
      {"2 spans in 41 bytes", as(std::type_identity<std::vector<Span>>{}),
       cat({hex("02 00 00 00"), Bytes(41, 0)}), DeltaError::length()},
      {"target 4", as(std::type_identity<Target>{}), hex("04"), DeltaError::tag("target", 4)},
      {"dim 3", as(std::type_identity<Dim>{}), hex("03"), DeltaError::tag("dim", 3)},
      {"line 3", as(std::type_identity<LineSpec>{}), hex("03"), DeltaError::tag("line", 3)},
      {"side 9", as(std::type_identity<Endpoint>{}), hex("01 00 00 00 00 00 01 09"),
       DeltaError::tag("side", 9)},
      {"route 4", as(std::type_identity<Connector>{}),
       cat({hex("01 00 00 00 00 00 00 00"), hex("01 00 00 00 00 00 00 00"), hex("01 04")}),
       DeltaError::tag("route", 4)},
      {"axis 2", as(std::type_identity<AutoLayout>{}), hex("02 09 09"), DeltaError::tag("axis", 2)},
      {"flags fourth byte 2", as(std::type_identity<Flags>{}), hex("00 00 00 02 07 07"),
       DeltaError::tag("bool", 2)},
      {"2 edges in 93 bytes", as(std::type_identity<std::vector<VEdge>>{}),
       cat({hex("02 00 00 00"), Bytes(93, 0)}), DeltaError::length()},
      {"node kind 5", as(std::type_identity<NodeKind>{}), hex("05"),
       DeltaError::tag("node kind", 5)},
      {"library 2", as(std::type_identity<Library>{}), hex("02"), DeltaError::tag("library", 2)},
      {"radii 2", as(std::type_identity<Radii>{}), hex("02"), DeltaError::tag("radii", 2)},
  };
  for (const Case& c : cases) {
    const DeltaError got = c.decode(c.input);
    EXPECT_EQ(got, c.error) << c.what << ": got " << got.message();
  }
}

TEST(DeltaEncodings, CountsThatFitAreDecodedItemByItem) {
  // 2 spans with 42 bytes left pass the count check; the zero bytes then decode as two spans.
  auto spans = decode_bytes<std::vector<Span>>(cat({hex("02 00 00 00"), Bytes(42, 0)}));
  ASSERT_TRUE(spans) << spans.error().message();
  EXPECT_EQ(spans->size(), 2u);
  // This value and the two after it are the last valid ones of their enums: list kind 2, side 8
  // and blend mode 15. The fault table rejects 3, 9 and 16, so together they pin both sides of
  // each limit.
  EXPECT_EQ(decode_bytes<ListMarker>(hex("02 00"))->kind, ListKind::Plain);
  // The bytes read: anchor tag, handle tag with an empty string, presence byte, side 8, and one
  // more absent field.
  EXPECT_EQ(
      decode_bytes<Endpoint>(hex("01 00 00 00 00 00 01 08 00"))->get_if<Endpoint::Anchor>()->side,
      Side::BottomRight);
  EXPECT_EQ(decode_bytes<FillLayer>(hex("00 00 09 00 00 00 00 00 01 0F"))->blend,
            BlendMode::Luminosity);
  // A region fill naming region 0 passes unchanged.
  VectorNetwork net;
  // The test adds no region to the network, so this holds the codec to carrying the number as
  // plain data.
  net.region_fills.push_back({0, {FillLayer{.paint = Paint::Glass{}}}});
  EXPECT_TRUE(same(*decode_bytes<VectorNetwork>(bytes_of(net)), net));
}

}  // namespace
}  // namespace pelm::doc::delta
