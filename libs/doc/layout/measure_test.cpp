#include "doc/layout/measure.h"

#include <gtest/gtest.h>

#include "doc/layout/test_pages.h"

namespace pelm::doc::layout {
namespace {

using namespace testing;

TEST(LayoutMeasureCache, KeysOnTextRelevantFieldsOnly) {
  FakeMeasurer inner;
  MeasureCache cache;
  CachedMeasurer m(inner, cache);
  Element a = text(1, "Hello");
  Element b = text(2, "Hello");
  b.position = Position{Coord::Value{5}, Coord::Value{5}};
  b.fills.push_back(FillLayer{.paint = Paint::Solid{.color = ColorSpec::Hex{Color{1, 2, 3}}}});
  m.measure(a, std::nullopt);
  m.measure(b, std::nullopt);
  EXPECT_EQ(inner.calls, 1) << "other ids, positions and paints share the entry";

  m.measure(a, 200.0);
  m.measure(a, 200.0);
  EXPECT_EQ(inner.calls, 2) << "a width makes its own entry, then hits";

  Element bigger = a;
  bigger.kind.get_if<ElementKind::Text>()->style->size = Bound<double>{20, std::nullopt};
  m.measure(bigger, std::nullopt);
  EXPECT_EQ(inner.calls, 3) << "a font size change misses";

  Element r = rect(3, 10, 10);
  m.measure(r, std::nullopt);
  m.measure(r, std::nullopt);
  EXPECT_EQ(inner.calls, 5) << "non-text is never cached";
  EXPECT_EQ(cache.size(), 3u);
}

TEST(LayoutMeasureCache, EmptiesWhenFullOnTheNextMiss) {
  FakeMeasurer inner;
  MeasureCache cache;
  CachedMeasurer m(inner, cache);
  Element t = text(1, "x");
  for (size_t i = 0; i < MeasureCache::MAX_ENTRIES; ++i) m.measure(t, static_cast<double>(i));
  EXPECT_EQ(cache.size(), MeasureCache::MAX_ENTRIES);
  m.measure(t, 0.0);
  EXPECT_EQ(cache.size(), MeasureCache::MAX_ENTRIES) << "a hit changes nothing";
  m.measure(t, -1.0);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(LayoutMeasureCache, PassesTokenQueriesThrough) {
  FakeMeasurer inner;
  MeasureCache cache;
  CachedMeasurer m(inner, cache);
  EXPECT_EQ(m.token_number(Bound<double>{4, std::nullopt}), 4.0);
  EXPECT_EQ(m.token_weight("w"), std::nullopt);
}

}  // namespace
}  // namespace pelm::doc::layout
