/*
 * Groups the planned keys by slot into sorted runs of one array and keeps their counts in a
 * parallel array of Fenwick trees. The constructor fixes the runs for good; add and rank_before
 * then find a key by binary search and walk its slot's tree.
 */
#include "doc/delta/slots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pelm::doc::delta {

SlotTable::SlotTable(size_t slots, const std::vector<std::pair<uint32_t, SlotKey>>& planned)
    : start_(slots + 1, 0), keys_(planned.size()), tree_(planned.size(), 0) {
  // Sizes are stored one place up so that the running sum turns them into starts: slots of 2 and 1
  // keys give 0, 2, 1 and then 0, 2, 3.
  for (const auto& [slot, key] : planned) ++start_[slot + 1];
  for (size_t s = 0; s < slots; ++s) start_[s + 1] += start_[s];
  std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
  for (const auto& [slot, key] : planned) keys_[fill[slot]++] = key;
  for (size_t s = 0; s < slots; ++s)
    if (start_[s + 1] - start_[s] > 1)
      std::sort(keys_.begin() + start_[s], keys_.begin() + start_[s + 1]);
}

size_t SlotTable::position(uint32_t slot, const SlotKey& key) const {
  const auto begin = keys_.begin() + start_[slot], end = keys_.begin() + start_[slot + 1];
  auto it = std::lower_bound(begin, end, key);
  if (it == end || *it != key) {
    std::fputs("delta diff: unplanned key\n", stderr);
    std::abort();
  }
  return static_cast<size_t>(it - begin);
}

// Within a slot the tree is 1-based: entry i of the slot lives at tree_[start + i - 1].
void SlotTable::add(uint32_t slot, const SlotKey& key, int64_t amount) {
  const size_t base = start_[slot], n = start_[slot + 1] - base;
  // The step is the lowest set bit of i. With 5 keys, an add at position 2 updates entries 3 and
  // 4.
  for (size_t i = position(slot, key) + 1; i <= n; i += i & (~i + 1)) tree_[base + i - 1] += amount;
}

uint32_t SlotTable::rank_before(uint32_t slot, const SlotKey& key) const {
  const size_t base = start_[slot];
  int64_t sum = 0;
  // The 0-based position equals the number of lower keys, so the key's own count stays out.
  // Position 3 sums entries 3 and 2.
  for (size_t i = position(slot, key); i > 0; i -= i & (~i + 1)) sum += tree_[base + i - 1];
  return static_cast<uint32_t>(std::clamp<int64_t>(sum, 0, UINT32_MAX));
}

namespace {
std::vector<std::pair<uint32_t, SlotKey>> in_slot_zero(const std::vector<SlotKey>& keys) {
  std::vector<std::pair<uint32_t, SlotKey>> out;
  out.reserve(keys.size());
  for (const SlotKey& k : keys) out.emplace_back(0, k);
  return out;
}
}  // namespace

Slots::Slots(const std::vector<SlotKey>& keys) : table_(1, in_slot_zero(keys)) {}

}  // namespace pelm::doc::delta
