// Allocation counts of the scene deltas. This binary replaces the global allocator with one that
// counts the calls and bytes of the current thread, so it runs apart from the library's other
// tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "doc/delta/appearance.h"
#include "doc/delta/delta.h"
#include "doc/delta/testing/bytes.h"
#include "doc/delta/testing/gen.h"

namespace {
thread_local size_t g_allocations = 0;
thread_local size_t g_bytes = 0;
}  // namespace

void* operator new(size_t n) {
  ++g_allocations;
  g_bytes += n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace pelm::doc::delta {
namespace {

struct Count {
  size_t allocations = g_allocations;
  size_t bytes = g_bytes;
  size_t new_allocations() const { return g_allocations - allocations; }
  size_t new_bytes() const { return g_bytes - bytes; }
};

TEST(DeltaAllocations, ElementAppearanceAllocatesNothingAfterWarmUp) {
  testing::Rng rng{11};
  std::vector<std::pair<Element, Element>> pairs;
  for (int i = 0; i < 200; ++i) {
    Element a = testing::random_element(rng, Id{1});
    Element b = rng.chance(50) ? Element(a) : testing::random_element(rng, Id{1});
    if (rng.chance(30) && !b.fills.empty()) b.fills[0].off = !b.fills[0].off;
    pairs.emplace_back(std::move(a), std::move(b));
  }
  for (const auto& [a, b] : pairs) (void)same_element_appearance(a, b);  // warm-up
  const Count c;
  for (const auto& [a, b] : pairs) (void)same_element_appearance(a, b);
  EXPECT_EQ(c.new_allocations(), 0u);
}

TEST(DeltaAllocations, HostileCountsReserveAtMostSixteenKiB) {
  // A body claiming four billion strings: refused by the count check, nothing reserved.
  const Bytes claim = testing::cat({testing::hex("FF FF FF FF"), Bytes(64, 0)});
  {
    const Count c;
    Reader r(claim, true);
    EXPECT_EQ(decode<std::vector<std::string>>(r).error(), DeltaError::length());
    EXPECT_EQ(c.new_bytes(), 0u);
  }
  // A count the body can hold reserves at most 16 KiB before the first item fails.
  const Bytes many = testing::cat(
      {testing::hex("00 00 01 00"), testing::hex("01 00 00 00 FF"), Bytes(4 << 16, 0)});
  {
    const Count c;
    Reader r(many, true);
    EXPECT_EQ(decode<std::vector<std::string>>(r).error(), DeltaError::utf8());
    EXPECT_LE(c.new_bytes(), 16u * 1024);
    EXPECT_GT(c.new_bytes(), 0u);
  }
}

}  // namespace
}  // namespace pelm::doc::delta
