/*
 * Exercises `CachedMeasurer` over measurers that count their `measure` calls, so a count that
 * stays put shows a hit and one that rises shows a miss or a bypass. Tests build a text, measure
 * it, change one input and measure again, judging the result by the count, the returned size or
 * `cache.size()`. The counts are running totals within a test, so a measure call added midway
 * shifts the expectations after it. A second measurer, backed by editable token maps, lets a test
 * change what a token stands for while the element itself stays the same.
 */
#include "doc/layout/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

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
  // Non-text goes straight to the inner measurer, so both calls count: 3 + 2 = 5.
  EXPECT_EQ(inner.calls, 5) << "non-text is never cached";
  // The three entries are "Hello" with no width, "Hello" at width 200, and "Hello" at font size
  // 20; the rectangle left none.
  EXPECT_EQ(cache.size(), 3u);
}

TEST(LayoutMeasureCache, EmptiesWhenFullOnTheNextMiss) {
  FakeMeasurer inner;
  MeasureCache cache;
  CachedMeasurer m(inner, cache);
  Element t = text(1, "x");
  // The width is part of the key, so widths 0 to 16383 make 16384 distinct entries and fill the
  // cache exactly, without emptying it.
  for (size_t i = 0; i < MeasureCache::MAX_ENTRIES; ++i) m.measure(t, static_cast<double>(i));
  EXPECT_EQ(cache.size(), MeasureCache::MAX_ENTRIES);
  m.measure(t, 0.0);
  EXPECT_EQ(cache.size(), MeasureCache::MAX_ENTRIES) << "a hit changes nothing";
  // No earlier width was -1, so this misses at the limit: the map is emptied first and then takes
  // the new size, leaving one entry.
  m.measure(t, -1.0);
  EXPECT_EQ(cache.size(), 1u);
}

// A measurer over a small token table: a text is 2.5 font sizes wide per character and 1.2 font
// sizes tall, its size taken from the style (through its token) and its weight token recorded.
struct TokenMeasurer : TextMeasurer {
  std::map<std::string, double, std::less<>> numbers;
  std::map<std::string, uint16_t, std::less<>> weights;
  int calls = 0;

  std::pair<double, double> measure(const Element& el, std::optional<double>) override {
    ++calls;
    const auto* t = el.kind.get_if<ElementKind::Text>();
    if (!t) return {0, 0};
    // Falls back to 16 both when the style has no size and when its token is not in `numbers`.
    const double size = t->style->size ? token_number(*t->style->size).value_or(16) : 16;
    // "Hello" at size 16 gives 2.5 * 16 * 5 / 5 = 40 wide and 1.2 * 16 = 19.2 tall.
    return {2.5 * size * static_cast<double>(t->style->content.size()) / 5, 1.2 * size};
  }
  std::optional<double> token_number(const Bound<double>& v) override {
    // A finite value wins even when a token is also named, so a test that wants the table
    // consulted must pass a value that is not finite.
    if (std::isfinite(v.value)) return v.value;
    if (!v.token) return std::nullopt;
    const auto it = numbers.find(*v.token);
    return it == numbers.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<uint16_t> token_weight(std::string_view name) override {
    const auto it = weights.find(name);
    return it == weights.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<double> auto_line_height(const Element& el) override {
    return el.kind.is<ElementKind::Text>() ? std::optional(19.0) : std::nullopt;
  }
};

TEST(LayoutMeasureCache, PassesTokenQueriesThrough) {
  TokenMeasurer inner;
  inner.numbers["space.md"] = 12;
  inner.weights["font.weight.bold"] = 700;
  MeasureCache cache;
  CachedMeasurer m(inner, cache);
  EXPECT_EQ(m.token_number(Bound<double>{4, std::nullopt}), 4.0);
  EXPECT_EQ(m.token_number(Bound<double>{TOKEN_ONLY, "space.md"}), 12.0);
  EXPECT_EQ(m.token_number(Bound<double>{TOKEN_ONLY, "space.lg"}), std::nullopt);
  EXPECT_EQ(m.token_weight("font.weight.bold"), 700);
  EXPECT_EQ(m.token_weight("font.weight.thin"), std::nullopt);
  EXPECT_EQ(m.auto_line_height(text(1, "x")), 19.0);
  EXPECT_EQ(m.auto_line_height(rect(2, 1, 1)), std::nullopt);
  EXPECT_EQ(inner.calls, 0) << "token queries never measure";
}

// A text sized by a token is measured again when the token's value changes, and hits again when
// the value comes back; the same holds for weight tokens of the style and of its spans.
TEST(LayoutMeasureCache, NeverAnswersWithAStaleTokenValue) {
  TokenMeasurer inner;
  inner.numbers["font.size.md"] = 16;
  inner.weights["font.weight.strong"] = 600;
  MeasureCache cache;
  CachedMeasurer m(inner, cache);
  Element t = text(1, "Hello");
  t.kind.get_if<ElementKind::Text>()->style->size = Bound<double>{TOKEN_ONLY, "font.size.md"};
  EXPECT_EQ(m.measure(t, std::nullopt), (std::pair{40.0, 19.2}));
  inner.numbers["font.size.md"] = 32;
  EXPECT_EQ(m.measure(t, std::nullopt), (std::pair{80.0, 38.4}));
  EXPECT_EQ(inner.calls, 2);
  // The key holds the token's value, so the entries for 16 and 32 stand side by side, and going
  // back to 16 finds the first one again.
  inner.numbers["font.size.md"] = 16;
  EXPECT_EQ(m.measure(t, std::nullopt), (std::pair{40.0, 19.2}));
  EXPECT_EQ(inner.calls, 2) << "the old value's entry serves again";

  Element w = text(2, "Hi");
  w.kind.get_if<ElementKind::Text>()->style->weight = Weight::Named{"$font.weight.strong"};
  // The span carries its own number, 600, beside the token. The key still looks the token up by
  // name, so the change to 700 below alters the key although the element's own bytes keep 600.
  w.spans.push_back(
      Span{.text = "H", .weight = Weight::Numeric{Bound<uint16_t>{600, "font.weight.strong"}}});
  m.measure(w, std::nullopt);
  m.measure(w, std::nullopt);
  EXPECT_EQ(inner.calls, 3);
  inner.weights["font.weight.strong"] = 700;
  m.measure(w, std::nullopt);
  EXPECT_EQ(inner.calls, 4) << "a weight token's new value misses";

  // What the key cannot see goes with clear().
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  // This text was stored under weight 700 just before, so only the clearing can make it measure
  // again.
  m.measure(w, std::nullopt);
  EXPECT_EQ(inner.calls, 5);
}

}  // namespace
}  // namespace pelm::doc::layout
