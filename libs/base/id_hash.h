// IdHash: the hasher of every map keyed by element ids (and of a few maps with integer or
// byte-string keys).
//
// A hash starts from a per-process random key and mixes each written value in with the
// SplitMix64 finaliser, so hashing an id costs one xor and three mix steps. The key differs from
// one run to the next: nothing may depend on the iteration order of an IdHash map.
//
//   std::unordered_map<pelm::doc::Id, int, pelm::base::IdHash> depth;
//
//   pelm::base::IdHasher h = pelm::base::IdHash{}.hasher();
//   h.write_u64(7);
//   uint64_t v = h.finish();
//
// Types outside this library join in by declaring `hash_append(IdHasher&, const T&)` in their own
// namespace.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/splitmix64.h"

namespace pelm::base {

// The key shared by every IdHash of the process: made once, on first use, from the operating
// system's random source, under a one-time lock.
uint64_t id_hash_process_key();

// The running state of one hash.
class IdHasher {
 public:
  explicit IdHasher(uint64_t key) : state_(key) {}

  void write_u64(uint64_t v) { state_ = splitmix64_mix(state_ ^ v); }
  // A machine-word count (a length) is mixed like any u64.
  void write_count(size_t n) { write_u64(n); }
  // Mixes the bytes in little-endian 8-byte chunks, the last one zero-padded at its high end.
  // An empty string changes nothing.
  void write_bytes(std::span<const uint8_t> bytes);

  uint64_t finish() const { return state_; }

 private:
  uint64_t state_;
};

template <std::unsigned_integral T>
void hash_append(IdHasher& h, T v) {
  h.write_u64(v);
}

// A byte string as a map key: its length first, then its bytes.
inline void hash_append(IdHasher& h, std::string_view s) {
  h.write_count(s.size());
  h.write_bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

// The hasher factory kept by a map; also usable directly as the map's hash function.
struct IdHash {
  uint64_t key = id_hash_process_key();

  IdHasher hasher() const { return IdHasher(key); }

  template <class T>
  size_t operator()(const T& v) const {
    IdHasher h(key);
    hash_append(h, v);
    return h.finish();
  }
};

}  // namespace pelm::base
