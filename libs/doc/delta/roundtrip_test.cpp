// Round trips of random values of every wire type (in the three roundtrip_*_test.cpp files), and
// of random delta streams.
#include "doc/delta/roundtrip_test.h"

namespace pelm::doc::delta {
namespace {

TEST(DeltaRoundTrip, EveryWireType) {
  testing::Rng rng{99};
  round_trip_paint_types(rng, 200);
  round_trip_shape_types(rng, 200);
  round_trip_element_types(rng, 200);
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
