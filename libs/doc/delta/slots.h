// Slots: the diff's model of one parent's children on the receiving side. Every child the diff
// will ever place under the parent has a planned key (i64, u32), ordered lexicographically; a
// count of 1 at a key means the receiver holds a child there now, and the number of children held
// at lower keys is the index a child with that key has. Counts live in a Fenwick tree, so each
// update and each index costs O(log n).
//
//   Slots s({{0, 0}, {1, 0}, {-1, 1}});
//   s.add({0, 0}, 1);
//   uint32_t at = s.rank_before({1, 0});   // 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelm::doc::delta {

using SlotKey = std::pair<int64_t, uint32_t>;

class Slots {
 public:
  Slots() = default;
  explicit Slots(std::vector<SlotKey> keys);

  // Adds `amount` at `key`. A key that was not planned stops the program.
  void add(const SlotKey& key, int64_t amount);
  // The sum of the counts below `key`, clamped to 0 .. 4,294,967,295.
  uint32_t rank_before(const SlotKey& key) const;

 private:
  size_t position(const SlotKey& key) const;

  std::vector<SlotKey> keys_;
  std::vector<int64_t> tree_;  // Fenwick tree over key positions, 1-based
};

}  // namespace pelm::doc::delta
