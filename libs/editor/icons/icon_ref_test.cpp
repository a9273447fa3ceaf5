/*
 * Pins down the text forms of icon references, the number format and the exact SVG output. Parsing
 * and printing are first checked separately against tables, then together by sending references
 * through both. The SVG test changes one source step by step, so each expectation depends on the
 * attributes, stroke and kind set just before it.
 */
#include "editor/icons/icon_ref.h"

#include <gtest/gtest.h>

namespace pelm::editor::icons {
namespace {

TEST(IconRef, ParseTable) {
  struct Case {
    const char* text;
    std::optional<IconRef> want;
  };
  // The rows cover both ends of each rule. Empty pieces fail wherever they stand, as in
  // "lucide//x" and "lucide/x/", and so do spaces, non-ASCII bytes and a leading hyphen or
  // underscore. Case is kept, and two pieces leave the style empty.
  const Case cases[] = {
      {"icon:", std::nullopt},
      {"", std::nullopt},
      {"a/b/c/d", std::nullopt},
      {"lucide/regular/x", IconRef::make("lucide", "regular", "x")},
      {"icon:lucide/regular/x", IconRef::make("lucide", "regular", "x")},
      {"lucide//x", std::nullopt},
      {"lucide/x", IconRef::make("lucide", "", "x")},
      {"arrow-fill", IconRef::make("phosphor", "fill", "arrow")},
      {"fill", IconRef::make("phosphor", "regular", "fill")},
      {"-fill", std::nullopt},
      {"x-duotone", IconRef::make("phosphor", "duotone", "x")},
      {"house-thin", IconRef::make("phosphor", "thin", "house")},
      {"house-bolder", IconRef::make("phosphor", "regular", "house-bolder")},
      {"icon:house", IconRef::make("phosphor", "regular", "house")},
      {"lucide/a b", std::nullopt},
      {"lucide/caf\xc3\xa9", std::nullopt},
      {"lucide/_x", std::nullopt},
      {"lucide/-x", std::nullopt},
      {"Lucide/X_1.2-y", IconRef::make("Lucide", "", "X_1.2-y")},
      {"lucide/x/", std::nullopt},
      {" lucide/x", std::nullopt},
  };
  // Streaming the text names the failing row, since all rows share this line.
  for (const Case& c : cases) EXPECT_EQ(IconRef::parse(c.text), c.want) << c.text;
}

TEST(IconRef, PrintTableAndRoundTrip) {
  const std::pair<IconRef, const char*> cases[] = {
      {IconRef::make("phosphor", "regular", "house"), "house"},
      {IconRef::make("phosphor", "", "house"), "house"},
      {IconRef::make("phosphor", "bold", "house"), "house-bold"},
      {IconRef::make("tabler", "filled", "heart"), "tabler/filled/heart"},
      {IconRef::make("lucide", "", "x"), "lucide//x"},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(ref.tag(), want);
  // Every valid reference with a style survives printing and parsing.
  const IconRef refs[] = {
      IconRef::make("tabler", "filled", "heart"),   IconRef::make("lucide", "regular", "a.b_c"),
      IconRef::make("phosphor", "regular", "fill"), IconRef::make("phosphor", "duotone", "x-y"),
      IconRef::make("phosphor", "light", "light"),  IconRef::make("material", "sharp-fill", "9k")};
  for (const IconRef& r : refs) EXPECT_EQ(IconRef::parse(r.tag()), r) << r.tag();
}

TEST(IconRef, Num) {
  // The smallest values sit on either side of the rounding step: 0.00004 falls to 0, while 0.00005
  // rounds up to 0.0001. In 100.10 the zeros before the point must stay.
  const std::pair<double, const char*> cases[] = {
      {24, "24"},          {0.00004, "0"}, {-3.25, "-3.25"},  {1.5, "1.5"},
      {0.33333, "0.3333"}, {-960, "-960"}, {100.10, "100.1"}, {0.00005, "0.0001"}};
  for (auto [v, want] : cases) EXPECT_EQ(num(v), want) << v;
}

TEST(IconSource, SvgGolden) {
  IconSource s;
  s.icon = IconRef::make("lucide", "regular", "x");
  s.attrs = {{"fill", "none"}, {"stroke", "currentColor"}, {"stroke-width", "2"}};
  s.body = "<path d=\"M18 6 6 18\"/>";
  s.view_box = {0, 0, 24, 24};
  s.kind = StyleKind::Stroke;
  // The fixed attributes come first in this order, followed by the style's own in list order, so
  // the comparison is exact to the character.
  const std::string head =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"48\" "
      "height=\"32.5\"";
  const std::string tail = "><path d=\"M18 6 6 18\"/></svg>";
  s.stroke = 3;
  EXPECT_EQ(s.svg(48, 32.5),
            head + " fill=\"none\" stroke=\"currentColor\" stroke-width=\"3\"" + tail);
  // Zero, negative and infinite strokes are ignored, and the style's own width of 2 is written
  // unchanged.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    s.stroke = bad;
    EXPECT_EQ(s.svg(48, 32.5),
              head + " fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\"" + tail);
  }
  // A stroke style without its own width gets one appended; a fill style never does.
  s.attrs = {{"stroke", "currentColor"}};
  s.stroke = 1.25;
  EXPECT_EQ(s.svg(48, 32.5), head + " stroke=\"currentColor\" stroke-width=\"1.25\"" + tail);
  // Only the kind changes here; the stroke of 1.25 is still set, which shows that the kind alone
  // decides whether a width is appended.
  s.kind = StyleKind::Fill;
  EXPECT_EQ(s.svg(48, 32.5), head + " stroke=\"currentColor\"" + tail);
  s.attrs = {};
  // A negative min-y must pass through the view box unchanged.
  s.view_box = {0, -960, 960, 960};
  s.stroke.reset();
  EXPECT_EQ(s.svg(24, 24),
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 -960 960 960\" width=\"24\" "
            "height=\"24\"" +
                tail);
}

}  // namespace
}  // namespace pelm::editor::icons
