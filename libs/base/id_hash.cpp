#include "base/id_hash.h"

#include <array>
#include <bit>
#include <cstring>
#include <mutex>

#include "base/entropy.h"
#include "base/siphash.h"

namespace pelm::base {

void IdHasher::write_bytes(std::span<const uint8_t> bytes) {
  const size_t n = bytes.size();
  const size_t full = n / 8 * 8;
  for (size_t i = 0; i < full; i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, bytes.data() + i, 8);
    if constexpr (std::endian::native == std::endian::big) chunk = std::byteswap(chunk);
    write_u64(chunk);
  }
  if (full < n) {
    uint64_t chunk = 0;
    for (size_t b = full; b < n; ++b) chunk |= uint64_t{bytes[b]} << (8 * (b - full));
    write_u64(chunk);
  }
}

uint64_t id_hash_process_key() {
  static std::once_flag once;
  static uint64_t key = 0;
  std::call_once(once, [] {
    // Any constant serves: the randomness comes from the hasher's two keys.
    constexpr uint64_t SEED = 0x70656c6d2d696468ULL;
    std::array<uint8_t, 8> bytes{};
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(SEED >> (8 * i));
    key = siphash13(random_u64(), random_u64(), bytes);
  });
  return key;
}

}  // namespace pelm::base
