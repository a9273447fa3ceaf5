// Slots: the diff's model of one parent's children on the receiving side. Every child the diff
// will ever place under the parent has a planned key (i64, u32), ordered lexicographically; a
// count of 1 at a key means the receiver holds a child there now, and the number of children held
// at lower keys is the index a child with that key has. Counts live in a Fenwick tree, so each
// update and each index costs O(log n). `SlotTable` holds the slots of every parent of a page in
// two flat arrays; `Slots` is a table of one.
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

class SlotTable {
 public:
  SlotTable() = default;
  // `planned` holds (slot, key) pairs for slots 0 .. slots - 1, in any order.
  SlotTable(size_t slots, const std::vector<std::pair<uint32_t, SlotKey>>& planned);

  // Adds `amount` at `key` of `slot`. A key that was not planned stops the program.
  void add(uint32_t slot, const SlotKey& key, int64_t amount);
  // The sum of the counts below `key` in `slot`, clamped to 0 .. 4,294,967,295.
  uint32_t rank_before(uint32_t slot, const SlotKey& key) const;

 private:
  size_t position(uint32_t slot, const SlotKey& key) const;

  std::vector<uint32_t> start_;  // per slot, its first key; one more entry ends the last slot
  std::vector<SlotKey> keys_;    // sorted within each slot
  std::vector<int64_t> tree_;    // per slot a Fenwick tree over its key positions
};

class Slots {
 public:
  Slots() = default;
  explicit Slots(const std::vector<SlotKey>& keys);

  void add(const SlotKey& key, int64_t amount) { table_.add(0, key, amount); }
  uint32_t rank_before(const SlotKey& key) const { return table_.rank_before(0, key); }

 private:
  SlotTable table_;
};

}  // namespace pelm::doc::delta
