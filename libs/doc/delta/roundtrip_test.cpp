// Round trips of random values of every wire type, and of random delta streams.
#include <gtest/gtest.h>

#include "doc/delta/delta.h"
#include "doc/delta/testing/bytes.h"
#include "doc/delta/testing/gen.h"
#include "doc/delta/testing/stream.h"

namespace pelm::doc::delta {
namespace {

using testing::bytes_of;

template <class T>
Bytes encode_value(const T& v) {
  return bytes_of(v);
}
Bytes encode_value(const ElementPayload& p) {
  Bytes b;
  testing::enc_payload(b, p);
  return b;
}

template <class T>
void round_trip(testing::Rng& rng, int count) {
  for (int i = 0; i < count; ++i) {
    const T v = testing::random_value<T>(rng);
    const Bytes b = encode_value(v);
    auto back = testing::decode_bytes<T>(b);
    ASSERT_TRUE(back) << debug_text(v) << " " << i << ": " << back.error().message();
    ASSERT_TRUE(same(*back, v)) << debug_text(v) << " " << i;
    ASSERT_EQ(encode_value(*back), b) << debug_text(v) << " " << i;
    ASSERT_EQ(encode_value(T(v)), b) << debug_text(v) << " " << i << ": a copy encodes the same";
  }
}

template <class... T>
void round_trip_all(testing::Rng& rng, int count) {
  (round_trip<T>(rng, count), ...);
}

TEST(DeltaRoundTrip, EveryWireType) {
  testing::Rng rng{99};
  round_trip_all<ColorSpec, Paint, Stop, ImageFill, MotionFill, ShaderPaint, FillLayer, StrokeLayer,
                 StrokeWidth, EffectParams, Effect, Bound<double>, Bound<std::string>, RawArg,
                 RawProp, TextStyle, Span, Weight, LineHeight, FontFeature, ListMarker>(rng, 200);
  round_trip_all<VectorNetwork, VNode, VEdge, VRegion, NodeKind, LineSpec, Connector, Endpoint,
                 Target, AutoLayout, Padding, Size, Dim, CornerRadius, Radii, Arc, Instance,
                 Library, Flags, ImageRef, ElementKind, TextBox, Rect, ElementPayload>(rng, 200);
}

TEST(DeltaRoundTrip, RandomStreams) {
  testing::Rng rng{31};
  for (int i = 0; i < 300; ++i) {
    std::vector<Delta> deltas;
    for (uint32_t n = rng.below(8); n > 0; --n) deltas.push_back(testing::random_value<Delta>(rng));
    const Bytes stream = testing::encode_stream(deltas);
    for (bool strict : {true, false}) {
      auto back = decode_inner(stream, strict);
      ASSERT_TRUE(back) << "stream " << i << ": " << back.error().message();
      ASSERT_EQ(back->deltas, deltas) << "stream " << i;
      ASSERT_TRUE(back->skipped.empty() && back->trailing.empty());
    }
  }
}

}  // namespace
}  // namespace pelm::doc::delta
