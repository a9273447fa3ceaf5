#include "doc/delta/slots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pelm::doc::delta {

Slots::Slots(std::vector<SlotKey> keys) : keys_(std::move(keys)) {
  std::sort(keys_.begin(), keys_.end());
  tree_.assign(keys_.size() + 1, 0);
}

size_t Slots::position(const SlotKey& key) const {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) {
    std::fputs("delta diff: unplanned key\n", stderr);
    std::abort();
  }
  return static_cast<size_t>(it - keys_.begin());
}

void Slots::add(const SlotKey& key, int64_t amount) {
  for (size_t i = position(key) + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += amount;
}

uint32_t Slots::rank_before(const SlotKey& key) const {
  int64_t sum = 0;
  for (size_t i = position(key); i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return static_cast<uint32_t>(std::clamp<int64_t>(sum, 0, UINT32_MAX));
}

}  // namespace pelm::doc::delta
