#include "base/id_hash.h"

#include <array>
#include <mutex>

#include "base/entropy.h"
#include "base/siphash.h"

namespace pelm::base {

void IdHasher::write_bytes(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint64_t chunk = 0;
    for (size_t b = 0; b < 8 && i + b < bytes.size(); ++b) chunk |= uint64_t{bytes[i + b]} << (8 * b);
    write_u64(chunk);
    i += 8;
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
