// Round trips of random values, shared by the round-trip test files. Each file instantiates the
// generators, codecs and comparisons of its own group of wire types, so that no one file pays
// for all of them.
//
//   testing::Rng rng{99};
//   round_trip_all<ColorSpec, Paint>(rng, 200);   // 200 random values of each type
#pragma once

#include <gtest/gtest.h>

#include "doc/delta/delta.h"
#include "doc/delta/testing/bytes.h"
#include "doc/delta/testing/gen.h"
#include "doc/delta/testing/stream.h"

namespace pelm::doc::delta {

template <class T>
Bytes encode_value(const T& v) {
  return testing::bytes_of(v);
}
inline Bytes encode_value(const ElementPayload& p) {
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

// The groups, in the order the round-trip test runs them with one generator.
void round_trip_paint_types(testing::Rng& rng, int count);    // roundtrip_paint_test.cpp
void round_trip_shape_types(testing::Rng& rng, int count);    // roundtrip_shape_test.cpp
void round_trip_element_types(testing::Rng& rng, int count);  // roundtrip_element_test.cpp

}  // namespace pelm::doc::delta
