/*
 * Reads little-endian values at a cursor and checks the bytes left before each step. Fixed-width
 * reads and take report Truncated when the input runs short, while the counted reads pass an
 * excessive claim to too_long, which picks the error by the reader's kind. A counted read that
 * fails after its u32 has already moved past that prefix.
 */
#include "doc/delta/reader.h"

#include <bit>
#include <cstring>

#include "doc/delta/internal/utf8.h"

namespace pelm::doc::delta {

template <class U>
Decoding<U> Reader::fixed() {
  if (remaining() < sizeof(U)) return std::unexpected(DeltaError::truncated());
  U v;
  // Copied rather than cast, because the cursor may stand at an unaligned address.
  std::memcpy(&v, bytes_.data() + pos_, sizeof(U));
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  pos_ += sizeof(U);
  return v;
}

Decoding<uint8_t> Reader::u8() {
  return fixed<uint8_t>();
}
Decoding<uint16_t> Reader::u16() {
  return fixed<uint16_t>();
}
Decoding<uint32_t> Reader::u32() {
  return fixed<uint32_t>();
}
Decoding<uint64_t> Reader::u64() {
  return fixed<uint64_t>();
}
Decoding<double> Reader::f64() {
  auto bits = fixed<uint64_t>();
  if (!bits) return std::unexpected(bits.error());
  return std::bit_cast<double>(*bits);
}

Decoding<std::span<const uint8_t>> Reader::take(size_t n) {
  if (remaining() < n) return std::unexpected(DeltaError::truncated());
  auto out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Decoding<std::vector<uint8_t>> Reader::bytes() {
  auto n = u32();
  if (!n) return std::unexpected(n.error());
  // Checked before the vector is made, so a huge claimed length allocates nothing.
  if (*n > remaining()) return std::unexpected(too_long());
  auto view = bytes_.subspan(pos_, *n);
  pos_ += *n;
  return std::vector<uint8_t>(view.begin(), view.end());
}

Decoding<uint32_t> Reader::count(size_t min_item) {
  auto n = u32();
  if (!n) return std::unexpected(n.error());
  // Treating 0 as 1 avoids a division by zero. With 20 bytes left and 8 an item, 20 / 8 = 2, so a
  // count of 3 fails.
  const size_t m = min_item == 0 ? 1 : min_item;
  // n × m exceeds what is left exactly when n > remaining / m (no product is formed).
  if (*n > remaining() / m) return std::unexpected(too_long());
  return *n;
}

Decoding<std::string> Reader::string() {
  auto n = u32();
  if (!n) return std::unexpected(n.error());
  if (*n > remaining()) return std::unexpected(too_long());
  const char* at = reinterpret_cast<const char*>(bytes_.data() + pos_);
  std::string_view text(at, *n);
  if (!internal::valid_utf8(text)) return std::unexpected(DeltaError::utf8());
  pos_ += *n;
  return std::string(text);
}

}  // namespace pelm::doc::delta
