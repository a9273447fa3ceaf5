#include "base/flat_map.h"

#include <map>

#include <gtest/gtest.h>

#include "base/id_hash.h"
#include "base/splitmix64.h"

namespace pelm::base {
namespace {

// Keys that all hash to the same slot make long probe runs, so erasing must shift correctly.
struct CollidingHash {
  size_t operator()(uint64_t k) const { return k % 3; }
};

template <class Hash>
void agree_with_std_map(uint64_t seed, uint64_t key_range) {
  FlatMap<uint64_t, int, Hash> flat;
  std::map<uint64_t, int> ref;
  SplitMix64 rng{seed};
  for (int step = 0; step < 20000; ++step) {
    const uint64_t k = rng.next() % key_range;
    switch (rng.next() % 4) {
      case 0:
      case 1:
        flat[k] = step;
        ref[k] = step;
        break;
      case 2:
        EXPECT_EQ(flat.erase(k), ref.erase(k));
        break;
      default: {
        auto it = flat.find(k);
        auto jt = ref.find(k);
        ASSERT_EQ(it == flat.end(), jt == ref.end());
        if (jt != ref.end()) {
          EXPECT_EQ(it->second, jt->second);
        }
      }
    }
    ASSERT_EQ(flat.size(), ref.size());
  }
  size_t seen = 0;
  for (const auto& [k, v] : flat) {
    EXPECT_EQ(ref.at(k), v);
    ++seen;
  }
  EXPECT_EQ(seen, ref.size());
}

TEST(FlatMap, AgreesWithAnOrderedMapUnderRandomInsertsAndErases) {
  agree_with_std_map<IdHash>(1, 500);
  agree_with_std_map<CollidingHash>(2, 60);
}

TEST(FlatMap, TryEmplaceKeepsTheFirstValueAndEqualityIgnoresOrder) {
  FlatMap<uint64_t, int, IdHash> a, b;
  EXPECT_TRUE(a.try_emplace(1, 10).second);
  EXPECT_FALSE(a.try_emplace(1, 20).second);
  EXPECT_EQ(a.at(1), 10);
  a.insert_or_assign(2, 5);
  b.reserve(100);
  b[2] = 5;
  b[1] = 10;
  EXPECT_TRUE(a == b);
  b[1] = 11;
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a.contains(3));
}

}  // namespace
}  // namespace pelm::base
