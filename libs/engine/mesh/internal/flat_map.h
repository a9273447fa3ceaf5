// A hash map from 64-bit keys to 32-bit values in one flat table (open addressing, linear
// probing), for the per-call vertex and edge maps of mesh building: one allocation per map
// instead of one per entry.
//
//   FlatMap m(expected_entries);
//   auto [value, fresh] = m.try_emplace(key, next_index);   // value: a reference into the table
//   if (const uint32_t* v = m.find(key)) { ... }
#pragma once

#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelm::engine::internal {

class FlatMap {
 public:
  // Room for `expected` entries at a load of at most one half.
  explicit FlatMap(size_t expected) {
    size_t cap = std::bit_ceil(std::max<size_t>(16, expected * 2));
    slots_.resize(cap);
    mask_ = cap - 1;
    shift_ = 64 - std::countr_zero(cap);
  }

  // The value under `key`, inserting `value` when the key is new (second: whether it was).
  std::pair<uint32_t&, bool> try_emplace(uint64_t key, uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) grow();
    Slot& s = probe(key);
    if (s.used) return {s.value, false};
    s = Slot{key, value, 1};
    ++size_;
    return {s.value, true};
  }

  const uint32_t* find(uint64_t key) const {
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t value = 0;
    uint32_t used = 0;
  };

  size_t home(uint64_t key) const { return size_t((key * 0x9e3779b97f4a7c15ULL) >> shift_); }

  Slot& probe(uint64_t key) {
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used || s.key == key) return s;
    }
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    shift_ = 64 - std::countr_zero(slots_.size());
    for (const Slot& s : old)
      if (s.used) probe(s.key) = s;
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 0;
  size_t size_ = 0;
};

}  // namespace pelm::engine::internal
