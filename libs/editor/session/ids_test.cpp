#include "editor/session/ids.h"

#include <gtest/gtest.h>

#include <set>

namespace pelm::editor::session {
namespace {

using doc::Element;
using doc::ElementKind;
using doc::Id;

// Replays the mint's own sequence for seed 0 to find the n-th candidate.
uint64_t candidate(uint64_t seed, int n) {
  uint64_t state = splitmix_step(seed);
  for (int i = 0; i <= n; ++i) state += 0x9e3779b97f4a7c15ULL;
  return splitmix_step(state);
}

TEST(Mint, KnownSequenceForSeedZero) {
  EXPECT_EQ(splitmix_step(0), 0xe220a8397b1dcdafULL);
  const SceneIndex empty;
  Mint mint(0, empty);
  EXPECT_EQ(mint.element(), Id{0xb382a305f4414f5eULL});
  EXPECT_EQ(mint.element(), Id{0x631a9154fbabf717ULL});
  EXPECT_EQ(mint.element(), Id{0xa80aba8c86640906ULL});
  // The same seed and index give the same ids.
  Mint again(0, empty);
  EXPECT_EQ(again.element(), Id{0xb382a305f4414f5eULL});
}

TEST(Mint, SkipsIdsInUse) {
  // The page already uses the first candidate: it is skipped.
  doc::Document page;
  page.roots.emplace_back(Id{candidate(0, 0)}, ElementKind::Rect{});
  const SceneIndex index = SceneIndex::shape_of(page);
  Mint mint(0, index);
  EXPECT_EQ(mint.element(), Id{candidate(0, 1)});
  // A layer id comes from the same sequence and never repeats an element id of this mint.
  const Id layer = mint.layer();
  EXPECT_EQ(layer, Id{candidate(0, 2)});
  std::set<uint64_t> seen{candidate(0, 1), layer.value};
  for (int i = 0; i < 2'000; ++i) {
    const Id a = mint.element(), b = mint.layer();
    EXPECT_NE(a.value, 0u);
    EXPECT_NE(b.value, 0u);
    EXPECT_TRUE(seen.insert(a.value).second);
    EXPECT_TRUE(seen.insert(b.value).second);
    EXPECT_FALSE(index.get(a));
  }
}

TEST(Mint, LayerIdsAvoidTheDocumentsLayersThroughASharedSet) {
  // The document's fill carries the id the first draw would give.
  doc::Document page;
  Element el(Id{1}, ElementKind::Rect{});
  doc::FillLayer fill;
  fill.id = Id{candidate(5, 0)};
  el.fills.push_back(fill);
  page.roots.push_back(el);
  const SceneIndex index = SceneIndex::shape_of(page);

  auto shared = std::make_shared<LayerIdCell>();
  Mint a = Mint::with_cache(5, index, &page, shared);
  EXPECT_EQ(a.layer(), Id{candidate(5, 1)});
  ASSERT_TRUE(shared->ids);
  EXPECT_EQ(shared->ids->size(), 2u);  // built once: the fill's id, then the new one
  // A second mint with the same seed skips both: the document's and the one minted by `a`.
  Mint b = Mint::with_cache(5, index, &page, shared);
  EXPECT_EQ(b.layer(), Id{candidate(5, 2)});
  // Element ids do not consult the shared set.
  Mint c = Mint::with_cache(5, index, &page, shared);
  EXPECT_EQ(c.element(), Id{candidate(5, 0)});
  // A mint without a document avoids only the page's elements and its own ids.
  Mint d(5, index);
  EXPECT_EQ(d.layer(), Id{candidate(5, 0)});
}

TEST(Mint, SeedsDiffer) {
  std::set<uint64_t> seeds;
  for (int i = 0; i < 100; ++i) seeds.insert(random_seed());
  EXPECT_EQ(seeds.size(), 100u);
}

}  // namespace
}  // namespace pelm::editor::session
