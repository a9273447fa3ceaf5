// Scale edits of the source editor: seeds, stops of a seed list, and per-stop bounds.
#include <gtest/gtest.h>

#include "doc/ds/edit_test_support.h"
#include "doc/ds/source_index.h"

namespace pelm::doc::ds {
namespace {

using testing::crlf;
using testing::indexed;
using testing::resolved;
using testing::result;

// Reads the seed back through its span, which checks the position that `set_seed` will overwrite.
// The indexed text stays in a local because the span only has meaning against it.
std::string seed_text(std::string_view src, std::string_view name) {
  DsText t = indexed(src);
  auto seed = t.seed_node(name);
  return seed ? std::string(t.src(seed->span)) : "error: " + seed.error().message;
}

TEST(DsEditScales, SeedIsTheFirstPositionalArgumentOfTheGeneratorOrItsRamp) {
  struct Case {
    const char* src;
    const char* name;
    const char* seed;
  };
  // The sources cover a ramp inside a wrapper, a generator used directly, and a named argument
  // ahead of the ramp. The errors come from a wrapper without an inner call, a generator that is
  // not in the list, calls with named arguments only, and names that are no scale or do not exist.
  const Case cases[] = {
      {"spacing: tshirt(linear(4, 1.5))", "spacing", "4"},
      {"spacing: tshirt(number(4, 6), min: { sm: 2 })", "spacing", "4"},
      {"color.brand: color(#3b82f6)", "color.brand", "#3b82f6"},
      {"sizes: number([4, 8, 12])", "sizes", "[4, 8, 12]"},
      {"font.family: scale(\"Inter\")", "font.family", "\"Inter\""},
      {"w: boldness(base: 1, number(400, 3))", "w", "400"},
      {"font.weight: boldness(400)", "font.weight", "error: `font.weight` has no seed to edit"},
      {"r: linear(base: 4)", "r", "error: `r` has no seed to edit"},
      {"t: tshirt(min: { sm: 1 })", "t", "error: `t` has no seed to edit"},
      {"c: color(name: #fff)", "c", "error: `c` has no seed to edit"},
      {"x: 4", "x", "error: `x` is not a scale"},
      {"x { $default: 4 }", "x", "error: `x` is not a scale"},
      {"x: 4", "y", "error: no statement defines `y`"},
  };
  for (const Case& c : cases) EXPECT_EQ(seed_text(c.src, c.name), c.seed) << c.src;
}

TEST(DsEditScales, SetSeedReplacesTheSeedAsWritten) {
  // The form the seed example uses: lowering does not take linear(...) inside tshirt, so the
  // text is checked but the catalog has nothing to show.
  EXPECT_EQ(result(indexed("spacing: tshirt(linear(4, 1.5))\n").set_seed("spacing", "8")),
            "spacing: tshirt(linear(8, 1.5))\n");

  // Both comments, the double blanks and the CRLF breaks must survive, since only the `4` is
  // replaced.
  std::string before = crlf("// sizes\nspacing:  tshirt(number(4, 6))  // base\n");
  Edit e = indexed(before).set_seed("spacing", "8");
  EXPECT_EQ(result(e), crlf("// sizes\nspacing:  tshirt(number(8, 6))  // base\n"));
  // The first step is reachable by number and by size name, and both have to show the new seed.
  EXPECT_EQ(resolved(*e, "spacing.1"), "8");
  EXPECT_EQ(resolved(*e, "spacing.xs"), "8");

  Edit color = indexed("color.brand: color(#3b82f6)\n").set_seed("color.brand", "#22c55e");
  EXPECT_EQ(result(color), "color.brand: color(#22c55e)\n");
  // The text keeps the colour as typed, while the resolved value is in upper case.
  EXPECT_EQ(resolved(*color, "color.brand"), "#22C55E");
  EXPECT_EQ(result(indexed("font.weight: boldness(400)\n").set_seed("font.weight", "500")),
            "error: `font.weight` has no seed to edit");
}

TEST(DsEditScales, SetStopReplacesOneItemOfTheSeedList) {
  // The comment sits directly before the item to replace, so a patch that reached past the item's
  // own span would show.
  std::string before = "sizes: number([4, /* md */ 8, 12])\n";
  Edit e = indexed(before).set_stop("sizes", 1, "10");
  EXPECT_EQ(result(e), "sizes: number([4, /* md */ 10, 12])\n");
  // Index 1 of the list is the second stop, which the scale names `sizes.2`.
  EXPECT_EQ(resolved(*e, "sizes.2"), "10");
  DsText t = indexed(before);
  // Three items make 3 the first index out of range. The other two errors come earlier: a seed
  // that is a plain number, and a token that is no scale.
  EXPECT_EQ(result(t.set_stop("sizes", 3, "1")), "error: `sizes` has no stop 4");
  EXPECT_EQ(result(indexed("s: number(4, 3)\n").set_stop("s", 0, "1")),
            "error: `s` has no stop list");
  EXPECT_EQ(result(indexed("x: 4\n").set_stop("x", 0, "1")), "error: `x` is not a scale");
}

TEST(DsEditScales, SetBoundaryEditsTheLaterRecord) {
  EXPECT_EQ(result(indexed("spacing: tshirt(linear(4, 1.5), min: { sm: 6 })\n")
                       .set_boundary("spacing", "sm", "7")),
            "spacing: tshirt(linear(4, 1.5), min: { sm: 7 })\n");
  // `sm` stands in both records and `md` only in `min`, so one source shows the later record
  // winning and the search falling back to the earlier one.
  std::string before = "spacing: tshirt(number(4, 6), min: { sm: 6, md: 9 }, max: { sm: 7 })\n";
  Edit e = indexed(before).set_boundary("spacing", "sm", "11");
  EXPECT_EQ(result(e), "spacing: tshirt(number(4, 6), min: { sm: 6, md: 9 }, max: { sm: 11 })\n");
  // Resolving the stop shows that the edited bound is the one that takes effect, not just that the
  // text changed.
  EXPECT_EQ(resolved(*e, "spacing.sm"), "11");
  Edit md = indexed(before).set_boundary("spacing", "md", "10");
  EXPECT_EQ(resolved(*md, "spacing.md"), "10");
  EXPECT_EQ(result(indexed(before).set_boundary("spacing", "lg", "1")),
            "error: `spacing` has no boundary stop `lg`");
  EXPECT_EQ(result(indexed("x: 4\n").set_boundary("x", "sm", "1")), "error: `x` is not a scale");
  EXPECT_EQ(result(indexed("x: 4\n").set_boundary("y", "sm", "1")),
            "error: no statement defines `y`");
}

}  // namespace
}  // namespace pelm::doc::ds
