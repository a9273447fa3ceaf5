/*
 * Checks cap words, the conversion of model caps, and how a stroke layer resolves to a
 * StrokeStyle. Most tests loop over a table of inputs and wanted results, while ReadsTheLayer
 * resolves a default layer and then changes that same layer step by step. The CapWords tests
 * exercise the conversions on their own; StrokeStyle::of uses cap_from_str for both cap arguments
 * and dash caps.
 */
#include "geom/stroke/style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geom/testing/fixtures.h"

namespace pelm::geom {
namespace {

using namespace testing;

// Surrounding blanks are ignored but case is not: " arrow\t" is Arrow, while "Arrow" falls to
// Round like the empty word.
TEST(CapWords, ExactWordsAndRoundForTheRest) {
  const std::pair<const char*, Cap> cases[] = {
      {"none", Cap::None},     {"butt", Cap::None},      {"n", Cap::None},
      {"square", Cap::Square}, {"sq", Cap::Square},      {"arrow", Cap::Arrow},
      {"ar", Cap::Arrow},      {" arrow\t", Cap::Arrow}, {"circle", Cap::Circle},
      {"dot", Cap::Circle},    {"c", Cap::Circle},       {"round", Cap::Round},
      {"", Cap::Round},        {"  ", Cap::Round},       {"Arrow", Cap::Round},
      {"arrows", Cap::Round},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(cap_from_str(word), want) << '"' << word << '"';
}

TEST(CapWords, ModelCapsConvertByMeaning) {
  // The two enumerations list their kinds in different orders; converting by number would turn
  // the model's Round into None and its None into Round.
  const std::pair<doc::Cap, Cap> cases[] = {{doc::Cap::Round, Cap::Round},
                                            {doc::Cap::None, Cap::None},
                                            {doc::Cap::Square, Cap::Square},
                                            {doc::Cap::Arrow, Cap::Arrow},
                                            {doc::Cap::Circle, Cap::Circle}};
  for (const auto& [model, want] : cases) {
    EXPECT_EQ(cap_from_model(model), want) << static_cast<int>(model);
    // The word table is indexed by the model's enumerator value, so this also fails if the words
    // and the enumeration get out of step.
    EXPECT_EQ(cap_from_str(doc::CAP_WORDS[static_cast<size_t>(model)]), want);
  }
}

TEST(StrokeStyleOf, ReadsTheLayer) {
  doc::StrokeLayer layer;
  const StrokeStyle plain = StrokeStyle::of(layer, 3);
  EXPECT_EQ(plain.width, 3);
  EXPECT_EQ(plain.miter, 4);
  EXPECT_EQ(plain.join, Join::Round);
  EXPECT_EQ(plain.pos, doc::StrokePos::Center);
  EXPECT_FALSE(plain.dash.has_value());
  EXPECT_FALSE(plain.caps.has_value());
  EXPECT_FALSE(plain.dashcap.has_value());

  layer.join = doc::StrokeJoin::Bevel;
  layer.pos = doc::StrokePos::Inside;
  // Both -2 and NaN become 0 but keep their places, so the list still has three entries.
  layer.dash = std::vector<double>{4, -2, NaN};
  layer.dashcap = "sq";
  const StrokeStyle s = StrokeStyle::of(layer, 3);
  EXPECT_EQ(s.join, Join::Bevel);
  EXPECT_EQ(s.pos, doc::StrokePos::Inside);
  EXPECT_EQ(s.dash, (std::vector<double>{4, 0, 0}));
  EXPECT_EQ(s.dashcap, Cap::Square);
  // An empty list must resolve like an absent one, not to a dash without intervals.
  layer.dash = std::vector<double>{};
  EXPECT_FALSE(StrokeStyle::of(layer, 3).dash.has_value());
}

TEST(StrokeStyleOf, MiterLimits) {
  // 0.5 is below 1, NaN and infinity are not finite, and the last row sets no limit, so these give
  // 4; exactly 1 is kept.
  const std::pair<std::optional<double>, double> cases[] = {
      {0.5, 4}, {NaN, 4}, {std::numeric_limits<double>::infinity(), 4}, {1, 1}, {10, 10}, {{}, 4}};
  for (const auto& [miter, want] : cases) {
    doc::StrokeLayer layer;
    layer.miter = miter;
    EXPECT_EQ(StrokeStyle::of(layer, 1).miter, want);
  }
}

TEST(StrokeStyleOf, CapArguments) {
  using Caps = std::optional<CapPair>;
  // In the row of four arguments, "w(2)" and the unclosed "cap(" are passed over, and "cap(n,c)"
  // wins over the later "cap(ar)".
  const std::pair<std::vector<const char*>, Caps> cases[] = {
      {{"cap(arrow)"}, CapPair{Cap::Arrow, Cap::Arrow}},
      {{"cap( arrow , none )"}, CapPair{Cap::Arrow, Cap::None}},
      {{"cap()"}, CapPair{Cap::Round, Cap::Round}},
      {{"cap(dot,sq,arrow)"}, CapPair{Cap::Circle, Cap::Square}},
      {{"cap("}, std::nullopt},
      {{"cap(arrow"}, std::nullopt},
      {{"w(2)", "cap(", "cap(n,c)", "cap(ar)"}, CapPair{Cap::None, Cap::Circle}},
      {{"caps(arrow)"}, std::nullopt},
  };
  for (const auto& [args, want] : cases) {
    doc::StrokeLayer layer;
    for (const char* a : args) layer.extra.push_back(doc::RawArg{a});
    EXPECT_EQ(StrokeStyle::of(layer, 1).caps, want) << args.front();
  }
}

}  // namespace
}  // namespace pelm::geom
