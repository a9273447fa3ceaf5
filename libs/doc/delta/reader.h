// Reader: a cursor over the bytes of a delta stream or of one record body, with the checks every
// decoder relies on. A reader made for a record body is `bounded`: a length or count that claims
// more bytes than the body holds is then `Length`; at stream level it is `Truncated`.
//
//   Reader r(body, /*bounded=*/true);
//   auto n = r.count(8);        // a list of f64: each item takes at least 8 bytes
//   auto s = r.string();        // u32 length, then UTF-8
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "doc/delta/error.h"

namespace pelm::doc::delta {

class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, bool bounded) : bytes_(bytes), bounded_(bounded) {}

  bool bounded() const { return bounded_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

  Decoding<uint8_t> u8();
  Decoding<uint16_t> u16();
  Decoding<uint32_t> u32();
  Decoding<uint64_t> u64();
  Decoding<double> f64();
  // The next n bytes as a view into the input.
  Decoding<std::span<const uint8_t>> take(size_t n);
  // A u32-counted byte block, copied out.
  Decoding<std::vector<uint8_t>> bytes();
  // A u32 item count, checked against the bytes after it at `min_item` bytes (at least 1) an item.
  Decoding<uint32_t> count(size_t min_item);
  // A u32-counted string that must be valid UTF-8, copied out.
  Decoding<std::string> string();

 private:
  DeltaError too_long() const { return bounded_ ? DeltaError::length() : DeltaError::truncated(); }
  template <class U>
  Decoding<U> fixed();

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool bounded_ = false;
};

}  // namespace pelm::doc::delta
