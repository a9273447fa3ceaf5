#include "doc/layout/dense_map.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "base/id_hash.h"
#include "base/splitmix64.h"

namespace pelm::doc::layout {
namespace {

// Every key in one of eight homes with equal hash bits: long probe runs, and every probe has to
// compare keys.
struct Clumped {
  size_t operator()(uint64_t k) const { return k & 7; }
};

// Random inserts, overwrites and erases (by key and by iterator) against a reference map, checked
// both ways (every reference key found with its value, every entry iterated is in the reference)
// after each step. A small key range makes erases hit and probe runs wrap around the table.
template <class Hash>
void check_against_reference(uint64_t seed) {
  DenseMap<uint64_t, std::string, Hash> m;
  std::unordered_map<uint64_t, std::string> ref;
  base::SplitMix64 rng{seed};
  auto agree = [&](int step) {
    ASSERT_EQ(m.size(), ref.size()) << "step " << step;
    for (const auto& [k, v] : ref) {
      auto it = m.find(k);
      ASSERT_NE(it, m.end()) << "step " << step << " key " << k;
      ASSERT_EQ(it->second, v) << "step " << step << " key " << k;
    }
    for (const auto& [k, v] : m) ASSERT_TRUE(ref.contains(k) && ref.at(k) == v) << "step " << step << " key " << k;
  };
  for (int step = 0; step < 3000; ++step) {
    const uint64_t k = rng.next() % 200;
    const std::string v = std::to_string(rng.next() % 1000);
    switch (rng.next() % 6) {
      case 0: {
        const bool inserted = m.try_emplace(k, v).second;
        ASSERT_EQ(inserted, ref.try_emplace(k, v).second);
        break;
      }
      case 1:
        m.insert_or_assign(k, v);
        ref.insert_or_assign(k, v);
        break;
      case 2: m[k] += v, ref[k] += v; break;
      case 3: ASSERT_EQ(m.erase(k), ref.erase(k)); break;
      case 4:
        if (auto it = m.find(k); it != m.end()) m.erase(it), ref.erase(k);
        break;
      default:
        if (step % 997 == 0) m.clear(), ref.clear();
        ASSERT_EQ(m.contains(k), ref.contains(k));
        break;
    }
    agree(step);
  }
}

TEST(LayoutDenseMap, AgreesWithAReferenceMap) {
  check_against_reference<base::IdHash>(1);
  check_against_reference<Clumped>(2);
}

// Appending unindexed then indexing once equals inserting one by one with the last value winning,
// repeats or not, after indexed entries or into an empty map.
TEST(LayoutDenseMap, ReindexKeepsTheLastValueOfARepeatedKey) {
  for (uint64_t range : {0u, 300u, 3u}) {  // 0: distinct keys
    DenseMap<uint64_t, std::string, Clumped> m;
    std::unordered_map<uint64_t, std::string> ref;
    m.insert_or_assign(7, "indexed");
    ref[7] = "indexed";
    base::SplitMix64 rng{range};
    for (int i = 0; i < 500; ++i) {
      const uint64_t k = range == 0 ? 100 + static_cast<uint64_t>(i) : rng.next() % range;
      m.append_unindexed(k, std::to_string(i));
      ref.insert_or_assign(k, std::to_string(i));
    }
    EXPECT_EQ(m.reindex(), range != 0) << range;
    ASSERT_EQ(m.size(), ref.size()) << range;
    for (const auto& [k, v] : ref) EXPECT_EQ(m.at(k), v) << range << " key " << k;
    m.erase(ref.begin()->first);
    m.try_emplace(5000, "later");
    EXPECT_EQ(m.at(5000), "later") << "the map stays usable";
  }
}

// A map appended the keys of an indexed one, in the same order, takes its slot table; one whose
// keys differ in order, in number or by a repeat is indexed on its own. Every case then answers
// like a map filled one key at a time.
TEST(LayoutDenseMap, ReindexLikeServesOnlyTheSameKeysInTheSameOrder) {
  const std::vector<uint64_t> keys{4, 12, 9, 1, 20, 17, 3};
  struct Case {
    const char* name;
    std::vector<uint64_t> ours;
  };
  const std::vector<Case> cases{
      {"same keys", keys},
      {"other order", {12, 4, 9, 1, 20, 17, 3}},
      {"one more", {4, 12, 9, 1, 20, 17, 3, 30}},
      {"a repeat", {4, 12, 9, 4, 20, 17, 3}},
  };
  DenseMap<uint64_t, std::string, Clumped> indexed;
  for (uint64_t k : keys) indexed.append_unindexed(k, "x");
  ASSERT_FALSE(indexed.reindex());
  for (const Case& c : cases) {
    DenseMap<uint64_t, int, Clumped> m;
    std::unordered_map<uint64_t, int> ref;
    for (size_t i = 0; i < c.ours.size(); ++i) {
      m.append_unindexed(c.ours[i], static_cast<int>(i));
      ref.insert_or_assign(c.ours[i], static_cast<int>(i));
    }
    EXPECT_EQ(m.reindex_like(indexed), ref.size() != c.ours.size()) << c.name;
    ASSERT_EQ(m.size(), ref.size()) << c.name;
    for (const auto& [k, v] : ref) EXPECT_EQ(m.at(k), v) << c.name << " key " << k;
    EXPECT_FALSE(m.contains(99)) << c.name;
    m.try_emplace(99, -1);
    EXPECT_EQ(m.at(99), -1) << c.name << ": the map stays usable";
  }
}

// A writer that appends the same keys to two maps in lockstep indexes the second from the
// first's slots; reserving room for unindexed entries leaves the map empty and usable. A count
// that differs (the first map dropped a repeat) makes the second index itself.
TEST(LayoutDenseMap, ReindexAsAppendedTakesTheSlotsOfAMapOfTheSameCount) {
  const std::vector<uint64_t> keys{4, 12, 9, 1, 20, 17, 3, 4};
  DenseMap<uint64_t, std::string, Clumped> first;
  DenseMap<uint64_t, int, Clumped> lockstep, shorter;
  first.reserve_unindexed(keys.size());
  lockstep.reserve_unindexed(keys.size());
  EXPECT_TRUE(first.empty());
  EXPECT_FALSE(first.contains(4));
  for (size_t i = 0; i < keys.size(); ++i) {
    first.append_unindexed(keys[i], std::to_string(i));
    lockstep.append_unindexed(keys[i], static_cast<int>(i));
    if (i + 1 < keys.size()) shorter.append_unindexed(keys[i], static_cast<int>(i));
  }
  ASSERT_TRUE(first.reindex()) << "4 repeats";
  EXPECT_TRUE(lockstep.reindex_as_appended_with(first)) << "counts differ: indexed on its own";
  EXPECT_FALSE(shorter.reindex_as_appended_with(first));
  for (auto* m : {&lockstep, &shorter}) {
    ASSERT_EQ(m->size(), 7u);
    for (size_t i = 1; i + 1 < keys.size(); ++i) EXPECT_EQ(m->at(keys[i]), static_cast<int>(i)) << "key " << keys[i];
    EXPECT_EQ(m->at(4), m == &lockstep ? 7 : 0) << "the value added last stays";
    EXPECT_FALSE(m->contains(99));
    m->try_emplace(99, -1);
    EXPECT_EQ(m->at(99), -1) << "the map stays usable";
  }
}

TEST(LayoutDenseMap, CopiesAndComparesAsValues) {
  using Map = DenseMap<uint64_t, std::string, Clumped>;
  Map empty, a, b;
  EXPECT_EQ(empty, Map{});
  EXPECT_FALSE(empty.contains(3));
  EXPECT_EQ(empty.find(3), empty.end());
  EXPECT_THROW((void)empty.at(3), std::out_of_range);
  for (uint64_t k = 0; k < 50; ++k) a[k] = std::to_string(k);
  for (uint64_t k = 50; k-- > 0;) b[k] = std::to_string(k);
  EXPECT_EQ(a, b) << "insertion order does not matter";
  EXPECT_NE(a, empty);

  Map c = a;
  c[7] = "changed";
  EXPECT_EQ(a.at(7), "7") << "a copy owns its entries";
  EXPECT_NE(a, c);
  c.erase(7);
  c[7] = "7";
  EXPECT_EQ(a, c);
  b.erase(49);
  EXPECT_NE(a, b) << "sizes differ";
  b[49] = "other";
  EXPECT_NE(a, b) << "values differ";

  const Map& same = c;
  c = same;
  EXPECT_EQ(a, c) << "self-assignment keeps the map";
  Map moved = std::move(c);
  EXPECT_EQ(a, moved);
  moved.reserve(1000);
  EXPECT_EQ(a, moved) << "reserving rebuilds the slots and keeps every entry";
}

}  // namespace
}  // namespace pelm::doc::layout
