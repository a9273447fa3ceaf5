#include "doc/ds/lower.h"

#include <gtest/gtest.h>

#include <cmath>

#include "doc/ds/color.h"
#include "doc/ds/parse.h"
#include "doc/ds/test_support.h"

namespace pelm::doc::ds {
namespace {

using testing::Strings;
using testing::texts;

struct Lowered {
  std::vector<Row> rows;
  Strings warnings;
};

// Rows and warning texts of a text that must parse without errors.
Lowered lowered(const std::string& src) {
  // The outcome carries both the errors and the system, so a parse error here fails the
  // expectation below without stopping the test; the rows and warnings are still returned and
  // compared.
  ParseOutcome out = parse_recovering(src);
  Strings errors;
  for (const DsError& e : out.errors) errors.push_back(e.text());
  EXPECT_EQ(errors, Strings{}) << src;
  // Copies the rows out of the outcome, which ends with this call.
  Lowered l{out.system.rows, {}};
  for (const DsWarning& w : out.system.warnings) l.warnings.push_back(w.text());
  return l;
}

// Keeps file order, because the order of rows is part of what the tests compare.
std::vector<Entry> entries(const Lowered& l) {
  std::vector<Entry> out;
  for (const Row& r : l.rows) out.push_back(r.entry);
  return out;
}

Value num(double v) {
  return Value::Number{v};
}
Value word(const char* w) {
  return Value::Word{w};
}
Entry token(const char* name, Value v) {
  return Entry::Token{name, std::move(v)};
}

// The scale that color(...) or number(...) gives outside a family generator: no min or max and
// transforms off. Comparing a whole entry with this therefore also proves that none of those
// fields was set by accident.
Entry plain_scale(const char* name, ScaleBase base) {
  return Entry::Scale{Scale{.base = std::move(base),
                            .min = {},
                            .max = {},
                            .transforms = Transforms::Off{},
                            .kind = ScaleKind::Plain},
                      name};
}

// The entry must hold a scale, since the pointer is not checked. The result refers into the entry,
// so the entry has to outlive it; callers keep the lowered rows in a local for that reason.
const Scale& scale_of(const Entry& e) {
  return e.get_if<Entry::Scale>()->scale;
}

// A `ds` value counts as a version for `v1`, while `v`, `1` and `v12x` become ordinary tokens
// named `ds`. A value that cannot be read still gives a row along with its warning: `root: yes`
// gives false and `inherits: maybe` gives true. A block after `root: false` adds its stops as
// `root.` tokens.
TEST(DsLower, Settings) {
  Lowered l = lowered(
      "ds: v1\nds: v\nds: 1\nds: v12x\nroot: true\nroot: yes\ninherits: maybe\n"
      "inherits: false\ninherits: default\nroot: false { a: 1 }\n");
  EXPECT_EQ(entries(l), (std::vector<Entry>{
                            Entry::Version{"v1"}, token("ds", word("v")), token("ds", num(1)),
                            token("ds", word("v12x")), Entry::Root{true}, Entry::Root{false},
                            Entry::Inherits{true}, Entry::Inherits{false}, Entry::Inherits{true},
                            Entry::Root{false}, token("root.a", num(1))}));
  EXPECT_EQ(l.warnings, (Strings{"line 6: root: expected 'true' or 'false'",
                                 "line 7: inherits: expected 'default' or 'none'"}));
  EXPECT_EQ(l.rows[3].line, 4u);
}

// Channels are clamped to 0..255 and rounded: `rgb(300, -4, 127.5)` gives 255, 0, 128. Percentages
// scale to 255, so 50% is 127.5 and becomes 128, as does an alpha of 0.5, and an alpha of 150%
// stops at 255. A call with the wrong number of arguments gives a warning and no value: inside
// record `g` that costs field `y` alone, but for `h` it costs the whole token.
TEST(DsLower, PlainValuesAndColours) {
  Lowered l = lowered(
      "a: #3366FF\nb: 50%\nc: \"x\"\nd: $e.f\n"
      "g: { x: 1, y: rgb(1, 2), z: [1, rgba(100%, 50%, 0, 0.5)] }\n"
      "h: rgb(255, 0, 0, 1)\ni: rgb(300, -4, 127.5)\nj: rgba(0, 0, 0, 150%)\n");
  EXPECT_EQ(
      entries(l),
      (std::vector<Entry>{
          token("a", Value::Color{{0x33, 0x66, 0xFF, 255}}), token("b", Value::Percent{50}),
          token("c", Value::Str{"x"}), token("d", word("$e.f")),
          token("g",
                Value::Record{{{"x", num(1)},
                               {"z", Value::List{{num(1), Value::Color{{255, 128, 0, 128}}}}}}}),
          token("i", Value::Color{{255, 0, 128, 255}}), token("j", Value::Color{{0, 0, 0, 255}})}));
  EXPECT_EQ(l.warnings,
            (Strings{"line 5: rgb() takes (r, g, b)", "line 6: rgb() takes (r, g, b)"}));
}

// A bare lightness above 1 is taken as a percentage, so 62 becomes 0.62 and 1.5 becomes 0.015. An
// explicit 150% is already 1.5 and is clamped to 1 instead, which gives white, and -2 is clamped
// to 0, which gives black. A negative chroma becomes 0 without a warning. The last two statements
// have the wrong argument shape and give no row, leaving five.
TEST(DsLower, Oklch) {
  Lowered l = lowered(
      "a: oklch(62, 0.2, 250)\nb: oklch(1.5, 0.1, 0)\nc: oklch(150%, 0.1, 0)\n"
      "d: oklch(0.5, -0.1, 0)\ne: oklch(-2, 0, 0)\nf: oklch(0.5, 0.1)\ng: oklch(l: 1, 2, 3)\n");
  EXPECT_EQ(l.warnings, (Strings{"line 1: oklch() lightness 62 read as 62%",
                                 "line 2: oklch() lightness 1.5 read as 1.5%",
                                 "line 3: oklch() lightness 1.5 clamped to 0..1",
                                 "line 5: oklch() lightness -2 clamped to 0..1",
                                 "line 6: oklch() takes three positional numbers (L, C, H)",
                                 "line 7: oklch() takes three positional numbers (L, C, H)"}));
  auto colour = [&](size_t i) { return l.rows[i].entry.get_if<Entry::Token>()->value; };
  // Stops the test here if a row is missing, since `colour` indexes the rows unchecked.
  ASSERT_EQ(l.rows.size(), 5u);
  EXPECT_EQ(colour(0), Value(Value::Color{color::oklch_to_color({0.62, 0.2, 250})}));
  EXPECT_EQ(colour(1), Value(Value::Color{color::oklch_to_color({0.015, 0.1, 0})}));
  EXPECT_EQ(colour(2), Value(Value::Color{{255, 255, 255, 255}}));
  EXPECT_EQ(colour(3), Value(Value::Color{color::oklch_to_color({0.5, 0, 0})}));
  EXPECT_EQ(colour(4), Value(Value::Color{{0, 0, 0, 255}}));
}

// The same function name is treated differently by position. As the whole value of a token,
// drop(...) is looked up as a generator and refused, so `shadow` gives no row. Inside a list it
// stays a call, with its arguments lowered to values, and the positional arguments remain in the
// stored call even though they are warned about.
TEST(DsLower, Shadows) {
  Lowered l = lowered("shadow: drop(x: 0, y: 1)\ns2: [drop(1, 2), inset(x: 1, color: #000)]\n");
  EXPECT_EQ(l.warnings,
            (Strings{"line 1: shadow = drop(...): unknown generator function",
                     "line 2: drop() takes named arguments (x, y, blur, spread, color); positional "
                     "ignored"}));
  EXPECT_EQ(
      entries(l),
      (std::vector<Entry>{token(
          "s2",
          Value::List{
              {Value::Call{"drop", {{std::nullopt, num(1)}, {std::nullopt, num(2)}}},
               Value::Call{"inset", {{"x", num(1)}, {"color", Value::Color{{0, 0, 0, 255}}}}}}})}));
}

// A seed may be a colour, an oklch(...) call, a quoted text or a word. Text that spells a hex
// colour turns into OKLCH, the number 500 becomes the text "500", and `scale(50%)` becomes the
// number 0.5. An empty text is still a valid seed and gives a row. A wrong argument count, or a
// named argument in place of the seed, drops the token.
TEST(DsLower, ColourSeeds) {
  Lowered l = lowered(
      "brand: color(#3366FF)\nb2: color(brand.base)\nfamily: scale(\"serif\")\nc: color(50%)\n"
      "d: color(\"#abc\")\ne: color(500)\nf: scale(50%)\ng: color(oklch(0.5, 0.1, 20))\n"
      "h: color(oklch(1, 2))\ni: color(1, 2)\nj: color(x: #fff)\nk: scale(\"\")\nl: color(w)\n");
  EXPECT_EQ(l.warnings,
            (Strings{"line 2: b2: color() seed must be a color, string or word; no token",
                     "line 9: h: oklch() takes (L, C, H); no token",
                     "line 10: i: color() takes one seed; no token",
                     "line 11: j: color() takes one seed; no token"}));
  std::vector<Entry> e = entries(l);
  // The checks below index up to `e[7]`, so a shorter list must end the test here.
  ASSERT_EQ(e.size(), 8u);
  auto* brand = scale_of(e[0]).base.get_if<ScaleBase::Oklch>();
  ASSERT_TRUE(brand);
  // The conversion from hex goes through floating point, so it is compared within a tolerance; the
  // hue is in degrees and gets a wider one.
  EXPECT_NEAR(brand->l, 0.5726, 1e-4);
  EXPECT_NEAR(brand->c, 0.2338, 1e-4);
  EXPECT_NEAR(brand->h, 265.28, 1e-2);
  EXPECT_EQ(scale_of(e[0]).kind, ScaleKind::Plain);
  // Off is expected here because the scale was written without a family generator; `boldness(...)`
  // without a transforms argument gives Default instead.
  EXPECT_EQ(scale_of(e[0]).transforms, Transforms(Transforms::Off{}));
  EXPECT_EQ(e[1], plain_scale("family", ScaleBase::Text{"serif"}));
  EXPECT_TRUE(scale_of(e[2]).base.get_if<ScaleBase::Oklch>());  // "#abc" as text is a colour
  EXPECT_EQ(e[3], plain_scale("e", ScaleBase::Text{"500"}));
  EXPECT_EQ(e[4], plain_scale("f", ScaleBase::Number{0.5}));
  EXPECT_EQ(e[5], plain_scale("g", ScaleBase::Oklch{0.5, 0.1, 20}));
  EXPECT_EQ(e[6], plain_scale("k", ScaleBase::Text{""}));
  EXPECT_EQ(e[7], plain_scale("l", ScaleBase::Text{"w"}));
  // Five digits do not form a hex colour, so the text is kept whole, including its "#".
  EXPECT_EQ(verbatim("#12345"), ScaleBase(ScaleBase::Text{"#12345"}));
}

// The scale row comes first and its stops follow as `brand.` tokens. The `hover` stop has no
// usable value, so it leaves a warning but no row.
TEST(DsLower, StopBlockFollowsTheScale) {
  Lowered l = lowered("brand: color(#3366FF) { 500: #2255EE, hover: rgb(1) }\n");
  ASSERT_EQ(l.rows.size(), 2u);
  EXPECT_TRUE(l.rows[0].entry.is<Entry::Scale>());
  EXPECT_EQ(l.rows[1].entry, token("brand.500", Value::Color{{0x22, 0x55, 0xEE, 255}}));
  EXPECT_EQ(l.warnings, Strings{"line 1: rgb() takes (r, g, b)"});
}

// Covers the three forms a number base can take, then the refusals. A refused call gives one
// warning ending in "no token" and no row, whereas an unknown ramp name gives a warning but keeps
// the token.
TEST(DsLower, NumberScales) {
  auto ramp = [](std::initializer_list<double> v) { return ScaleBase::Ramp{v}; };
  struct Case {
    const char* call;
    // Empty when the call must produce no row at all.
    std::optional<ScaleBase> base;
    Strings warnings;
  };
  // With no ramp the step is the seed, so `number(4, 8)` runs 4 to 32, and a zero seed steps by 1.
  // A range spreads over count - 1 steps: (100 - 0) / 4 = 25. A count of 1 keeps just the start.
  // The geometric ratio defaults to 2, and with a range its start is the seed while its end has no
  // effect. In `linear(2, base: 9)` neither argument sets the step, so it stays 4. An unknown ramp
  // is expected to repeat the seed. The last case reaches 10 * 1000^103 = 1e310, beyond what a
  // double holds, well before its 4000 values are done.
  const Case cases[] = {
      {"number(4)", ScaleBase::Number{4}, {}},
      {"number(50%)", ScaleBase::Number{0.5}, {}},
      {"number(4, 8)", ramp({4, 8, 12, 16, 20, 24, 28, 32}), {}},
      {"number(0, 3)", ramp({0, 1, 2}), {}},
      {"number(range(0, 100), 5)", ramp({0, 25, 50, 75, 100}), {}},
      {"number(range(3, 9), 1)", ramp({3}), {}},
      {"number(1, 5, geometric())", ramp({1, 2, 4, 8, 16}), {}},
      {"number(2, 3, geometric(ratio: 150%))", ramp({2, 3, 4.5}), {}},
      {"number(range(1, 100), 3, geometric(ratio: 3))", ramp({1, 3, 9}), {}},
      {"number(4, 6, linear(step: 2))", ramp({4, 6, 8, 10, 12, 14}), {}},
      {"number(4, 3, linear(2, base: 9))", ramp({4, 8, 12}), {}},
      {"number([1, 2, 3])", ScaleBase::List{{1, 2, 3}}, {}},
      {"number([10%])", ScaleBase::List{{0.1}}, {}},
      {"number(4, 3, linear)",
       ramp({4, 4, 4}),
       {"line 1: s: unknown ramp `linear` (expected linear(...) or geometric(...))"}},
      {"number(4, 2, \"x\")",
       ramp({4, 4}),
       {"line 1: s: unknown ramp `?` (expected linear(...) or geometric(...))"}},
      {"number(4, 2, spiral(1))",
       ramp({4, 4}),
       {"line 1: s: unknown ramp `spiral` (expected linear(...) or geometric(...))"}},
      {"number(4, 2.5)",
       std::nullopt,
       {"line 1: s: number(...) count must be a positive integer; no token"}},
      {"number(4, 0)",
       std::nullopt,
       {"line 1: s: number(...) count must be a positive integer; no token"}},
      {"number(4, 10%)",
       std::nullopt,
       {"line 1: s: number(...) count must be a positive integer; no token"}},
      {"number(4, 1000000000)",
       std::nullopt,
       {"line 1: s: number(...) count must be a positive integer; no token"}},
      {"number(4, x)",
       std::nullopt,
       {"line 1: s: number(...) count must be a positive integer; no token"}},
      {"number(x: 4)", std::nullopt, {"line 1: s: number() takes positional arguments; no token"}},
      {"number()", std::nullopt, {"line 1: s: number(...) needs arguments; no token"}},
      {"number([1, a])",
       std::nullopt,
       {"line 1: s: number(...) list elements must be numbers; no token"}},
      {"number([])", std::nullopt, {"line 1: s: number(...) needs at least one value; no token"}},
      {"number([1], 2)", std::nullopt, {"line 1: s: number(...) seed must be a number; no token"}},
      {"number(range(1), 2)",
       std::nullopt,
       {"line 1: s: number(...) range() takes exactly two numbers; no token"}},
      {"number(range(1, b: 2), 2)",
       std::nullopt,
       {"line 1: s: number(...) range() takes exactly two numbers; no token"}},
      {"number(range(1, x), 2)",
       std::nullopt,
       {"line 1: s: number(...) range() takes two numbers; no token"}},
      {"number(range(1, 2))",
       std::nullopt,
       {"line 1: s: number(...) range() needs a count; no token"}},
      {"number(1, 2, 3, 4)",
       std::nullopt,
       {"line 1: s: number(...) takes (seed, count, ramp); no token"}},
      {"number(1e3, 2)", std::nullopt, {"line 1: s: number(...) seed must be a number; no token"}},
      {"number(10, 4000, geometric(ratio: 1000))",
       std::nullopt,
       {"line 1: s: number(...) overflows; no token"}},
  };
  for (const Case& c : cases) {
    Lowered l = lowered(std::string("s: ") + c.call);
    EXPECT_EQ(l.warnings, c.warnings) << c.call;
    if (c.base) {
      // A failure here ends the whole test, so later cases do not run; the streamed call text
      // tells which case it was.
      ASSERT_EQ(l.rows.size(), 1u) << c.call;
      EXPECT_EQ(l.rows[0].entry, plain_scale("s", *c.base)) << c.call;
    } else {
      EXPECT_TRUE(l.rows.empty()) << c.call;
    }
  }
}

// A count of 5000 is cut with a warning and the token survives, unlike the count of 1000000000 in
// the table above, which is refused outright. The step does not depend on the count here, so the
// cut leaves the first 4096 values as they were: the last is 4 + 4 * 4095 = 16384.
TEST(DsLower, NumberCountIsCappedAt4096) {
  Lowered l = lowered("space: number(4, 5000)");
  EXPECT_EQ(l.warnings, Strings{"line 1: space: number(...) count capped at 4096"});
  auto* r = scale_of(l.rows.at(0).entry).base.get_if<ScaleBase::Ramp>();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->values.size(), 4096u);
  EXPECT_EQ(r->values.front(), 4);
  EXPECT_EQ(r->values[1], 8);
  EXPECT_EQ(r->values.back(), 16384);
}

// As whole token values, `linear` and `modular` give at most a single number, taken from a named
// `base`; a positional one is not accepted. In `r5` the word `x` is no number and is passed over,
// and the later `base: 50%` replaces 2, giving 0.5. The extra `count` costs a warning, not the
// token.
TEST(DsLower, LinearAndModular) {
  Lowered l = lowered(
      "radius: linear(base: 4)\nr2: linear(4)\nr3: modular(base: 16, ratio: 1.25)\n"
      "r4: modular(2)\nr5: linear(base: x, base: 2, base: 50%, count: 3)\n");
  EXPECT_EQ(entries(l), (std::vector<Entry>{plain_scale("radius", ScaleBase::Number{4}),
                                            plain_scale("r3", ScaleBase::Number{16}),
                                            plain_scale("r5", ScaleBase::Number{0.5})}));
  EXPECT_EQ(l.warnings,
            (Strings{"line 2: r2: linear(...) needs base: N",
                     "line 3: r3: modular(...) is not supported; only its base: is kept",
                     "line 4: r4: modular(...) is not supported; only its base: is kept",
                     "line 5: r5: linear(count: ...) is not supported"}));
}

// A family generator wraps an inner generator and adds limits and transforms. Numeric limits stay
// in the scale, while a limit that is a word, such as `xl: ref.big`, becomes a token of its own,
// `size.xl`, placed after the scale row.
TEST(DsLower, FamilyGenerators) {
  Lowered l = lowered(
      "size: tshirt(number(4, 6), min: { xs: 2, xs: 1.5, sm: 3 }, max: { xs: 3, xl: ref.big },\n"
      "  transforms: { density.compact: shift(-1) })\n");
  EXPECT_TRUE(l.warnings.empty());
  ASSERT_EQ(l.rows.size(), 2u);
  const Scale& s = scale_of(l.rows[0].entry);
  EXPECT_EQ(s.kind, ScaleKind::Tshirt);
  EXPECT_EQ(s.base, ScaleBase(ScaleBase::Ramp{{4, 8, 12, 16, 20, 24}}));
  // A repeated record key is replaced by the parser, keeping its first position.
  EXPECT_EQ(s.min, (std::vector<std::pair<std::string, double>>{{"xs", 1.5}, {"sm", 3}}));
  EXPECT_EQ(s.max, (std::vector<std::pair<std::string, double>>{{"xs", 3}}));
  EXPECT_EQ(
      s.transforms,
      Transforms(Transforms::Table{{{ModeKey::Pair{"density", "compact"}, Transform::Shift{-1}}}}));
  EXPECT_EQ(l.rows[1].entry, token("size.xl", word("ref.big")));
  EXPECT_EQ(l.rows[0].line, 1u);
  EXPECT_EQ(l.rows[1].line, 1u);

  Lowered b = lowered("weight: boldness(color(#FFFFFF))\nlh: looseness(number([1, 1.5]))\n");
  EXPECT_TRUE(b.warnings.empty());
  EXPECT_EQ(scale_of(b.rows.at(0).entry).kind, ScaleKind::Boldness);
  EXPECT_TRUE(scale_of(b.rows[0].entry).base.get_if<ScaleBase::Oklch>());
  // With no transforms argument a family scale gets Default, which is distinct from the Off that
  // `transforms: none` gives.
  EXPECT_EQ(scale_of(b.rows[0].entry).transforms, Transforms(Transforms::Default{}));
  EXPECT_EQ(scale_of(b.rows.at(1).entry).kind, ScaleKind::Looseness);
}

TEST(DsLower, FamilyRowsCarryTheLineOfTheGeneratorCall) {
  Lowered l = lowered("size:\n\n  tshirt(number(4, 2), max: { lg: x })\n  { extra: 1 }\n");
  ASSERT_EQ(l.rows.size(), 3u);
  EXPECT_EQ(l.rows[0].line, 3u);  // the scale
  EXPECT_EQ(l.rows[1].line, 3u);  // size.lg from the max record
  EXPECT_EQ(l.rows[2].line, 1u);  // size.extra from the statement's stop block
}

// Separates problems that cost the token from those that cost one argument. A missing, unsuitable
// or failed inner generator leaves no row, and a failed one reports its own warning without a
// second from the family. Bad limits, transforms or extra arguments are dropped and the scale is
// kept.
TEST(DsLower, FamilyGeneratorWarnings) {
  struct Case {
    const char* call;
    // Whether the scale survives its warnings; the loop checks for the presence of a row and not
    // for its contents.
    bool row;
    Strings warnings;
  };
  // A transform key needs text on both sides of its dot and must not start with "$". Operations
  // are just as strict: `shift(1.5)` is no whole number, `shift(n: 1)` is named, `outward(-1)` is
  // below zero and `flip` is unknown, so all four entries are dropped.
  const Case cases[] = {
      {"tshirt(color(#FFFFFF))",
       false,
       {"line 1: s: tshirt() needs a number(...) inner generator; no token"}},
      {"boldness(400)",
       false,
       {"line 1: s: boldness() needs a color(...) or number(...) inner generator; no token"}},
      {"looseness(min: { a: 1 })",
       false,
       {"line 1: s: looseness() needs an inner generator; no token"}},
      {"tshirt(number(4, 2), number(1))",
       true,
       {"line 1: s: tshirt() takes one inner generator; extra argument ignored"}},
      {"tshirt(number(4, 2), step: 2)",
       true,
       {"line 1: s: unknown tshirt() argument `step` ignored"}},
      {"tshirt(number(4, 0))",
       false,
       {"line 1: s: number(...) count must be a positive integer; no token"}},
      {"tshirt(number(4, 2), min: 3)",
       true,
       {"line 1: s: min: must be a { stop: value } record; ignored"}},
      {"tshirt(number(4, 2), transforms: { compact: mirror })",
       true,
       {"line 1: s: transform key `compact` must be axis-qualified (axis.value); dropped"}},
      {"tshirt(number(4, 2), transforms: { \"$a.b\": mirror, \".b\": mirror, \"a.\": mirror })",
       true,
       {"line 1: s: transform key `$a.b` must be axis-qualified (axis.value); dropped",
        "line 1: s: transform key `.b` must be axis-qualified (axis.value); dropped",
        "line 1: s: transform key `a.` must be axis-qualified (axis.value); dropped"}},
      {"tshirt(number(4, 2), transforms: { density.compact: outward(-1) })",
       true,
       {"line 1: s: transform `density.compact` must be mirror, shift(N) or outward(N >= 0); "
        "dropped"}},
      {"tshirt(number(4, 2), transforms: { a.b: shift(1.5), a.c: shift(n: 1), a.d: flip })",
       true,
       {"line 1: s: transform `a.b` must be mirror, shift(N) or outward(N >= 0); dropped",
        "line 1: s: transform `a.c` must be mirror, shift(N) or outward(N >= 0); dropped",
        "line 1: s: transform `a.d` must be mirror, shift(N) or outward(N >= 0); dropped"}},
      {"tshirt(number(4, 2), transforms: 3)",
       true,
       {"line 1: s: transforms: must be `none` or a { axis.value: op } record; ignored"}},
  };
  for (const Case& c : cases) {
    Lowered l = lowered(std::string("s: ") + c.call);
    EXPECT_EQ(l.warnings, c.warnings) << c.call;
    EXPECT_EQ(!l.rows.empty(), c.row) << c.call;
  }
}

// A refused value such as `3` gives Default, as if the argument were absent. A record is
// different: when its one entry is dropped the result is an empty table, not Default. Keys split
// at the first dot, so `a.b.c` is axis `a` with value `b.c`.
TEST(DsLower, TransformsForms) {
  auto tr = [](const char* arg) {
    Lowered l = lowered(std::string("s: boldness(number(1, 9), transforms: ") + arg + ")");
    // The lambda returns by value, so the transforms are copied before `l` goes away. Warnings are
    // not looked at here.
    return scale_of(l.rows.at(0).entry).transforms;
  };
  EXPECT_EQ(tr("none"), Transforms(Transforms::Off{}));
  EXPECT_EQ(tr("3"), Transforms(Transforms::Default{}));
  EXPECT_EQ(tr("{ compact: mirror }"), Transforms(Transforms::Table{}));
  EXPECT_EQ(
      tr("{ theme.dark: mirror, a.b.c: outward(2), a.x: shift(-999999999) }"),
      Transforms(Transforms::Table{{{ModeKey::Pair{"theme", "dark"}, Transform::Mirror{}},
                                    {ModeKey::Pair{"a", "b.c"}, Transform::Outward{2}},
                                    {ModeKey::Pair{"a", "x"}, Transform::Shift{-999999999}}}}));
  // A later transforms argument replaces an earlier one, even when it is refused.
  Lowered l = lowered("s: tshirt(number(1, 2), transforms: none, transforms: 1)");
  EXPECT_EQ(scale_of(l.rows.at(0).entry).transforms, Transforms(Transforms::Default{}));
}

// Stops become plain tokens, with no scale row in front of them. An empty record is accepted and
// gives neither row nor warning, while a list or a second argument is refused with one.
TEST(DsLower, Explicit) {
  Lowered l = lowered(
      "sizes: explicit({ sm: 4, md: 8, bad: rgb() })\ne: explicit({})\n"
      "f: explicit([1])\ng: explicit({ a: 1 }, 2)\n");
  EXPECT_EQ(entries(l), (std::vector<Entry>{token("sizes.sm", num(4)), token("sizes.md", num(8))}));
  EXPECT_EQ(l.warnings, (Strings{"line 1: rgb() takes (r, g, b)",
                                 "line 3: f: explicit(...) takes one { stop: value } record",
                                 "line 4: g: explicit(...) takes one { stop: value } record"}));
}

// Combination keys are sorted by text and freed of repeats before they are compared, so `dark,
// compact` and `compact, dark` are one branch and the later value, 2, wins. `dark, dark` shrinks
// to the bare key `dark`. `theme.dark, dark` stays a combination, since no axis is resolved at
// this stage. In `f` the second `$default` replaces the value but keeps the first position. A
// block holding just a `$type` gives a type row without the "no values" warning.
TEST(DsLower, ModeBranchBlocks) {
  Lowered l = lowered(
      "a { dark, compact: 1, compact, dark: 2 }\n"
      "b { $default, dark: 1, light: 2 }\n"
      "c { }\n"
      "d { $type: color }\n"
      "e { $description: \"x\", $type: colour, dark: rgb(1) }\n"
      "f { $type: 3, $default: 1, dark: 2, $default: 3 }\n"
      "g { dark, dark: 1, theme.dark, dark: 2 }\n");
  EXPECT_EQ(
      entries(l),
      (std::vector<Entry>{
          Entry::Moded{
              "a", {{ModeKey::Combo{{ModeKey::Bare{"compact"}, ModeKey::Bare{"dark"}}}, num(2)}}},
          Entry::Moded{"b", {{ModeKey::Bare{"light"}, num(2)}}}, Entry::Type{"d", "color"},
          Entry::Type{"e", "colour"},
          Entry::Moded{"f", {{ModeKey::Default{}, num(3)}, {ModeKey::Bare{"dark"}, num(2)}}},
          Entry::Moded{"g",
                       {{ModeKey::Bare{"dark"}, num(1)},
                        {ModeKey::Combo{{ModeKey::Bare{"dark"}, ModeKey::Pair{"theme", "dark"}}},
                         num(2)}}}}));
  // An unknown type name is warned about and still recorded, as for `e`; a `$type` that is a
  // number, as in `f`, gives no type row.
  EXPECT_EQ(
      l.warnings,
      (Strings{"line 2: Token \"b\": `$default` cannot be part of a combo key; dropped",
               "line 3: Token \"c\": block has no values; no token",
               "line 5: Token \"e\": metadata key `$description` is not supported; ignored",
               "line 5: Token \"e\": unknown $type `colour`; inferring the type from the key",
               "line 5: rgb() takes (r, g, b)", "line 6: Token \"f\": $type must be a type name"}));
}

// The type row comes first even when `$type` is written after the values, and a quoted name is
// accepted like a plain word.
TEST(DsLower, TypeRowsComeBeforeTheBlock) {
  Lowered l = lowered("gap { $default: 4, $type: \"spacing\" }\n");
  EXPECT_EQ(entries(l), (std::vector<Entry>{Entry::Type{"gap", "spacing"},
                                            Entry::Moded{"gap", {{ModeKey::Default{}, num(4)}}}}));
}

// Mode values must be plain words: the dotted `theme.dark` and the number 3 are refused one by
// one, and the rest of the statement is kept. For a repeated `brand` or mode axis the last value
// counts, giving `b` and `light`.
TEST(DsLower, ActiveStatements) {
  Lowered l = lowered(
      "active { modes: { theme: theme.dark } }\n"
      "active { }\n"
      "active { brand: a, brand: b, modes: { theme: dark, density: 3, theme: light } }\n");
  EXPECT_EQ(entries(l), (std::vector<Entry>{Entry::Active{},
                                            Entry::Active{Active{"b", {{"theme", "light"}}}}}));
  EXPECT_EQ(
      l.warnings,
      (Strings{"line 1: active.modes.theme: unsupported value type (expected a mode value)",
               "line 3: active.modes.density: unsupported value type (expected a mode value)"}));
}

// Patterns such as `a.*` are stored as written and not matched against tokens here. An axis
// declared twice takes the later values whole, so `theme` ends with just `dim`, and an axis with
// an empty list is kept.
TEST(DsLower, OtherStatements) {
  Lowered l = lowered(
      "file(\"base.ds\")\nmodes { theme: [light, dark], theme: [dim], x: [] }\nhide: a.*\n"
      "pin: b\nunset { c, *.d }\n");
  EXPECT_EQ(entries(l), (std::vector<Entry>{
                            Entry::File{"base.ds"}, Entry::Modes{{{"theme", {"dim"}}, {"x", {}}}},
                            Entry::Hide{{"a.*"}}, Entry::Pin{{"b"}}, Entry::Unset{{"c", "*.d"}}}));
  EXPECT_EQ(l.warnings,
            Strings{"line 2: mode axis `theme` is declared twice; the later values win"});
}

// An unknown call is refused as a token's whole value but kept inside a list. Its arguments are
// still lowered there, so `w` disappears with its failed rgb() while `blend` and its first
// argument remain.
TEST(DsLower, UnknownGeneratorsAndCallsInsideValues) {
  Lowered l = lowered("a: blend(#fff, #000)\nb: [blend(#fff, w: rgb())]\n");
  EXPECT_EQ(entries(l),
            (std::vector<Entry>{
                token("b", Value::List{{Value::Call{
                               "blend", {{std::nullopt, Value::Color{{255, 255, 255, 255}}}}}}})}));
  EXPECT_EQ(l.warnings, (Strings{"line 1: a = blend(...): unknown generator function",
                                 "line 2: rgb() takes (r, g, b)"}));
}

// The arguments after `start` are the range step, the explicit step, their two flags and the
// count. With both flags set the explicit 2 beats the range's 5. A zero start steps by 1, because
// stepping by itself would repeat 0.
TEST(DsLower, LinearHelper) {
  EXPECT_EQ(linear(4, 0, 0, false, false, 3), (std::vector<double>{4, 8, 12}));
  EXPECT_EQ(linear(0, 0, 0, false, false, 3), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(linear(1, 5, 0, true, false, 3), (std::vector<double>{1, 6, 11}));
  EXPECT_EQ(linear(1, 5, 2, true, true, 3), (std::vector<double>{1, 3, 5}));
  EXPECT_TRUE(linear(1, 0, 0, false, false, 0).empty());
}

}  // namespace
}  // namespace pelm::doc::ds
