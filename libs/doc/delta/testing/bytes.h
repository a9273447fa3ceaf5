// Test support: byte vectors written as hex, and one-value encode and decode helpers.
//
//   EXPECT_EQ(bytes_of(flags), hex("00 00 01 00 00 01"));
//   auto v = decode_bytes<Size>(hex("00 ..."));   // a bounded reader over the bytes
#pragma once

#include <string_view>

#include "doc/delta/decode.h"
#include "doc/delta/wire.h"

namespace pelm::doc::delta::testing {

// "00 FF 0a": pairs of hex digits; anything else between them is skipped.
Bytes hex(std::string_view text);

// Concatenation, for building inputs from pieces.
Bytes cat(std::initializer_list<Bytes> parts);

// The little-endian bytes of an f64.
Bytes f64_bytes(double v);

template <class T>
Bytes bytes_of(const T& v) {
  Bytes b;
  enc(b, v);
  return b;
}

// Decodes one T from the whole of `b`; bytes left over are `Trailing`.
template <class T>
Decoding<T> decode_bytes(const Bytes& b, bool bounded = true) {
  Reader r(b, bounded);
  auto v = decode<T>(r);
  if (v && !r.at_end()) return std::unexpected(DeltaError::trailing());
  return v;
}

}  // namespace pelm::doc::delta::testing
